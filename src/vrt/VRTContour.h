#pragma once

#include <vector>

#include "core/Geometry.h"

namespace cardenor {

// The lasso being drawn on a volume-rendered pane, in view points.
// The canvas that draws it keeps the camera and pane it was drawn on.
struct VRTContour {
    std::vector<Point> points;

    friend bool operator==(const VRTContour&, const VRTContour&) = default;
};

}  // namespace cardenor
