/*
 * Turns a line between two world points into a keyed record and back; whether the points are
 * finite is tested separately in check(), which decode() does not call itself.
 */
#include "segmentation/LesionLine.h"

#include "platform/RecordChecks.h"
#include "platform/ValueCoding.h"

namespace cardenor {

PlistValue LesionLine::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("a", toPlist(a));
    encoder.encode("b", toPlist(b));
    return std::move(encoder).finish();
}

LesionLine LesionLine::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    return {decoder.decode<Float3>("a"), decoder.decode<Float3>("b")};
}

void LesionLine::check() const
{
    checkFinite("a", a);
    checkFinite("b", b);
}

}  // namespace cardenor
