/*
 * Writes the segmentation parameters as a keyed record and reads them back. The finite-number test
 * stands apart: decode does not call check, so a caller that reads an outside record has to run it
 * on the result.
 */
#include "segmentation/SegmentationSettings.h"

#include "platform/RecordChecks.h"

namespace cardenor {

PlistValue SegmentationSettings::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("mode", toPlist(mode));
    // An unset fixedSUV writes no key, and decodeIfPresent reads the absent key back as unset.
    encoder.encodeIfPresent("fixedSUV", fixedSUV);
    encoder.encode("fraction", fraction);
    encoder.encode("adaptive", adaptive);
    encoder.encode("radius", radius);
    return std::move(encoder).finish();
}

SegmentationSettings SegmentationSettings::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    SegmentationSettings settings;
    settings.mode = decoder.decode<SegmentationMode>("mode");
    settings.fixedSUV = decoder.decodeIfPresent<float>("fixedSUV");
    settings.fraction = decoder.decode<float>("fraction");
    settings.adaptive = decoder.decode<bool>("adaptive");
    settings.radius = decoder.decode<float>("radius");
    return settings;
}

void SegmentationSettings::check() const
{
    if (fixedSUV) checkFinite("fixedSUV", *fixedSUV);
    checkFinite("fraction", fraction);
    checkFinite("radius", radius);
}

}  // namespace cardenor
