// Which volumes a workspace shows: installing a pair, the pair a study
// opens with, and the CT reconstruction preferred for slices or VRT.

#include <QHash>

#include <algorithm>

#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

// Whether a side of the pair stays: both absent, or the same volume id.
bool sameVolume(const Workspace::VolumePtr& a, const Workspace::VolumePtr& b)
{
    if (!a || !b) return !a && !b;
    return a == b || a->id() == b->id();
}

}  // namespace

void Workspace::install(const VolumePtr& newAnatomy, const VolumePtr& newNuclear, Float3 center)
{
    const bool sameAnatomy = sameVolume(newAnatomy, anatomy());
    const bool sameNuclear = sameVolume(newNuclear, nuclear());
    const bool pairChanged = !sameAnatomy || !sameNuclear;
    if (pairChanged) {
        marks().resetMeasurementState();
        windowing().savedBalances.clear();
        addedFusion.set({});
        clearedFusion.set({});
    }
    if (anatomy() != newAnatomy) anatomy.set(newAnatomy);
    if (nuclear() != newNuclear) nuclear.set(newNuclear);

    if (pairChanged) {
        const std::shared_ptr<const StationConfiguration> held = this->settings.current();
        const StationConfiguration& settings = *held;
        marks().loadSavedMeasurements();
        if (newAnatomy && newNuclear) windowing().alpha.set(float(settings.balance));
        if (newAnatomy && !sameAnatomy) windowing().applyStartWindow(*newAnatomy, settings);
        if (!sameNuclear) applyEmissionDefaults(newNuclear);
    }

    // Slots and tabs draw the cursor of their owner; only the window's own
    // workspace publishes one.
    if (!primaryOwner && (newAnatomy || newNuclear)) shareCursor(center, newAnatomy ? *newAnatomy : *newNuclear);
    quietSliceLocation_ = true;
    sliceLocation.set(center);
    quietSliceLocation_ = false;
    marks().annotationDraft.set(std::nullopt);

    resetZoomAndPan();
    unlinkedRotationOffsets.set({});
    cine().cinePane.set(std::nullopt);
    paneLocations.set({});
    yaw.set(0);
    tilt.set(0);
    dragRotation.set(Quaternion::identity());
    paneRoll.set({});   // an export preview's plan follows
    paneFlips.set({});  // likewise
}

void Workspace::pairDefaultVolumes()
{
    marks().resetMeasurementState();
    if (assignedPanes().empty()) marks().nameCounters.clear();
    anatomy.set(nullptr);
    nuclear.set(nullptr);
    pairingNotice.set(QString());

    std::vector<VolumePtr> sorted = volumes();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const VolumePtr& a, const VolumePtr& b) { return volumeOrder(*a, *b); });
    std::vector<VolumePtr> anatomies;
    for (const VolumePtr& volume : sorted)
        if (!volume->isEmission()) anatomies.push_back(volume);
    const std::vector<VolumePtr> emissions = Volume::emissionSeries(sorted, settings.current()->corrected);

    // Volume id → the acquisition that lists it; a volume listed twice
    // keeps its first acquisition.
    QHash<QString, int> acquisitionOf;
    int acquisitions = 0;
    for (const BrowserStudy& study : this->study().browserStudies())
        for (const BrowserAcquisition& acquisition : study.acquisitions) {
            for (const VolumePtr& volume : acquisition.volumes)
                if (volume && !acquisitionOf.contains(volume->id())) acquisitionOf.insert(volume->id(), acquisitions);
            ++acquisitions;
        }

    const int passes = acquisitions >= 2 ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const bool sameAcquisition = passes == 2 && pass == 0 && !acquisitionOf.isEmpty();
        for (const VolumePtr& a : anatomies) {
            if (a->size().z <= 1) continue;
            for (const VolumePtr& e : emissions) {
                if (e->size().z < 2) continue;
                if (a->frame().isEmpty() || a->frame() != e->frame()) continue;
                if (a->study().isEmpty() || a->study() != e->study()) continue;
                if (sameAcquisition) {
                    const auto emission = acquisitionOf.constFind(e->id());
                    const auto anatomical = acquisitionOf.constFind(a->id());
                    if (emission == acquisitionOf.cend() ? anatomical != acquisitionOf.cend()
                                                         : anatomical == acquisitionOf.cend() ||
                                                               *anatomical != *emission)
                        continue;
                }
                const std::optional<Float3> center = a->overlapCenter(*e);
                if (!center) continue;

                if (clearedFusion().contains(focusedPane()))
                    clearedFusion.modify([&](std::set<Pane>& panes) { panes.erase(focusedPane()); });
                const VolumePtr preferred = preferredCT(a, false);
                const bool thin = preferred != a && preferred->containsWorldPoint(*center) &&
                                  e->fusionOverlapCenter(*preferred);
                install(thin ? preferred : a, e, *center);
                return;
            }
        }
    }

    const VolumePtr alone = !anatomies.empty() ? anatomies.front() : !emissions.empty() ? emissions.front() : nullptr;
    if (alone) pairVolume(preferredCT(alone, false));
}

Workspace::VolumePtr Workspace::preferredCT(const VolumePtr& volume, bool forVRT) const
{
    if (!volume || volume->modality() != u"CT" || volume->frame().isEmpty()) return volume;
    const std::shared_ptr<const StationConfiguration> held = this->settings.current();
    const StationConfiguration& settings = *held;
    const bool smooth = forVRT && settings.smoothVRT;
    if (!settings.thinCT && !smooth) return volume;

    // The reconstructions of the volume's acquisition, else all volumes.
    const std::vector<VolumePtr>* candidates = nullptr;
    for (const BrowserStudy& study : this->study().browserStudies()) {
        for (const BrowserAcquisition& acquisition : study.acquisitions)
            if (std::find(acquisition.volumes.begin(), acquisition.volumes.end(), volume) != acquisition.volumes.end()) {
                candidates = &acquisition.volumes;
                break;
            }
        if (candidates) break;
    }
    if (!candidates) candidates = &volumes();

    const auto score = [&](const Volume& x) {
        return (smooth && x.hasSmoothKernel() ? 2 : 0) + (settings.thinCT && x.nominalThickness() <= 1.5f ? 1 : 0);
    };
    // The volume's box pulled 10 % in towards its centre: a reconstruction
    // must hold all of it.
    const Float3 center = volume->worldCenter();
    std::array<Float3, 8> inner = volume->worldCorners();
    for (Float3& corner : inner) corner = center + (corner - center) * 0.9f;

    VolumePtr best = volume;
    int bestScore = score(*volume);
    for (const VolumePtr& candidate : *candidates) {
        if (!candidate || candidate->modality() != u"CT" || candidate->size().z < 2) continue;
        if (candidate->study() != volume->study() || !candidate->sharesFrameOfReference(*volume)) continue;
        const int candidateScore = score(*candidate);
        if (candidateScore <= bestScore) continue;
        if (!std::all_of(inner.begin(), inner.end(),
                         [&](const Float3& corner) { return candidate->containsWorldPoint(corner); }))
            continue;
        best = candidate;
        bestScore = candidateScore;
    }
    return best;
}

}  // namespace cardenor
