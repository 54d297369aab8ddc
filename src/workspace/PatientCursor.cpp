/*
 * Turns a crosshair point and its frame key into a keyed property list and back.
 */
#include "workspace/PatientCursor.h"

#include "platform/KeyedCoding.h"
#include "platform/ValueCoding.h"

namespace cardenor {

PlistValue PatientCursor::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("point", toPlist(point));
    encoder.encode("sourceFrame", sourceFrame);
    return std::move(encoder).finish();
}

PatientCursor PatientCursor::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    // Filled by position: the point first, then the frame, as the struct declares them.
    return {decoder.decode<Float3>("point"), decoder.decode<QString>("sourceFrame")};
}

}  // namespace cardenor
