#pragma once

#include <cmath>
#include <optional>
#include <vector>

#include "core/Vector.h"
#include "measure/RegionStatistics.h"

namespace cardenor {

// The statistics of a mark, in the volume's stored unit. The empty value
// has no profile and nothing else.
struct Measurements {
    std::vector<Float2> profile;  // open polygons: (distance along the path in mm, value)
    std::optional<RegionStatistics> distribution;
    std::optional<float> peak;  // SUVpeak
    std::optional<float> mtv;   // metabolic tumour volume, mL
    std::optional<double> tlg;  // total lesion glycolysis

    friend bool operator==(const Measurements&, const Measurements&) = default;
};

// The radius of the SUVpeak sphere (1 mL), mm.
inline constexpr float suvPeakRadius = 6.203505f;
// Where the label of an annotation that was clicked rather than dragged is
// placed, in view points.
inline constexpr double annotationLabelRise = 16.0;
inline const double annotationLabelRun = 4544 / std::hypot(36.0, 36.0);

}  // namespace cardenor
