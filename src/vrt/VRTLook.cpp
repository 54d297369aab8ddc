/*
 * Converts a look to and from its keyed record; both directions must agree on the key names and on
 * which keys may be absent.
 */
#include "vrt/VRTLook.h"

#include "platform/ValueCoding.h"

namespace cardenor {

PlistValue VRTLook::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("projection", toPlist(projection));
    encoder.encode("tissueOpacity", tissueOpacity);
    encoder.encode("depthShading", depthShading);
    // An unset override leaves its key out instead of storing a placeholder, so decode gets back
    // an empty optional and the preset's own curve still applies.
    if (colorCurve) encoder.encode("colorCurve", colorCurve->encode());
    encoder.encodeIfPresent("filterID", filterID);
    if (curve) encoder.encode("curve", toPlist(*curve));
    return std::move(encoder).finish();
}

VRTLook VRTLook::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    VRTLook look;
    look.projection = decoder.decode<VRTProjection>("projection");
    look.tissueOpacity = decoder.decode<float>("tissueOpacity");
    look.depthShading = decoder.decode<float>("depthShading");
    look.colorCurve = decoder.decodeIfPresent<HUColorCurve>("colorCurve");
    look.filterID = decoder.decodeIfPresent<QString>("filterID");
    look.curve = decoder.decodeIfPresent<std::vector<float>>("curve");
    return look;
}

}  // namespace cardenor
