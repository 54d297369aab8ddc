/*
 * Chooses the colour table of a pane, and writes and reads the stored choice under two keys.
 */
#include "workspace/PanePalettes.h"

namespace cardenor {

Palette PanePalettes::palette(Pane pane, bool clinicalGrid) const
{
    if (auto it = overrides.find(pane); it != overrides.end()) return it->second;
    // With `bw` as the standard and no override, the MIP pane gives `inverse` in the clinical grid
    // and `bw` outside it.
    if (pane == Pane::emission || (pane == Pane::mip && clinicalGrid)) return Palette::inverse;
    return standard;
}

PlistValue PanePalettes::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("standard", toPlist(standard));
    encoder.encode("overrides", toPlist(overrides));
    return std::move(encoder).finish();
}

PanePalettes PanePalettes::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    // Filled by position, so the order must follow the member declarations.
    return {decoder.decode<Palette>("standard"), decoder.decode<PaneMap<Palette>>("overrides")};
}

}  // namespace cardenor
