/*
 * Stores a user's VRT preset as a keyed value and reads it back. The id is checked and normalised
 * on reading, while the other fields are taken as they decode.
 */
#include "scene/CustomVRTTransfer.h"

#include "core/Uuid.h"
#include "platform/ValueCoding.h"

namespace cardenor {

PlistValue CustomVRTTransfer::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("id", id);
    encoder.encode("name", name);
    encoder.encode("base", base);
    encoder.encode("curve", toPlist(curve));
    encoder.encode("opacity", opacity);
    encoder.encode("depth", depth);
    // An absent option writes no key at all, and decoding leaves the field empty when the key is
    // missing.
    if (window) encoder.encode("window", toPlist(*window));
    if (colorCurve) encoder.encode("colorCurve", colorCurve->encode());
    return std::move(encoder).finish();
}

CustomVRTTransfer CustomVRTTransfer::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    CustomVRTTransfer preset;
    const QString idText = decoder.decode<QString>("id");
    // The canonical text replaces the stored one, so ids that differ only in letter case load as
    // equal strings.
    const auto canonical = canonicalUuidText(idText.toStdString());
    if (!canonical) throw CodingError("Key \"id\": Invalid UUID string: " + idText.toStdString());
    preset.id = QString::fromStdString(*canonical);
    preset.name = decoder.decode<QString>("name");
    preset.base = decoder.decode<QString>("base");
    // The number and range of the opacities are not checked here.
    preset.curve = decoder.decode<std::vector<float>>("curve");
    preset.opacity = decoder.decode<float>("opacity");
    preset.depth = decoder.decode<float>("depth");
    preset.window = decoder.decodeIfPresent<WidthLevel>("window");
    preset.colorCurve = decoder.decodeIfPresent<HUColorCurve>("colorCurve");
    return preset;
}

}  // namespace cardenor
