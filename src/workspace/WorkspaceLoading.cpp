// Which volumes a workspace shows: installing a pair, the pair a study
// opens with, the CT reconstruction preferred for slices or VRT, a volume
// or planar series shown alone, and a volume paired with its counterpart;
// the loading part's own state.

#include <QHash>

#include <algorithm>
#include <set>

#include "platform/ValueCoding.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

const QString frameNotice =
    QStringLiteral("Manual overlay uses stored coordinates. A shared frame of reference is unverified.");
// When the frames also fail to match, pairVolume appends this text to the frame notice after a
// space instead of replacing it.
const QString overlapNotice = QStringLiteral("The selected volumes do not overlap.");

// Whether a side of the pair stays: both absent, or the same volume id.
bool sameVolume(const Workspace::VolumePtr& a, const Workspace::VolumePtr& b)
{
    // One side present and the other absent counts as a change, so only two nulls match here.
    if (!a || !b) return !a && !b;
    // Comparing ids as well means another object for the same volume does not count as a change.
    return a == b || a->id() == b->id();
}

}  // namespace

WorkspaceLoading::WorkspaceLoading(Workspace& workspace) : WorkspacePart(workspace) {}

// The other loading methods reach the workspace's volumes through here. Either side may be null,
// which empties that side. State tied to the pair is reset only when a side changes by id, while
// the view state further down is reset on each call, even for the same pair.
void WorkspaceLoading::install(const VolumePtr& newAnatomy, const VolumePtr& newNuclear, Float3 center)
{
    Workspace& w = workspace_;
    // Both comparisons must be taken before the sides are set below; afterwards they would compare
    // the new volumes with themselves and find no change.
    const bool sameAnatomy = sameVolume(newAnatomy, w.anatomy());
    const bool sameNuclear = sameVolume(newNuclear, w.nuclear());
    const bool pairChanged = !sameAnatomy || !sameNuclear;
    if (pairChanged) {
        w.marks().resetMeasurementState();
        w.windowing().savedBalances.clear();
        w.addedFusion.set({});
        w.clearedFusion.set({});
    }
    // This compares pointers, not ids: a new object with a known id still replaces the old one,
    // but without the defaults applied for a changed pair.
    if (w.anatomy() != newAnatomy) w.anatomy.set(newAnatomy);
    if (w.nuclear() != newNuclear) w.nuclear.set(newNuclear);

    if (pairChanged) {
        // The shared pointer keeps this settings object alive for as long as the reference below
        // is used.
        const std::shared_ptr<const StationConfiguration> held = w.settings.current();
        const StationConfiguration& settings = *held;
        if (newAnatomy && newNuclear) w.windowing().alpha.set(float(settings.balance));
        // Each side's defaults depend on that side alone, so exchanging just the emission volume
        // keeps the current anatomy window.
        if (newAnatomy && !sameAnatomy) w.windowing().applyStartWindow(*newAnatomy, settings);
        if (!sameNuclear) applyEmissionDefaults(newNuclear);
        // After the default threshold: the marks bring the one they count at.
        w.marks().loadSavedMeasurements();
    }

    // Slots and tabs draw the cursor of their owner; only the window's own
    // workspace publishes one.
    if (!w.primaryOwner && (newAnatomy || newNuclear)) w.shareCursor(center, newAnatomy ? *newAnatomy : *newNuclear);
    // The flag covers this single write and has to come down straight after it.
    w.quietSliceLocation_ = true;
    w.sliceLocation.set(center);
    w.quietSliceLocation_ = false;
    w.marks().annotationDraft.set(std::nullopt);

    w.layout().resetZoomAndPan();
    w.unlinkedRotationOffsets.set({});
    w.cine().cinePane.set(std::nullopt);
    w.paneLocations.set({});
    w.yaw.set(0);
    w.tilt.set(0);
    w.dragRotation.set(Quaternion::identity());
    w.paneRoll.set({});   // an export preview's plan follows
    w.paneFlips.set({});  // likewise
}

// Takes the first anatomy and emission volumes, in sorted order, that share a non-empty frame and
// study and overlap. If no pair qualifies, a single volume is shown, anatomy before emission; with
// no volumes both sides stay empty.
void WorkspaceLoading::pairDefaultVolumes()
{
    Workspace& w = workspace_;
    w.marks().resetMeasurementState();
    if (w.assignedPanes().empty()) w.marks().nameCounters.clear();
    // With both sides emptied first, install treats the chosen volumes as new and applies their
    // defaults even if the same pair comes back. It also leaves pairVolume no counterpart in the
    // fallback at the end.
    w.anatomy.set(nullptr);
    w.nuclear.set(nullptr);
    pairingNotice.set(QString());

    std::vector<VolumePtr> sorted = w.volumes();
    // The search returns at its first match, so this order decides which pair wins; the stable
    // sort keeps the listed order among equals.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const VolumePtr& a, const VolumePtr& b) { return Workspace::volumeOrder(*a, *b); });
    std::vector<VolumePtr> anatomies;
    for (const VolumePtr& volume : sorted)
        if (!volume->isEmission()) anatomies.push_back(volume);
    const std::vector<VolumePtr> emissions = Volume::emissionSeries(sorted, w.settings.current()->corrected);

    // Volume id → the acquisition that lists it; a volume listed twice
    // keeps its first acquisition.
    QHash<QString, int> acquisitionOf;
    // The number runs on across studies: if the first study has two acquisitions, 0 and 1, the
    // next study starts at 2. Equal numbers therefore mean the very same acquisition.
    int acquisitions = 0;
    for (const BrowserStudy& study : w.study().browserStudies())
        for (const BrowserAcquisition& acquisition : study.acquisitions) {
            for (const VolumePtr& volume : acquisition.volumes)
                if (volume && !acquisitionOf.contains(volume->id())) acquisitionOf.insert(volume->id(), acquisitions);
            ++acquisitions;
        }

    // With two or more acquisitions, the first pass accepts only partners from the same one and
    // the second drops that condition. With fewer, the condition could not separate anything, so
    // one pass is enough.
    const int passes = acquisitions >= 2 ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const bool sameAcquisition = passes == 2 && pass == 0 && !acquisitionOf.isEmpty();
        for (const VolumePtr& a : anatomies) {
            if (a->size().z <= 1) continue;
            for (const VolumePtr& e : emissions) {
                if (e->size().z < 2) continue;
                // The empty test is needed because two missing frames would otherwise compare as
                // equal; the study check below works the same way.
                if (a->frame().isEmpty() || a->frame() != e->frame()) continue;
                if (a->study().isEmpty() || a->study() != e->study()) continue;
                if (sameAcquisition) {
                    const auto emission = acquisitionOf.constFind(e->id());
                    const auto anatomical = acquisitionOf.constFind(a->id());
                    // Two unlisted volumes are accepted together, but a listed one never goes with
                    // an unlisted one. Emission in 0 with anatomy in 1 is skipped, both in 0 is
                    // kept. The end checks come first so that no end iterator is dereferenced.
                    if (emission == acquisitionOf.cend() ? anatomical != acquisitionOf.cend()
                                                         : anatomical == acquisitionOf.cend() ||
                                                               *anatomical != *emission)
                        continue;
                }
                const std::optional<Float3> center = a->overlapCenter(*e);
                if (!center) continue;

                if (w.clearedFusion().contains(w.focusedPane()))
                    w.clearedFusion.modify([&](std::set<Pane>& panes) { panes.erase(w.focusedPane()); });
                const VolumePtr preferred = preferredCT(a, false);
                // The preferred reconstruction replaces the matched volume only if it holds the
                // centre already found and itself overlaps the emission volume; otherwise the
                // matched one is installed.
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

// Returns the given volume itself unless another reconstruction scores strictly higher and covers
// it, so callers can compare pointers to see whether a substitute was found. Null, non-CT and
// frameless volumes come back unchanged.
WorkspaceLoading::VolumePtr WorkspaceLoading::preferredCT(const VolumePtr& volume, bool forVRT) const
{
    const Workspace& w = workspace_;
    if (!volume || volume->modality() != u"CT" || volume->frame().isEmpty()) return volume;
    const std::shared_ptr<const StationConfiguration> held = w.settings.current();
    const StationConfiguration& settings = *held;
    const bool smooth = forVRT && settings.smoothVRT;
    if (!settings.thinCT && !smooth) return volume;

    // The reconstructions of the volume's acquisition, else all volumes.
    const std::vector<VolumePtr>* candidates = nullptr;
    for (const BrowserStudy& study : w.study().browserStudies()) {
        for (const BrowserAcquisition& acquisition : study.acquisitions)
            if (std::find(acquisition.volumes.begin(), acquisition.volumes.end(), volume) != acquisition.volumes.end()) {
                candidates = &acquisition.volumes;
                break;
            }
        if (candidates) break;
    }
    if (!candidates) candidates = &w.volumes();

    // A smooth kernel outweighs thinness. With both preferences on, smooth at thickness 3 scores
    // 2, not smooth at 1 scores 1, and smooth at 1 scores 3.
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
        // Ties keep the earlier choice, beginning with the volume itself, so an equally good
        // reconstruction does not displace it.
        if (candidateScore <= bestScore) continue;
        if (!std::all_of(inner.begin(), inner.end(),
                         [&](const Float3& corner) { return candidate->containsWorldPoint(corner); }))
            continue;
        best = candidate;
        bestScore = candidateScore;
    }
    return best;
}

// A frame with a planar volume is installed as the emission side; without one, or with a frame out
// of range, the series becomes the reference series and the installed volumes stay.
void WorkspaceLoading::showPlanarSeries(const ReferenceSeries& series, int frame)
{
    Workspace& w = workspace_;
    w.planarScrollRemainder = 0;
    const bool inRange = frame >= 0 && std::size_t(frame) < series.frames.size();
    const VolumePtr planar = inRange ? series.frames[std::size_t(frame)].planarVolume : nullptr;
    if (!planar) {
        w.planarSeries.reset();
        w.referenceSeries.set(series);
        w.referenceFrame.set(inRange ? frame : 0);
        return;
    }

    // This clears the planar and reference series, so the planar series can be stored only
    // afterwards.
    showVolume(planar);
    w.planarSeries = series;
    if (series.isDynamic()) {
        // Peaks are counts, at least 1: the range never inverts.
        float peak = 0;
        // Peaks of 80, 120 and 95 give one range of 0 to 120 for all frames. The window limit is
        // only ever raised here: a limit of 500 stays 500.
        for (const ReferenceCapture& capture : series.frames) peak = std::max(peak, capture.peak);
        w.windowing().nativeWindowLimit = std::max(w.windowing().nativeWindowLimit, peak);
        if (const std::optional<Decimal> top = Decimal::fromFloat(peak))
            w.windowing().storeEmissionRange(&PaneIntensity::emission, {Decimal(), *top}, Pane::emission, true);
    }
    // A stored value that matches no palette falls back to metal.
    const Palette table = fromRawValue<Palette>(w.settings.current()->lut).value_or(Palette::metal);
    w.palettes.modify([&](PanePalettes& tables) { tables.overrides.insert_or_assign(Pane::emission, table); });
    if (w.slabs().contains(Pane::emission))
        w.slabs.modify([](PaneMap<SlabSettings>& entries) { entries.erase(Pane::emission); });
    w.referenceFrame.set(frame);
    w.projectionOverrides.modify([](PaneMap<bool>& entries) { entries.insert_or_assign(Pane::emission, false); });
    w.clinicalPlane.set(Pane::axial);
    w.oblique.set(false);
}

// Shows the volume without a counterpart by installing null on the other side. A null volume
// leaves everything as it was.
void WorkspaceLoading::showVolume(const VolumePtr& volume)
{
    Workspace& w = workspace_;
    if (!volume) return;
    w.planarSeries.reset();
    w.referenceSeries.set(std::nullopt);
    if (volume->isEmission()) {
        install(nullptr, volume, volume->worldCenter());
        w.focus(Pane::emission);
    } else {
        install(volume, nullptr, volume->worldCenter());
        w.focus(Pane::anatomy);
    }
}

// Replaces the side the volume belongs to and keeps whatever the workspace holds on the other.
// Unlike the default pairing, unmatched frames or missing overlap do not prevent the pair; they
// only set the notice.
void WorkspaceLoading::pairVolume(const VolumePtr& volume)
{
    Workspace& w = workspace_;
    if (!volume) return;
    const VolumePtr anatomySide = volume->isEmission() ? w.anatomy() : volume;
    const VolumePtr emissionSide = volume->isEmission() ? volume : w.nuclear();
    pairingNotice.set(QString());
    Float3 location = volume->worldCenter();
    if (anatomySide && emissionSide) {
        const std::optional<Float3> overlap = anatomySide->overlapCenter(*emissionSide);
        if (anatomySide->frame().isEmpty() || anatomySide->frame() != emissionSide->frame())
            pairingNotice.set(frameNotice);
        if (!overlap)
            pairingNotice.set(pairingNotice().isEmpty() ? overlapNotice : pairingNotice() + u' ' + overlapNotice);
        // The current location is kept if both volumes contain it, so exchanging one side need not
        // move the view. Otherwise the overlap centre is used, or the anatomy's centre when there
        // is no overlap.
        const Float3 cursor = w.sliceLocation();
        if (anatomySide->containsWorldPoint(cursor) && emissionSide->containsWorldPoint(cursor))
            location = cursor;
        else if (!overlap)
            location = anatomySide->worldCenter();
        else
            location = *overlap;
    }
    // install empties this set only when the pair changes, so pairing the same volumes again
    // relies on this step to take the focused pane out.
    if (w.clearedFusion().contains(w.focusedPane()))
        w.clearedFusion.modify([&](std::set<Pane>& panes) { panes.erase(w.focusedPane()); });
    install(anatomySide, emissionSide, location);
}

}  // namespace cardenor
