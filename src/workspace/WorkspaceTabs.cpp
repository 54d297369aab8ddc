// The window's tabs beside its grid: the VRT tab with its scanner-couch
// search, the oblique MPR tab and the fusion drops it takes, switching
// between the tabs, and reading a workspace's saved marks.

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

#include "database/StudyAnnotations.h"
#include "measure/PatientNotes.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "vrt/VRTMask.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceWindows.h"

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
    for (const Workspace::VolumePtr& candidate : Volume::emissionSeries(volumes, corrected))
        if (also(*candidate) && candidate->fusionOverlapCenter(anatomy)) return candidate;
    return nullptr;
}

// The largest voxel of an emission volume; 1 without a finite one.
float activityPeak(const Volume& volume)
{
    const float largest = volume.largestSample();
    return largest == -INFINITY ? 1.0f : largest;
}

}  // namespace

// ---- The VRT tab ----------------------------------------------------------

void Workspace::openVRT()
{
    Workspace& active = activeSlotWorkspace();
    const VolumePtr source = vrtSourceVolume();
    if (!source) return;
    const VolumePtr emission = fusablePartner(active.nuclear(), volumes(), *source, settings.current()->corrected,
                                              [](const Volume&) { return true; });

    const std::shared_ptr<Workspace> kept = vrtTab();
    if (!kept || kept->anatomy() != source || kept->nuclear() != emission) {
        auto tab = makeChild();
        tab->patientNotes = patientNotes;
        tab->isVRT.set(true);
        tab->install(source, emission, source->worldCenter());
        if (!accepts(tab->tissue(), source->modality()))
            tab->tissue.set(source->modality() == u"MR" ? Tissue::cortex : Tissue::bone);

        // The rendering's activity scale follows the range the reader has
        // on the same emission volume, else the tab's own defaults.
        const bool sameEmission = emission == active.nuclear();
        const PaneIntensity activeSetting = active.windowing().intensity(active.focusedPane());
        if (emission) {
            tab->sourceActivityPeak = std::max(activityPeak(*emission), 0.001f);
            const PaneIntensity setting = sameEmission ? activeSetting : tab->windowing().intensity(Pane::emission);
            tab->vrtActivityLimit = setting.emission.upperBound.toFloat();
        }
        if (source->modality() == u"CT")
            tab->startCouchDetection(source);
        else
            tab->tableSearchFinished.set(true);
        const WidthLevel look = window(tab->tissue(), *source);
        tab->applyVRTWindow(look.width, look.level, std::nullopt);
        if (sameEmission) tab->windowing().storeEmissionRange(&PaneIntensity::emission, activeSetting.emission, Pane::emission, true);
        tab->preset.set(PaneGridPreset{1, 3, false});
        tab->focus(Pane::fused);
        tab->palettes.set(active.palettes());
        tab->windowing().alpha.set(active.windowing().alpha());
        tab->rotating.set(false);
        vrtTab.set(tab);
    }

    if (!active.isVRT()) {
        const std::shared_ptr<Workspace> tab = vrtTab();
        tab->linkMetalReduction(active.anatomy());
        tab->vrtLumenOrigin.set(active.location(active.focusedPane()));
        const std::optional<ImageMeasurement> selected = active.selectedMeasurement();
        if (selected && selected->segmentation && selected->segmentation->source == source)
            tab->vrtLesionID.set(selected->id);
    }
    showingObliqueTab.set(false);
    showingExport.set(false);
    showingVRT.set(true);
}

void Workspace::startCouchDetection(const VolumePtr& volume)
{
    if (!volume) return;
    // The search holds the volume; the result finds this workspace only
    // while it exists, and only on the main thread.
    const QPointer<Workspace> self = this;
    const std::function<std::optional<VRTMask>(const Volume&)> search =
        couchSearch ? couchSearch : [](const Volume& ct) { return VRTMask::detectScannerTable(ct); };
    QThreadPool::globalInstance()->start([self, volume, search] {
        auto mask = std::make_shared<const std::optional<VRTMask>>(search(*volume));
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [self, mask] {
                    if (self) self->tableMask.set(*mask);
                    if (self) self->tableSearchFinished.set(true);
                },
                Qt::QueuedConnection);
    });
}

// ---- Switching tabs and the oblique tab -------------------------------------

void Workspace::showLayoutTab(bool oblique)
{
    showingExport.set(false);
    showingVRT.set(false);
    showingObliqueTab.set(oblique && obliqueTab());
}

void Workspace::closeObliqueTab()
{
    showingObliqueTab.set(false);
    obliqueTab.set(nullptr);
}

void Workspace::openObliqueTab()
{
    Workspace& active = activeSlotWorkspace();
    const Pane pane = active.focusedPane();
    const VolumePtr shown = active.volume(pane);
    if (active.isPlanar() || active.referenceSeries() || !shown) return;
    const Pane shownRole = active.role(pane);
    const VolumePtr tabAnatomy = shownRole == Pane::emission ? nullptr : preferredCT(active.anatomy(), false);
    const VolumePtr tabEmission = shownRole == Pane::anatomy ? nullptr : active.nuclear();

    if (const std::shared_ptr<Workspace> kept = obliqueTab();
        kept && kept->anatomy() == tabAnatomy && kept->nuclear() == tabEmission) {
        if (kept.get() != &active) kept->linkMetalReduction(active.anatomy());
        // A selected pinned mark of the tab's volume: the whole tab moves to it.
        const std::optional<ImageMeasurement> selected = active.selectedMeasurement();
        const std::optional<Float3> pinned = selected ? selected->annotationPoint() : std::nullopt;
        const VolumePtr tabShown = kept->volume(kept->focusedPane());
        if (pinned && tabShown && selected->belongs(*tabShown)) {
            kept->shareCursor(*pinned, *tabShown);
            kept->navigate(kept->focusedPane(), *selected, *pinned);
            kept->applyToVisiblePanes([&](Workspace& w, Pane p) { w.navigate(p, *selected, *pinned); });
        }
        showLayoutTab(true);
        return;
    }

    auto tab = makeChild();
    tab->patientNotes = patientNotes;
    tab->isObliqueSession = true;
    tab->gridLayout.set(GridLayout::mpr);
    tab->preset.set(PaneGridPreset{1, 3, false});
    tab->anatomy.set(tabAnatomy);
    tab->nuclear.set(tabEmission);
    tab->linkMetalReduction(active.anatomy());
    if (tabAnatomy && !tabEmission)
        tab->obliqueFusionCandidate = fusablePartner(active.nuclear(), volumes(), *tabAnatomy, settings.current()->corrected,
                                                       [&](const Volume& v) {
            return v.study() == tabAnatomy->study();
        });
    tab->loadSavedMeasurements();
    tab->focus(Pane::axial);

    // The tab opens where the reader is, then its panes move apart.
    const Float3 cursor = active.cursorPoint(pane);
    tab->sliceLocation.set(shown->containsWorldPoint(cursor) ? cursor : active.location(pane));
    tab->synchronized.set(false);

    const PaneIntensity setting = active.windowing().intensity(pane);
    PaneMap<PaneIntensity> settings;
    for (Pane p : obliquePanes) settings.insert_or_assign(p, setting);
    tab->windowing().windows.set(std::move(settings));
    tab->windowing().alpha.set(active.windowing().alpha());
    tab->windowing().nativeWindowLimit = active.windowing().nativeWindowLimit;
    tab->windowing().threshold.set(active.windowing().threshold());
    const Palette table = active.palette(pane);
    tab->palettes.modify([&](PanePalettes& tables) { tables.standard = table; });
    tab->windowing().fusedWindowTarget.set(active.windowing().fusedWindowTarget());
    tab->dragRotation.set(active.isProjection(pane) ? Quaternion::identity() : active.rotation(pane));
    tab->rotating.set(false);

    obliqueTab.set(tab);
    showLayoutTab(true);
}

Workspace::VolumePtr Workspace::obliqueFusionVolume(const BrowserSeries& item, const Workspace& target) const
{
    if (!showingObliqueTab()) return nullptr;
    const std::shared_ptr<Workspace>& tab = obliqueTab();
    if (!tab || (&target != tab.get() && &target != tab->exportOverOblique().get())) return nullptr;
    if (loading() || item.session != browserSession || item.kind != BrowserSeries::Kind::volume) return nullptr;
    const VolumePtr& shown = target.anatomy();
    if (!shown) return nullptr;
    for (const VolumePtr& volume : volumes())
        if (volume && volume->id() == item.series && volume->fusionOverlapCenter(*shown)) return volume;
    return nullptr;
}

SeriesDropMode Workspace::obliqueDropMode(const BrowserSeries& item, const Workspace& target) const
{
    return obliqueFusionVolume(item, target) ? SeriesDropMode::fusion : SeriesDropMode::unavailable;
}

bool Workspace::dropOnOblique(const BrowserSeries& item, Workspace& target, Pane pane)
{
    const VolumePtr volume = obliqueFusionVolume(item, target);
    return volume && target.fuseOblique(volume, pane);
}

// ---- Saved marks -------------------------------------------------------------

void Workspace::loadSavedMeasurements(const std::optional<std::set<QString>>& only, const std::set<QString>& excluding)
{
    StudyAnnotations& store = patientNotes->annotationFiles();
    if (!store.hasDatabaseFolder()) return;
    for (const VolumePtr& volume : {anatomy(), nuclear()})
        if (volume)
            store.loadStudy(volume, *patientNotes, only, excluding,
                            [this, volume](const SavedAnnotation& saved) { restoreAnnotation(saved, volume); });
    std::vector<ImageMeasurement> marks = measurements();
    std::stable_sort(marks.begin(), marks.end(), measurementOrder);
    replaceMeasurements(std::move(marks));
}

Workspace& shownWorkspace(Workspace& main)
{
    if (main.showingExport() && main.exportTab()) return *main.exportTab();
    if (!main.showingExport() && main.showingVRT() && main.vrtTab()) return *main.vrtTab();
    if (!main.showingExport() && !main.showingVRT() && main.showingObliqueTab() && main.obliqueTab())
        return *main.obliqueTab();
    return main;
}

}  // namespace cardenor
