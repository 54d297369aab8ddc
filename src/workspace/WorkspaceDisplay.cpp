// How each pane is shown: flips, slice or projection, colour tables, slice
// positions.

#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

Float2 Workspace::flip(Pane pane) const
{
    const auto entry = paneFlips().find(pane);
    return entry != paneFlips().end() ? entry->second : Float2{1, 1};
}

void Workspace::flip(Pane pane, bool horizontal)
{
    Float2 factors = flip(pane);
    if (horizontal)
        factors.x = -factors.x;
    else
        factors.y = -factors.y;
    paneFlips.modify([&](PaneMap<Float2>& flips) { flips[pane] = factors; });
}

bool Workspace::isProjection(Pane pane) const
{
    if (isVRT()) return true;
    const auto entry = projectionOverrides().find(pane);
    return entry != projectionOverrides().end() ? entry->second : pane == Pane::mip;
}

Palette Workspace::palette(Pane pane) const
{
    return palettes().palette(pane, layout().showsClinicalGrid());
}

Palette Workspace::fusedPalette() const
{
    const auto& overrides = palettes().overrides;
    const auto entry = overrides.find(Pane::fused);
    return entry != overrides.end() ? entry->second : palettes().standard;
}

void Workspace::setStandardPalette(Palette palette)
{
    palettes.modify([&](PanePalettes& tables) {
        tables.standard = palette;
        tables.overrides.erase(Pane::fused);
    });
}

void Workspace::setPalette(Palette palette, Pane pane)
{
    focus(pane);
    palettes.modify([&](PanePalettes& tables) { tables.overrides[pane] = palette; });
}

Float3 Workspace::location(Pane pane) const
{
    if (linking().synchronized()) return sliceLocation();
    const auto entry = paneLocations().find(pane);
    return entry != paneLocations().end() ? entry->second : sliceLocation();
}

bool Workspace::isPlanar() const
{
    return !referenceSeries() && nuclear() && nuclear()->detectorView().has_value();
}

}  // namespace cardenor
