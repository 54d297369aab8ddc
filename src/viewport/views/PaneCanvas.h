#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "scene/Camera.h"
#include "scene/Pane.h"

class QWidget;

namespace cardenor {

class Workspace;

// The picture of a pane as the viewport drives it: the GPU canvas, or for a
// projection pane on the CPU engine the CPU projection canvas. The viewport
// makes one per pane and keeps it, handing it every view update; a canvas
// draws only what changed. Its widget is a child of the pane that takes no
// clicks.
class PaneCanvas {
public:
    enum class Kind { gpu, cpu };

    virtual ~PaneCanvas() = default;
    virtual Kind kind() const = 0;
    virtual QWidget* widget() const = 0;
    // The pane's state for this camera; `textVisible` is the flag the canvas
    // takes from the pane's text switch (the pending VRT cut, the CPU
    // request's overlay flag); the magnifier passes false.
    virtual void update(Workspace& model, Pane pane, const Camera& camera, bool textVisible) = 0;
};

// Receives the failure text of a GPU canvas (none when it clears).
using CanvasFailureSink = std::function<void(const std::optional<QString>&)>;

// Where the viewport gets its canvases: the seam that tests fill with a
// fake canvas.
struct PaneCanvasMaker {
    // A GPU canvas whose failures go to `failure` (unset: not reported).
    // Throws the remembered start-up error of the GPU engine; the pane then
    // shows that error's text in place of its image.
    std::function<std::unique_ptr<PaneCanvas>(QWidget* parent, CanvasFailureSink failure)> gpu;
    std::function<std::unique_ptr<PaneCanvas>(QWidget* parent)> cpu;

    // The landed canvases: GpuCanvas on the shared GPU engine, and
    // CPUProjectionCanvas on `makeCPUProjectionRequest`.
    static PaneCanvasMaker standard();
};

}  // namespace cardenor
