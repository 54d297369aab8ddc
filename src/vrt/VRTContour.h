#pragma once

#include <vector>

#include "core/Geometry.h"

namespace cardenor {

// The lasso being drawn on a volume-rendered pane, in view points.
// Completed by the sculpting work.
struct VRTContour {
    std::vector<Point> points;

    friend bool operator==(const VRTContour&, const VRTContour&) = default;
};

}  // namespace cardenor
