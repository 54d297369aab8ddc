#pragma once

#include "core/Vector.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

// A straight line between two world points (mm): a caliper, an outline
// segment of a mask, or the line a reader draws across a CT target.
struct LesionLine {
    Float3 a;
    Float3 b;

    friend bool operator==(const LesionLine&, const LesionLine&) = default;

    float length() const { return cardenor::length(b - a); }

    // {"a": [x, y, z], "b": [x, y, z]}, both required.
    PlistValue encode() const;
    static LesionLine decode(const PlistValue& value);
    void check() const;  // throws CodingError for a non-finite point
};

}  // namespace cardenor
