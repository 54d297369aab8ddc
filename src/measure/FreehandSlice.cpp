/*
 * Turns a freehand edit into a keyed property list value and back, with the number checks kept
 * apart in check(). decode() does not call check() itself, so a caller that relies on the
 * invariants runs it on the result.
 */
#include "measure/FreehandSlice.h"

#include "platform/RecordChecks.h"
#include "platform/ValueCoding.h"

namespace cardenor {

PlistValue FreehandSlice::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("normal", toPlist(normal));
    encoder.encode("right", toPlist(right));
    encoder.encode("down", toPlist(down));
    encoder.encode("origin", toPlist(origin));
    encoder.encode("world", toPlist(world));
    encoder.encode("polygon", toPlist(polygon));
    // The key is left out for a closed outline, so its absence survives a round trip and apply()
    // can still tell a replacement from an adjustment.
    encoder.encodeIfPresent("oldInteriorOnLeft", oldInteriorOnLeft);
    return std::move(encoder).finish();
}

FreehandSlice FreehandSlice::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    FreehandSlice slice;
    slice.normal = decoder.decode<Float3>("normal");
    slice.right = decoder.decode<Float3>("right");
    slice.down = decoder.decode<Float3>("down");
    slice.origin = decoder.decode<Float3>("origin");
    slice.world = decoder.decode<std::vector<Float3>>("world");
    slice.polygon = decoder.decode<std::vector<Float2>>("polygon");
    slice.oldInteriorOnLeft = decoder.decodeIfPresent<bool>("oldInteriorOnLeft");
    return slice;
}

void FreehandSlice::check() const
{
    // apply() uses dot products with the normal as distances in mm, which holds only for unit
    // length.
    checkUnit("normal", normal);
    checkFinite("right", right);
    checkFinite("down", down);
    checkFinite("origin", origin);
    // Applying an edit takes its bounding box from the vertices.
    if (world.empty()) failCheck("world", "An outline needs at least one point");
    // apply() takes its search box from `world` and its inside test from `polygon`, so both must
    // describe the same vertices.
    if (polygon.size() != world.size()) failCheck("polygon", "Not as many points as \"world\"");
    for (Float3 w : world) checkFinite("world", w);
    for (Float2 p : polygon) checkFinite("polygon", p);
}

}  // namespace cardenor
