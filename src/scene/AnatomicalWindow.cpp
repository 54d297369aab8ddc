/*
 * Finds the preset name to show for a window and stores the window as a keyed property list value.
 */
#include "scene/AnatomicalWindow.h"

#include "platform/ValueCoding.h"

namespace cardenor {

std::optional<QString> AnatomicalWindow::matchingPresetName(const std::vector<CTWindowPreset>& presets) const
{
    const CTWindowPreset* first = nullptr;
    for (const CTWindowPreset& preset : presets) {
        if (!(preset.window == values)) continue;
        // A match on the window's own name ends the search at once, while the first match by
        // numbers is only remembered, since a later preset may still bear that name.
        if (presetName && preset.name == *presetName) return preset.name;
        if (!first) first = &preset;
    }
    if (first) return first->name;
    return std::nullopt;
}

PlistValue AnatomicalWindow::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("values", toPlist(values));
    encoder.encodeIfPresent("presetName", presetName);
    return std::move(encoder).finish();
}

AnatomicalWindow AnatomicalWindow::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    return {decoder.decode<WidthLevel>("values"), decoder.decodeIfPresent<QString>("presetName")};
}

}  // namespace cardenor
