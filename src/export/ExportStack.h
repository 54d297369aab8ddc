#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

// The slice stack of one pane of an export: slices numbered from 1 along
// `axis`, at levels (dot product of a world point with the axis, mm) spaced
// by `pitch` from `first`, or at the acquired levels of an uneven stack.
struct ExportStack {
    Float3 axis;
    float first = 0;
    float pitch = 1;
    std::int64_t count = 1;
    std::vector<float> nativeLevels;  // ascending; empty for a regular stack

    friend bool operator==(const ExportStack&, const ExportStack&) = default;

    float level(std::int64_t slice) const;
    // The slice (1 … count) whose level is nearest; a tie goes to the higher slice.
    std::int64_t nearestSlice(float level) const;

    // {"axis": [x, y, z], "first", "pitch", "count", "nativeLevels"}, all required.
    PlistValue encode() const;
    static ExportStack decode(const PlistValue& value);
};

}  // namespace cardenor
