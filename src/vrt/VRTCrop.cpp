/*
 * Moves one side of the crop box at a time and converts the box to and from its keyed record.
 */
#include "vrt/VRTCrop.h"

#include <algorithm>
#include <cmath>

#include "platform/ValueCoding.h"

namespace cardenor {

void VRTCrop::setFace(VRTFace face, float fraction)
{
    if (std::isnan(fraction)) return;  // a handle position that is not a number moves nothing
    const int a = axis(face);
    // The gap limit is applied last and the opposite side never moves: with lower at 0.5, an upper
    // fraction of 0.2 becomes 0.5125.
    if (isUpper(face))
        upper[a] = std::max(lower[a] + minimumGap, std::min(fraction, 1.0f));
    else
        lower[a] = std::min(std::max(fraction, 0.0f), upper[a] - minimumGap);
}

PlistValue VRTCrop::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("enabled", enabled);
    encoder.encode("lower", toPlist(lower));
    encoder.encode("upper", toPlist(upper));
    return std::move(encoder).finish();
}

VRTCrop VRTCrop::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    return {decoder.decode<bool>("enabled"), decoder.decode<Float3>("lower"), decoder.decode<Float3>("upper")};
}

}  // namespace cardenor
