#pragma once

#include <optional>

#include "measure/ImageMeasurement.h"
#include "measure/MeasurementHandle.h"

namespace cardenor {

// What a pointer grabbed of one mark. The workspace ranks the hits of
// several marks by part first, then by distance.
struct MeasurementHit {
    // Lower is the better hit.
    enum class Part {
        handle = 0,
        label = 1,
        outline = 2,
        interior = 3,
    };

    ImageMeasurement mark;  // the mark as it was tested
    Part part = Part::outline;
    double distance = 0;  // view points to what was hit; 0 for label, mask and caliper hits
    // Set for handle hits and for the perpendicular tool's caliper line (`slideCaliper`).
    std::optional<MeasurementHandle> handle;
};

}  // namespace cardenor
