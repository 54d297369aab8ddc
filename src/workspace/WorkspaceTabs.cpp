// The window's tabs beside its grid: the VRT tab with its scanner-couch
// search, the oblique MPR tab and the fusion drops it takes, switching
// between the tabs, and reading a workspace's saved marks.

#include "workspace/WorkspaceTabs.h"

#include <algorithm>
#include <cmath>

#include "database/StudyAnnotations.h"
#include "measure/PatientNotes.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "vrt/VRTMask.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {

namespace {

// The emission partner of an anatomy: `shown` when the two fuse as they
// are, else the first emission series of `volumes` (preferred order) that
// fuses with it and passes `also`, by the `corrected` setting.
template <typename Rule>
Workspace::VolumePtr fusablePartner(const Workspace::VolumePtr& shown, const std::vector<Workspace::VolumePtr>& volumes,
                                    const Volume& anatomy, bool corrected, Rule also)
{
    if (shown && shown->fusionOverlapCenter(anatomy)) return shown;
    // The rule runs before the overlap test, and it binds only these replacements: the shown
    // series above is taken without asking it.
    for (const Workspace::VolumePtr& candidate : Volume::emissionSeries(volumes, corrected))
        if (also(*candidate) && candidate->fusionOverlapCenter(anatomy)) return candidate;
    return nullptr;
}

// The largest voxel of an emission volume; 1 without a finite one.
float activityPeak(const Volume& volume)
{
    // Minus infinity is the mark of a volume with no finite sample; a real peak, even zero or
    // negative, passes through unchanged.
    const float largest = volume.largestSample();
    return largest == -INFINITY ? 1.0f : largest;
}

using VolumePtr = Workspace::VolumePtr;

}  // namespace

WorkspaceTabs::WorkspaceTabs(Workspace& workspace) : WorkspacePart(workspace) {}

// ---- The VRT tab ----------------------------------------------------------

void WorkspaceTabs::openVRT()
{
    Workspace& w = workspace_;
    Workspace& active = w.activeSlotWorkspace();
    const VolumePtr source = w.marLink().vrtSourceVolume();
    if (!source) return;
    const VolumePtr emission = fusablePartner(active.nuclear(), w.volumes(), *source, w.settings.current()->corrected,
                                              [](const Volume&) { return true; });

    const std::shared_ptr<Workspace> kept = vrtTab();
    // Volumes are compared by identity, and two missing emissions count as equal. A change of
    // either volume builds a new tab, so the old tab's look and cuts are not carried to other
    // data.
    if (!kept || kept->anatomy() != source || kept->nuclear() != emission) {
        auto tab = w.makeChild();
        tab->marks().patientNotes = w.marks().patientNotes;
        // Set before the tissue below, because the tissue observer does nothing while the
        // workspace is not a VRT one.
        tab->isVRT.set(true);
        tab->loading().install(source, emission, source->worldCenter());
        // The preset the tab starts with stays when it suits the modality. Otherwise MR gets
        // cortex and everything else bone.
        if (!accepts(tab->vrt().tissue(), source->modality()))
            tab->vrt().tissue.set(source->modality() == u"MR" ? Tissue::cortex : Tissue::bone);

        // The rendering's activity scale follows the range the reader has
        // on the same emission volume, else the tab's own defaults.
        const bool sameEmission = emission == active.nuclear();
        const PaneIntensity activeSetting = active.windowing().intensity(active.focusedPane());
        if (emission) {
            // The floor keeps the peak positive: a volume of zeros gives 0.001, not 0.
            tab->vrt().sourceActivityPeak = std::max(activityPeak(*emission), 0.001f);
            const PaneIntensity setting = sameEmission ? activeSetting : tab->windowing().intensity(Pane::emission);
            tab->vrt().vrtActivityLimit = setting.emission.upperBound.toFloat();
        }
        // Only a CT is searched for a couch; for another modality the search counts as finished
        // from the start.
        if (source->modality() == u"CT")
            tab->vrt().sculpt().startCouchDetection(source);
        else
            tab->vrt().sculpt().tableSearchFinished.set(true);
        // Applied here as well because the tissue observer sets a window only when the preset
        // changes, and a tab whose first preset already fits never triggers it.
        const WidthLevel look = window(tab->vrt().tissue(), *source);
        tab->vrt().applyVRTWindow(look.width, look.level, std::nullopt);
        if (sameEmission) tab->windowing().storeEmissionRange(&PaneIntensity::emission, activeSetting.emission, Pane::emission, true);
        tab->layout().preset.set(PaneGridPreset{1, 3, false});
        tab->focus(Pane::fused);
        tab->palettes.set(active.palettes());
        tab->windowing().alpha.set(active.windowing().alpha());
        tab->cine().rotating.set(false);
        // Published last, so whoever observes the property finds a tab that is fully set up.
        vrtTab.set(tab);
    }

    // Runs for a kept tab too, so reopening it takes over the current cursor position and metal
    // reduction link. Skipped when the active slot is itself a VRT workspace.
    if (!active.isVRT()) {
        const std::shared_ptr<Workspace> tab = vrtTab();
        tab->marLink().linkMetalReduction(active.anatomy());
        tab->vrt().vrtLumenOrigin.set(active.location(active.focusedPane()));
        // Only a segmentation drawn on this very source volume is preselected; with any other
        // selection the tab keeps the lesion it had.
        const std::optional<ImageMeasurement> selected = active.marks().selectedMeasurement();
        if (selected && selected->segmentation && selected->segmentation->source == source)
            tab->vrt().vrtLesionID.set(selected->id);
    }
    // The other flags are lowered before this one is raised. The export flag matters most, since
    // shownTab ranks export before VRT and would go on hiding it.
    showingObliqueTab.set(false);
    showingExport.set(false);
    showingVRT.set(true);
}

// ---- Switching tabs and the oblique tab -------------------------------------

void WorkspaceTabs::showLayoutTab(bool oblique)
{
    showingExport.set(false);
    showingVRT.set(false);
    // Asking for an oblique tab that does not exist shows the layout instead of raising a flag
    // with no tab behind it.
    showingObliqueTab.set(oblique && obliqueTab());
}

void WorkspaceTabs::closeObliqueTab()
{
    // Lowered before the tab is released, so the flag never stands without its tab in between.
    showingObliqueTab.set(false);
    obliqueTab.set(nullptr);
}

void WorkspaceTabs::openObliqueTab()
{
    Workspace& w = workspace_;
    Workspace& active = w.activeSlotWorkspace();
    const Pane pane = active.focusedPane();
    const VolumePtr shown = active.volume(pane);
    if (active.isPlanar() || active.referenceSeries() || !shown) return;
    const Pane shownRole = active.role(pane);
    // The role of the pane decides what the tab holds: an emission pane gives no anatomy, an
    // anatomy pane no emission, any other role both. The anatomy goes through preferredCT first,
    // so the comparison with a kept tab uses that result and not the active slot's own volume.
    const VolumePtr tabAnatomy = shownRole == Pane::emission ? nullptr : w.loading().preferredCT(active.anatomy(), false);
    const VolumePtr tabEmission = shownRole == Pane::anatomy ? nullptr : active.nuclear();

    if (const std::shared_ptr<Workspace> kept = obliqueTab();
        kept && kept->anatomy() == tabAnatomy && kept->nuclear() == tabEmission) {
        // The active slot may be the tab itself, which needs no link to its own anatomy.
        if (kept.get() != &active) kept->marLink().linkMetalReduction(active.anatomy());
        // A selected pinned mark of the tab's volume: the whole tab moves to it.
        const std::optional<ImageMeasurement> selected = active.marks().selectedMeasurement();
        const std::optional<Float3> pinned = selected ? selected->annotationPoint() : std::nullopt;
        const VolumePtr tabShown = kept->volume(kept->focusedPane());
        // A mark moves the tab only when it has a point and belongs to the volume in the tab's
        // focused pane; otherwise the tab reappears where it was left.
        if (pinned && tabShown && selected->belongs(*tabShown)) {
            kept->shareCursor(*pinned, *tabShown);
            kept->navigate(kept->focusedPane(), *selected, *pinned);
            kept->linking().applyToVisiblePanes([&](Workspace& w, Pane p) { w.navigate(p, *selected, *pinned); });
        }
        showLayoutTab(true);
        return;
    }

    auto tab = w.makeChild();
    tab->marks().patientNotes = w.marks().patientNotes;
    tab->tabs().isObliqueSession = true;
    tab->layout().gridLayout.set(GridLayout::mpr);
    tab->layout().preset.set(PaneGridPreset{1, 3, false});
    tab->anatomy.set(tabAnatomy);
    tab->nuclear.set(tabEmission);
    tab->marLink().linkMetalReduction(active.anatomy());
    // Only remembered as a candidate: the tab still opens with the anatomy alone. A replacement
    // for the active emission series must come from the same study as the anatomy.
    if (tabAnatomy && !tabEmission)
        tab->obliqueFusionCandidate = fusablePartner(active.nuclear(), w.volumes(), *tabAnatomy,
                                                     w.settings.current()->corrected, [&](const Volume& v) {
            return v.study() == tabAnatomy->study();
        });
    // Before its marks, which bring the threshold they count at.
    tab->windowing().threshold.set(active.windowing().threshold());
    tab->marks().loadSavedMeasurements();
    tab->focus(Pane::axial);

    // The tab opens where the reader is, then its panes move apart.
    const Float3 cursor = active.cursorPoint(pane);
    // A cursor outside the shown volume would open the tab on empty space, so the pane's own
    // location is used then.
    tab->sliceLocation.set(shown->containsWorldPoint(cursor) ? cursor : active.location(pane));
    tab->linking().synchronized.set(false);

    const PaneIntensity setting = active.windowing().intensity(pane);
    PaneMap<PaneIntensity> settings;
    // Every oblique pane starts with the window of the pane the tab was opened from; later changes
    // can make them differ.
    for (Pane p : Workspace::obliquePanes) settings.insert_or_assign(p, setting);
    tab->windowing().windows.set(std::move(settings));
    tab->windowing().alpha.set(active.windowing().alpha());
    tab->windowing().nativeWindowLimit = active.windowing().nativeWindowLimit;
    const Palette table = active.palette(pane);
    tab->palettes.modify([&](PanePalettes& tables) { tables.standard = table; });
    tab->windowing().fusedWindowTarget.set(active.windowing().fusedWindowTarget());
    // The turn of a projection is a viewing angle, not a slice orientation, so the tab starts
    // unturned from one.
    tab->dragRotation.set(active.isProjection(pane) ? Quaternion::identity() : active.rotation(pane));
    tab->cine().rotating.set(false);

    obliqueTab.set(tab);
    showLayoutTab(true);
}

VolumePtr WorkspaceTabs::obliqueFusionVolume(const BrowserSeries& item, const Workspace& target) const
{
    if (!showingObliqueTab()) return nullptr;
    const std::shared_ptr<Workspace>& tab = obliqueTab();
    // Only the tab itself or the export preview lying over it may take the drop. A missing preview
    // compares as null and so matches no target.
    if (!tab || (&target != tab.get() && &target != tab->tabs().exportOverOblique().get())) return nullptr;
    const WorkspaceStudy& study = workspace_.study();
    // The session must match because an item dragged from an earlier browser session may name a
    // series that is no longer the one loaded here.
    if (study.loading() || item.session != study.browserSession || item.kind != BrowserSeries::Kind::volume) return nullptr;
    const VolumePtr& shown = target.anatomy();
    if (!shown) return nullptr;
    for (const VolumePtr& volume : workspace_.volumes())
        if (volume && volume->id() == item.series && volume->fusionOverlapCenter(*shown)) return volume;
    return nullptr;
}

SeriesDropMode WorkspaceTabs::obliqueDropMode(const BrowserSeries& item, const Workspace& target) const
{
    return obliqueFusionVolume(item, target) ? SeriesDropMode::fusion : SeriesDropMode::unavailable;
}

// The volume is looked up again at the drop instead of being kept from the hover, since the tab or
// the study may have changed meanwhile. False also when fuseOblique declines.
bool WorkspaceTabs::dropOnOblique(const BrowserSeries& item, Workspace& target, Pane pane)
{
    const VolumePtr volume = obliqueFusionVolume(item, target);
    return volume && target.fuseOblique(volume, pane);
}

// ---- Saved marks -------------------------------------------------------------

std::shared_ptr<Workspace> shownTab(const Workspace& main)
{
    // Each test rules out the flags ranked above it, so a raised flag whose tab is missing does
    // not fall through. With showingExport set and no exportTab, the window's own workspace is
    // shown even if a VRT tab is waiting.
    const WorkspaceTabs& tabs = main.tabs();
    if (tabs.showingExport() && tabs.exportTab()) return tabs.exportTab();
    if (!tabs.showingExport() && tabs.showingVRT() && tabs.vrtTab()) return tabs.vrtTab();
    if (!tabs.showingExport() && !tabs.showingVRT() && tabs.showingObliqueTab() && tabs.obliqueTab())
        return tabs.obliqueTab();
    return nullptr;
}

// The local pointer ends with this call, so the reference lives only as long as the window keeps
// that tab. Do not hold it across a tab being closed or replaced.
Workspace& shownWorkspace(Workspace& main)
{
    const std::shared_ptr<Workspace> tab = shownTab(main);
    return tab ? *tab : main;
}

}  // namespace cardenor
