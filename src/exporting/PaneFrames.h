#pragma once

#include <functional>
#include <memory>

#include "export/ExportRun.h"
#include "scene/Pane.h"

namespace cardenor {

class Workspace;

// What renders the frames of an export run: given the workspace the run
// renders (a frozen export copy) and its pane, a renderer of that pane's
// frames. The windows pass the projection renderer with the engine
// configured at the start (projectionFrames); tests pass their own.
using PaneFrameSource = std::function<FrameRenderer(std::shared_ptr<Workspace> model, Pane pane)>;

}  // namespace cardenor
