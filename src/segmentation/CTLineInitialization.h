#pragma once

#include <optional>

#include "core/ClosedRange.h"
#include "platform/KeyedCoding.h"
#include "segmentation/LesionLine.h"
#include "segmentation/SegmentationAdjustment.h"
#include "segmentation/SegmentationMode.h"

namespace cardenor {

class Volume;
struct StationConfiguration;

// The start of a CT segmentation derived from a line drawn across the
// target: the line, the HU window of eligible voxels and the search radius
// around the line's midpoint.
struct CTLineInitialization {
    LesionLine line;
    ClosedRange<float> hu;
    float radius = 0;  // mm

    friend bool operator==(const CTLineInitialization&, const CTLineInitialization&) = default;

    // The start of a CT segmentation from a line drawn on a CT volume: the
    // radius 1.35 × the line's length (or the adjustment's), the window of
    // an adjustment, else the station's lung window (`station`) in lung
    // mode, else mean ± 1.8 SD of the line's central 80 % limited to soft
    // tissue. Throws SegmentationError with the sentence of what to draw
    // instead.
    static CTLineInitialization make(const LesionLine& line, const Volume& volume, SegmentationMode mode,
                                     const std::optional<SegmentationAdjustment>& adjustment,
                                     const StationConfiguration& station);

    // {"line": {"a", "b"}, "hu": [lower, upper], "radius"}, all required;
    // a window whose lower bound exceeds its upper bound does not decode.
    PlistValue encode() const;
    static CTLineInitialization decode(const PlistValue& value);
    void check() const;  // throws CodingError for a non-finite number
};

}  // namespace cardenor
