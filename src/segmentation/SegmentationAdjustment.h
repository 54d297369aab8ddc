#pragma once

#include <optional>

#include "core/ClosedRange.h"

namespace cardenor {

// A request to segment an existing lesion again with other tolerances.
// Equality is plain float equality, so a NaN never compares equal.
struct SegmentationAdjustment {
    std::optional<ClosedRange<float>> hu;  // the HU window of a CT re-segmentation; absent for PET/SPECT
    float fraction = 0;
    float radius = 0;  // mm

    friend bool operator==(const SegmentationAdjustment&, const SegmentationAdjustment&) = default;
};

}  // namespace cardenor
