#pragma once

#include "core/ClosedRange.h"
#include "platform/KeyedCoding.h"
#include "segmentation/LesionLine.h"

namespace cardenor {

// The start of a CT segmentation derived from a line drawn across the
// target: the line, the HU window of eligible voxels and the search radius
// around the line's midpoint.
struct CTLineInitialization {
    LesionLine line;
    ClosedRange<float> hu;
    float radius = 0;  // mm

    friend bool operator==(const CTLineInitialization&, const CTLineInitialization&) = default;

    // {"line": {"a", "b"}, "hu": [lower, upper], "radius"}, all required;
    // a window whose lower bound exceeds its upper bound does not decode.
    PlistValue encode() const;
    static CTLineInitialization decode(const PlistValue& value);
    void check() const;  // throws CodingError for a non-finite number
};

}  // namespace cardenor
