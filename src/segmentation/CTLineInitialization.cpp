#include "segmentation/CTLineInitialization.h"

#include "platform/RecordChecks.h"
#include "platform/ValueCoding.h"

namespace cardenor {

PlistValue CTLineInitialization::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("line", line.encode());
    encoder.encode("hu", toPlist(hu));
    encoder.encode("radius", radius);
    return std::move(encoder).finish();
}

CTLineInitialization CTLineInitialization::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    CTLineInitialization initialization;
    initialization.line = decoder.decode<LesionLine>("line");
    initialization.hu = decoder.decode<ClosedRange<float>>("hu");
    initialization.radius = decoder.decode<float>("radius");
    return initialization;
}

void CTLineInitialization::check() const
{
    checkNested("line", [&] { line.check(); });
    checkFinite("hu", Float2{hu.lowerBound, hu.upperBound});
    checkFinite("radius", radius);
}

}  // namespace cardenor
