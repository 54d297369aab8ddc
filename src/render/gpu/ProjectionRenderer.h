#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "render/CPUProjectionRender.h"
#include "scene/ComputeEngine.h"
#include "scene/Pane.h"

class QObject;

namespace cardenor {

class Workspace;
struct Camera;

// The engine of the workspace's projection panes by its settings, read
// afresh (SettingsSource::projectionEngine).
ComputeEngine configuredComputeEngine(const Workspace& model);

// The front end through which exports, captures and the PNG command obtain
// a finished image of a pane: the CPU ray caster for projection panes when
// the CPU engine is chosen, the GPU engine's offscreen render otherwise.
namespace ProjectionRenderer {

// One frame of the pane at the camera's size in pixels. Main thread; `done`
// runs later on the main thread (unless `receiver` is gone) with the image
// or the error: Failure "The CPU renderer supports exports up to 4096
// pixels per side." for a larger CPU frame (nothing rendered), the GPU
// engine's errors unchanged, CancellationError once `token` is cancelled.
void renderProjection(Workspace& model, Pane pane, const Camera& camera, ComputeEngine engine, QObject* receiver,
                      RenderCompletion done, RayCancellation token = {});

}  // namespace ProjectionRenderer

// A renderer of frames of `pane` of `model` through renderProjection with the
// engine configured now; it holds `model`. The export runs take it.
std::function<void(const Camera&, QObject*, RenderCompletion)> projectionFrames(std::shared_ptr<Workspace> model,
                                                                                Pane pane);

// Asks where to save (given the suggested file name); none when the reader
// cancels. The application passes a modal file dialog, tests a stub.
using ImageSavePanel = std::function<std::optional<QString>(const QString& suggestedName)>;

// The name Save as PNG… proposes for `pane`: its title as a plain file name
// ("Fused PET-CT.png"), since a title may hold "/".
QString pngFileName(Pane pane);

// The solo pane (else the focused pane) rendered at 1024 × 1024 with the
// configured engine and written as PNG, atomically, where the panel says.
// `done` runs on the main thread with the error text (a refused write names
// the file and the system's reason), or none when the file
// was written or the panel was cancelled (then nothing is written); never
// when `receiver` went while the panel was open. `model` may go then too
// (the text says so).
void saveActiveImageAsPNG(Workspace& model, const ImageSavePanel& panel, QObject* receiver,
                          std::function<void(std::optional<QString> error)> done);

}  // namespace cardenor
