#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

#include "render/CPUProjectionRequest.h"

class QObject;

// The CPU render operation behind the CPU projection canvas and the exports
// of projection panes: the request scaled down to a maximum side, its
// feature field attached from the field cache, ray cast off the main thread.
namespace cardenor {

// Largest side the exports render on the CPU, and the largest maximum side.
inline constexpr int cpuExportLimit = 4096;

// The image size of a width × height request fitted into `maxSide`: both
// sides times min(maxSide / longer side, 1) in double precision, truncated,
// at least 1 (never enlarged).
QSize renderedSize(std::int64_t width, std::int64_t height, int maxSide);

// The image of a request on the calling thread: Format_ARGB32_Premultiplied
// (bytes blue, green, red, alpha 255 in memory), a copy of the caster's
// bytes. Throws CancellationError, RayRenderError, or Failure "Unable
// to display the CPU-rendered image." when no image can be made.
QImage renderRequestImage(const CPUProjectionRequest& request, int maxSide, const RayCancellation& token);

// Receives the image, or the error (image null) of an asynchronous render.
using RenderCompletion = std::function<void(QImage image, std::exception_ptr error)>;

// renderRequestImage on a background thread. `done` runs on the main thread
// with the result, not at all when `receiver` (an object of the main
// thread) is gone by then.
// Cancelling the token ends the render with a CancellationError.
void renderRequest(CPUProjectionRequest request, int maxSide, RayCancellation token, QObject* receiver,
                   RenderCompletion done);

// Hands a result to `done` on the main thread's event loop, later, unless
// `receiver` is gone by then.
void deliverRender(QPointer<QObject> receiver, RenderCompletion done, QImage image, std::exception_ptr error);

// The sentence of a failed render to show; none for a cancellation.
std::optional<QString> renderFailureText(const std::exception_ptr& error);

}  // namespace cardenor
