/*
 * Converts slab settings to and from a keyed property-list value; both directions must use the
 * same keys and value types.
 */
#include "scene/SlabSettings.h"

namespace cardenor {

PlistValue SlabSettings::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("thickness", thickness);
    encoder.encode("mode", toPlist(mode));
    return std::move(encoder).finish();
}

SlabSettings SlabSettings::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    return {decoder.decode<float>("thickness"), decoder.decode<SlabMode>("mode")};
}

}  // namespace cardenor
