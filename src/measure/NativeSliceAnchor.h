#pragma once

#include <optional>

#include "core/ClosedRange.h"
#include "core/Vector.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

class Volume;

// Pins a text annotation or an arrow to one native slice of a volume, so
// that it shows on that slice even slightly off the view plane.
struct NativeSliceAnchor {
    Float3 origin;             // the origin of the volume it was made on
    Float3 axis;               // unit normal of the family of native slices
    ClosedRange<float> bounds;  // signed distances from origin along axis that the slice covers

    friend bool operator==(const NativeSliceAnchor&, const NativeSliceAnchor&) = default;

    // The anchor of a point on a plane with a unit normal: nothing without a
    // volume, on a plane that is no native slice plane of it (within cosine
    // 0.99999), or outside its slices.
    static std::optional<NativeSliceAnchor> make(Float3 point, Float3 normal, const Volume* volume);

    // Whether the point lies in the anchoring slice: lower ≤ distance < upper.
    bool contains(Float3 point) const
    {
        const float distance = dot(point - origin, axis);
        return bounds.lowerBound <= distance && distance < bounds.upperBound;
    }

    // {"origin": [x, y, z], "axis": [x, y, z], "bounds": [lower, upper]}, all required.
    PlistValue encode() const;
    static NativeSliceAnchor decode(const PlistValue& value);
    // Throws CodingError for a non-finite number or an axis that is no unit vector.
    void check() const;
};

}  // namespace cardenor
