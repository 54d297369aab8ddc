// How each pane is shown: flips, slice or projection, colour tables, slice
// positions, and the per-pane fusion switch: fused, cleared (blend saved) or
// added.

#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

// The factors are signs for the two axes, and a pane without an entry is unflipped at (1, 1).
Float2 Workspace::flip(Pane pane) const
{
    const auto entry = paneFlips().find(pane);
    return entry != paneFlips().end() ? entry->second : Float2{1, 1};
}

void Workspace::flip(Pane pane, bool horizontal)
{
    // Flipping the same axis twice returns to the start: x goes 1, -1, 1. The two axes are
    // independent.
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
    // An override decides in either direction: it can show the mip pane as slices or another pane
    // as a projection, as a comparison row does for an emission pane in the mip role.
    return entry != projectionOverrides().end() ? entry->second : pane == Pane::mip;
}

Palette Workspace::palette(Pane pane) const
{
    return palettes().palette(pane, layout().showsClinicalGrid());
}

Palette Workspace::fusedPalette() const
{
    const auto& overrides = palettes().overrides;
    // The fused pane's own table wins over the standard one, which is why setStandardPalette has
    // to erase it for its choice to show.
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
    // While linked, all panes share one position. Positions stored per pane are ignored, not
    // erased, and a pane without one follows the shared position.
    if (linking().synchronized()) return sliceLocation();
    const auto entry = paneLocations().find(pane);
    return entry != paneLocations().end() ? entry->second : sliceLocation();
}

bool Workspace::isPlanar() const
{
    return !referenceSeries() && nuclear() && nuclear()->detectorView().has_value();
}

// The oblique session of an export preview, or the preview opened over an
// oblique session: both hold the same switch.
Workspace* Workspace::fusionPartner() const
{
    if (tabs().obliqueExportHost) return tabs().obliqueExportHost;
    return tabs().exportOverOblique().get();
}

bool Workspace::isFused(Pane pane) const
{
    // Fusion needs both volumes and no reference series in their place. After that the pane's role
    // decides.
    if (!anatomy() || !nuclear() || referenceSeries()) return false;
    const Pane shown = role(pane);
    return shown != Pane::anatomy && shown != Pane::emission;
}

bool Workspace::isFusionCleared(Pane pane) const
{
    return clearedFusion().contains(fusionKey(pane));
}

void Workspace::clearFusion(Pane pane)
{
    if (!isFused(pane)) return;
    focus(pane);
    const Pane key = fusionKey(pane);
    // The blend is saved under the same key as the cleared mark, so that restoreFusion can bring
    // back the user's setting.
    const float blend = windowing().alpha();
    windowing().savedBalances[key] = blend;
    clearedFusion.modify([&](std::set<Pane>& keys) { keys.insert(key); });
    // The partner gets the same blend and mark, so that the oblique session and its export preview
    // agree.
    if (Workspace* partner = fusionPartner()) {
        partner->windowing().savedBalances[key] = blend;
        partner->clearedFusion.modify([&](std::set<Pane>& keys) { keys.insert(key); });
    }
}

void Workspace::restoreFusion(Pane pane)
{
    const Pane key = fusionKey(pane);
    // Without both volumes the pane stays cleared and the saved blend is kept for a later attempt.
    if (!clearedFusion().contains(key) || !anatomy() || !nuclear()) return;
    focus(pane);
    PaneMap<float>& balances = windowing().savedBalances;
    if (const auto saved = balances.find(key); saved != balances.end()) {
        // Copied first, since the erase invalidates the iterator. Without a saved blend the
        // present one stays.
        const float blend = saved->second;
        balances.erase(saved);
        windowing().alpha.set(blend);
    }
    clearedFusion.modify([&](std::set<Pane>& keys) { keys.erase(key); });
    if (Workspace* partner = fusionPartner()) {
        partner->windowing().savedBalances.erase(key);
        partner->clearedFusion.modify([&](std::set<Pane>& keys) { keys.erase(key); });
    }
}

bool Workspace::fuseOblique(const VolumePtr& candidate, Pane pane)
{
    // Only an oblique session, or the batch preview opened from one, may take a new volume this
    // way.
    if (!tabs().isObliqueSession && !(exporting().isBatchPreview && tabs().obliqueExportHost)) return false;
    // The candidate must overlap the anatomy. On refusal neither the focus nor the volumes have
    // changed.
    if (!anatomy() || !candidate || !candidate->fusionOverlapCenter(*anatomy())) return false;
    focus(pane);
    if (clearedFusion().contains(fusionKey(pane))) restoreFusion(pane);
    loading().replaceNuclear(candidate);
    if (Workspace* partner = fusionPartner()) partner->loading().replaceNuclear(candidate);
    return true;
}

bool Workspace::toggleFusion(Pane pane)
{
    // The cleared state is asked first, then the fused state, and only then is fusion added, so
    // that repeated calls alternate between the two.
    if (clearedFusion().contains(fusionKey(pane))) {
        restoreFusion(pane);
        return true;
    }
    if (isFused(pane)) {
        clearFusion(pane);
        return true;
    }
    if (tabs().isObliqueSession || (exporting().isBatchPreview && tabs().obliqueExportHost)) {
        VolumePtr candidate = obliqueFusionCandidate;
        // The preview's own candidate comes first, then that of the session it was opened from.
        if (!candidate && tabs().obliqueExportHost) candidate = tabs().obliqueExportHost->obliqueFusionCandidate;
        if (candidate) return fuseOblique(candidate, pane);
    }
    // Outside an oblique session only an anatomy pane can have fusion added. False tells the
    // caller that nothing changed.
    if (role(pane) != Pane::anatomy || !anatomy() || !nuclear() || referenceSeries() || isVRT()) return false;
    if (!nuclear()->fusionOverlapCenter(*anatomy())) return false;
    addedFusion.modify([&](std::set<Pane>& panes) { panes.insert(pane); });
    // A blend of zero or less would make the added fusion look like no change, so it starts at one
    // half. A positive blend is kept.
    if (windowing().alpha() <= 0) windowing().alpha.set(0.5f);
    return true;
}

}  // namespace cardenor
