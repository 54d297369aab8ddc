/*
 * Ties a world point to the native slice that holds it, and stores that tie as a plist value.
 * make() works in voxel coordinates to find the slice, then expresses its two faces as distances
 * along a world axis, so contains() needs no volume later. decode() does not validate; check() is
 * a separate call.
 */
#include "measure/NativeSliceAnchor.h"

#include <cmath>

#include "platform/RecordChecks.h"
#include "platform/ValueCoding.h"
#include "volume/Volume.h"

namespace cardenor {

std::optional<NativeSliceAnchor> NativeSliceAnchor::make(Float3 point, Float3 normal, const Volume* volume)
{
    if (!volume) return std::nullopt;
    const Float3x3& inverse = volume->inverseAxes();
    for (int c = 0; c < 3; ++c) {
        // Row c of the inverse axes: the normal of the planes of constant index c.
        const Float3 row = normalize(Float3{inverse(c, 0), inverse(c, 1), inverse(c, 2)});
        // The absolute value accepts a normal facing either way.
        if (!(std::abs(dot(row, normal)) > 0.99999f)) continue;
        const Float3 v = volume->voxelCoordinate(point);
        const float s = std::round(v[c]);  // halves away from zero
        // Coordinate 4.3 rounds to slice 4; -0.5 rounds to -1 and is rejected.
        if (!(s >= 0 && s <= float(volume->size()[c] - 1))) return std::nullopt;
        const Float3 origin = volume->origin();
        Float3 lowerIndex = v;
        Float3 upperIndex = v;
        // Slice 4 spans 3.5 to 4.5. The other two indices do not affect the distance along `row`.
        lowerIndex[c] = s - 0.5f;
        upperIndex[c] = s + 0.5f;
        const float lower = dot(volume->worldPoint(lowerIndex) - origin, row);
        const float upper = dot(volume->worldPoint(upperIndex) - origin, row);
        // Stores `row`, not the caller's normal: it points towards growing index, which keeps
        // lower below upper.
        return NativeSliceAnchor{origin, row, {lower, upper}};
    }
    return std::nullopt;
}

PlistValue NativeSliceAnchor::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("origin", toPlist(origin));
    encoder.encode("axis", toPlist(axis));
    encoder.encode("bounds", encodeFloats({bounds.lowerBound, bounds.upperBound}));
    return std::move(encoder).finish();
}

NativeSliceAnchor NativeSliceAnchor::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    NativeSliceAnchor anchor;
    anchor.origin = decoder.decode<Float3>("origin");
    anchor.axis = decoder.decode<Float3>("axis");
    const Float2 bounds = decoder.decode<Float2>("bounds");
    anchor.bounds = {bounds.x, bounds.y};
    return anchor;
}

void NativeSliceAnchor::check() const
{
    checkFinite("origin", origin);
    checkUnit("axis", axis);
    checkFinite("bounds", Float2{bounds.lowerBound, bounds.upperBound});
}

}  // namespace cardenor
