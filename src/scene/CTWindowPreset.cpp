/*
 * Supplies the built-in CT windows and converts a preset to and from its keyed form.
 */
#include "scene/CTWindowPreset.h"

#include "platform/ValueCoding.h"

namespace cardenor {

const std::vector<CTWindowPreset>& CTWindowPreset::presets()
{
    // Built on the first call and shared by reference afterwards. Each pair is width, then level:
    // {1500, -600} covers -1350 to 150 HU.
    static const std::vector<CTWindowPreset> list = {
        {"Soft Tissue", {400, 40}}, {"Lung", {1500, -600}}, {"Bone", {2000, 300}}, {"Brain", {80, 40}},
        {"Mediastinum", {350, 50}}, {"Liver", {150, 30}},   {"Vascular", {600, 150}},
    };
    return list;
}

PlistValue CTWindowPreset::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("name", name);
    encoder.encode("window", toPlist(window));
    return std::move(encoder).finish();
}

CTWindowPreset CTWindowPreset::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    return {decoder.decode<QString>("name"), decoder.decode<WidthLevel>("window")};
}

}  // namespace cardenor
