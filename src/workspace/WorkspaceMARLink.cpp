// The metal-artifact part of a workspace: the display of its CT anatomy and
// the watch on it, the reduction switch of the MAR controls, the link that
// keeps the reduction of a VRT tab's source and its shown CT in step, and
// the CT or MR a VRT tab renders.

#include "workspace/WorkspaceMARLink.h"

#include "mar/MARDisplay.h"
#include "mar/MetalReduction.h"
#include "measure/ImageMeasurement.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {

WorkspaceMARLink::WorkspaceMARLink(Workspace& workspace) : WorkspacePart(workspace) {}

WorkspaceMARLink::~WorkspaceMARLink() = default;

// ---- Metal-artifact reduction of the anatomy ------------------------------

std::shared_ptr<const MARDisplay> WorkspaceMARLink::marDisplay() const
{
    if (workspace_.exporting().isFrozenExport) return frozenMAR;
    const VolumePtr& anatomy = workspace_.anatomy();
    if (anatomy && anatomy->modality() == u"CT") return anatomy->metalReduction().display();
    return nullptr;
}

WorkspaceMARLink::VolumePtr WorkspaceMARLink::marVolume() const
{
    const VolumePtr& volume = workspace_.anatomy();
    if (!volume || workspace_.referenceSeries() || workspace_.role(workspace_.focusedPane()) == Pane::emission)
        return nullptr;
    if (volume->modality() != u"CT" || volume->unit() != u"HU") return nullptr;
    return volume;
}

void WorkspaceMARLink::toggleMetalReduction()
{
    const VolumePtr volume = marVolume();
    if (!volume) return;
    MetalReduction& state = volume->metalReduction();
    state.update(!state.enabled(), state.strength(), volume, workspace_.settings);
}

void WorkspaceMARLink::anatomyDidChange(const VolumePtr& previous)
{
    const VolumePtr& volume = workspace_.anatomy();
    if (previous == volume) return;
    marSubscription.cancel();
    marLinks.clear();
    linkedMARSource.reset();
    if (!volume || volume->modality() != u"CT") return;

    // The current display is not news; the same display twice is news once.
    // The connection ends with this workspace and holds the volume weakly.
    MetalReduction& state = volume->metalReduction();
    std::weak_ptr<Volume> weakVolume = volume;
    marSubscription = Subscription(QObject::connect(
        &state, &MetalReduction::displayChanged, &workspace_,
        [this, weakVolume, last = state.display()]() mutable {
            const VolumePtr shown = weakVolume.lock();
            if (!shown) return;
            const auto display = shown->metalReduction().display();
            if (display == last) return;
            last = display;
            noteMARDisplayChange(weakVolume);
        }));
}

void WorkspaceMARLink::noteMARDisplayChange(const std::weak_ptr<Volume>& volume)
{
    const VolumePtr shown = volume.lock();
    if (!shown || workspace_.anatomy() != shown || workspace_.exporting().isFrozenExport) return;
    workspace_.announceChange();
    emit workspace_.marImageChanged();
}

void WorkspaceMARLink::linkMetalReduction(const VolumePtr& source)
{
    if (source == linkedMARSource.lock()) return;
    marLinks.clear();
    linkedMARSource = source;
    const VolumePtr shown = workspace_.anatomy();
    if (!source || !shown || source == shown || source->modality() != u"CT" || shown->modality() != u"CT") return;
    MetalReduction& sourceState = source->metalReduction();
    MetalReduction& shownState = shown->metalReduction();
    shownState.update(sourceState.enabled(), sourceState.strength(), shown, workspace_.settings);

    // Each side holds the other weakly; an update that changes nothing
    // announces nothing, so the exchange stops after one round.
    const std::weak_ptr<Volume> weakSource = source;
    const std::weak_ptr<Volume> weakShown = shown;
    marLinks.emplace_back(QObject::connect(&sourceState, &MetalReduction::selectionChanged, &workspace_,
                                           [weakShown, settings = workspace_.settings](bool enabled, MARStrength strength) {
                                               mirrorMARSelection(enabled, strength, weakShown, settings);
                                           }));
    marLinks.emplace_back(QObject::connect(&shownState, &MetalReduction::selectionChanged, &workspace_,
                                           [weakSource, settings = workspace_.settings](bool enabled, MARStrength strength) {
                                               mirrorMARSelection(enabled, strength, weakSource, settings);
                                           }));
}

void WorkspaceMARLink::mirrorMARSelection(bool enabled, MARStrength strength, const std::weak_ptr<Volume>& other,
                                          const SettingsSource& settings)
{
    if (const VolumePtr volume = other.lock()) volume->metalReduction().update(enabled, strength, volume, settings);
}

// ---- The VRT source ---------------------------------------------------------

WorkspaceMARLink::VolumePtr WorkspaceMARLink::vrtSourceVolume() const
{
    const Workspace& active = workspace_.activeSlotWorkspace();
    if (active.isPlanar() || active.referenceSeries()) return nullptr;
    if (const VolumePtr& shown = active.anatomy();
        shown && (shown->modality() == u"CT" || shown->modality() == u"MR") && shown->size().z > 1) {
        // A lesion segmented on the shown volume keeps it, so that the mask
        // fits what is rendered.
        const std::optional<ImageMeasurement> selected = active.marks().selectedMeasurement();
        if (selected && selected->segmentation && selected->segmentation->source == shown) return shown;
        return workspace_.loading().preferredCT(shown, true);
    }
    if (const VolumePtr& emission = active.nuclear()) {
        for (const VolumePtr& candidate : workspace_.volumes())
            if (candidate && candidate->modality() == u"CT" && emission->fusionOverlapCenter(*candidate))
                return workspace_.loading().preferredCT(candidate, true);
    }
    return nullptr;
}

}  // namespace cardenor
