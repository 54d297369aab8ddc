#pragma once

#include <vector>

#include "core/Geometry.h"
#include "scene/Camera.h"
#include "scene/Pane.h"

namespace cardenor {

// The lasso being drawn on a volume-rendered pane: the pane, its camera
// when the drag began, and the points in that camera's view.
struct VRTContour {
    Pane pane = Pane::fused;
    Camera camera;
    std::vector<Point> points;

    friend bool operator==(const VRTContour&, const VRTContour&) = default;
};

}  // namespace cardenor
