// Pane roles, pane volumes, the metal-artifact view of the anatomy and the
// shared patient cursor.

#include <algorithm>

#include "mar/MetalReduction.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

Pane Workspace::fusionKey(Pane pane) const
{
    // An oblique session and the export preview opened over it have one
    // fusion switch for all their panes.
    return isObliqueSession || obliqueExportHost ? Pane::axial : pane;
}

Pane Workspace::role(Pane pane) const
{
    if (clearedFusion().contains(fusionKey(pane))) return Pane::anatomy;
    if (addedFusion().contains(pane) && anatomy() && nuclear()) return Pane::fused;
    if (isObliqueSession || obliqueExportHost) {
        if (!anatomy()) return Pane::emission;
        return nuclear() ? Pane::fused : Pane::anatomy;
    }
    if (isBatchPreview) {
        if (!nuclear()) return Pane::anatomy;
        if (anatomy() && windowing().alpha() <= 0) return Pane::anatomy;
        if (!anatomy()) return Pane::emission;
        if (windowing().alpha() >= 1) return Pane::emission;
        return pane == Pane::mip ? Pane::emission : Pane::fused;
    }
    if (pane == Pane::mip) return nuclear() ? Pane::emission : Pane::anatomy;
    return pane;
}

Workspace::VolumePtr Workspace::volume(Pane pane) const
{
    switch (role(pane)) {
    case Pane::emission: return nuclear();
    case Pane::anatomy: return anatomy();
    default: return primaryVolume();
    }
}

// ---- Metal-artifact reduction of the anatomy ------------------------------

std::shared_ptr<const MARDisplay> Workspace::marDisplay() const
{
    if (isFrozenExport) return frozenMAR;
    if (anatomy() && anatomy()->modality() == u"CT") return anatomy()->metalReduction().display();
    return nullptr;
}

Workspace::VolumePtr Workspace::renderedAnatomy() const
{
    // A frozen copy shows only the display captured with it.
    if (const auto display = marDisplay(); display && display->volume) return display->volume;
    return anatomy();
}

Workspace::VolumePtr Workspace::marVolume() const
{
    const VolumePtr& volume = anatomy();
    if (!volume || referenceSeries() || role(focusedPane()) == Pane::emission) return nullptr;
    if (volume->modality() != u"CT" || volume->unit() != u"HU") return nullptr;
    return volume;
}

void Workspace::toggleMetalReduction()
{
    const VolumePtr volume = marVolume();
    if (!volume) return;
    MetalReduction& state = volume->metalReduction();
    state.update(!state.enabled(), state.strength(), volume, settings);
}

void Workspace::anatomyDidSet(const VolumePtr& previous)
{
    const VolumePtr& volume = anatomy();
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
        &state, &MetalReduction::displayChanged, this,
        [this, weakVolume, last = state.display()]() mutable {
            const VolumePtr shown = weakVolume.lock();
            if (!shown) return;
            const auto display = shown->metalReduction().display();
            if (display == last) return;
            last = display;
            noteMARDisplayChange(weakVolume);
        }));
}

void Workspace::noteMARDisplayChange(const std::weak_ptr<Volume>& volume)
{
    const VolumePtr shown = volume.lock();
    if (!shown || anatomy() != shown || isFrozenExport) return;
    announceChange();
    emit marImageChanged();
}

void Workspace::linkMetalReduction(const VolumePtr& source)
{
    if (source == linkedMARSource.lock()) return;
    marLinks.clear();
    linkedMARSource = source;
    const VolumePtr shown = anatomy();
    if (!source || !shown || source == shown || source->modality() != u"CT" || shown->modality() != u"CT") return;
    MetalReduction& sourceState = source->metalReduction();
    MetalReduction& shownState = shown->metalReduction();
    shownState.update(sourceState.enabled(), sourceState.strength(), shown, settings);

    // Each side holds the other weakly; an update that changes nothing
    // announces nothing, so the exchange stops after one round.
    const std::weak_ptr<Volume> weakSource = source;
    const std::weak_ptr<Volume> weakShown = shown;
    marLinks.emplace_back(QObject::connect(&sourceState, &MetalReduction::selectionChanged, this,
                                           [weakShown, settings = settings](bool enabled, MARStrength strength) {
                                               mirrorMARSelection(enabled, strength, weakShown, settings);
                                           }));
    marLinks.emplace_back(QObject::connect(&shownState, &MetalReduction::selectionChanged, this,
                                           [weakSource, settings = settings](bool enabled, MARStrength strength) {
                                               mirrorMARSelection(enabled, strength, weakSource, settings);
                                           }));
}

void Workspace::mirrorMARSelection(bool enabled, MARStrength strength, const std::weak_ptr<Volume>& other,
                                   const SettingsSource& settings)
{
    if (const VolumePtr volume = other.lock()) volume->metalReduction().update(enabled, strength, volume, settings);
}

// ---- The VRT source and the selected measurement ---------------------------

Workspace::VolumePtr Workspace::vrtSourceVolume() const
{
    const Workspace& active = activeSlotWorkspace();
    if (active.isPlanar() || active.referenceSeries()) return nullptr;
    if (const VolumePtr& shown = active.anatomy();
        shown && (shown->modality() == u"CT" || shown->modality() == u"MR") && shown->size().z > 1) {
        // A lesion segmented on the shown volume keeps it, so that the mask
        // fits what is rendered.
        const std::optional<ImageMeasurement> selected = active.selectedMeasurement();
        if (selected && selected->segmentation && selected->segmentation->source == shown) return shown;
        return preferredCT(shown, true);
    }
    if (const VolumePtr& emission = active.nuclear()) {
        for (const VolumePtr& candidate : volumes())
            if (candidate && candidate->modality() == u"CT" && emission->fusionOverlapCenter(*candidate))
                return preferredCT(candidate, true);
    }
    return nullptr;
}

std::optional<ImageMeasurement> Workspace::selectedMeasurement() const
{
    std::optional<ImageMeasurement> taken;
    if (measurementDrag()) {
        taken = measurementDrag()->mark;
    } else if (!selectedIDs().empty()) {
        const QString& last = selectedIDs().back();
        const auto& marks = measurements();
        const auto found = std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == last; });
        if (found != marks.end()) taken = *found;
    }
    if (taken && nuclear()) return readings(*taken, nuclear());
    return taken;
}

// ---- The shared cursor ----------------------------------------------------

void Workspace::sliceLocationDidSet(const Float3&)
{
    if (!synchronized() || quietSliceLocation_) return;
    VolumePtr volume = this->volume(focusedPane());
    if (!volume) volume = primaryVolume();
    if (volume) shareCursor(sliceLocation(), *volume);
}

void Workspace::shareCursor(Float3 point, const Volume& volume)
{
    Workspace& owner = root();
    PatientCursor cursor{point, frameKey(volume)};
    if (owner.sharedCursor() == cursor) return;
    owner.sharedCursor.set(std::move(cursor));
    // The visible slots draw the cursor from their owner: tell them.
    const auto& slotMap = owner.assignedPanes();
    for (int index : owner.visibleSlots())
        if (const auto slot = slotMap.find(index); slot != slotMap.end() && slot->second) slot->second->announceChange();
}

bool Workspace::cursorFromOtherFrame(Pane pane) const
{
    if (isPlanar() || (primaryOwner && primaryOwner->comparing())) return false;
    const auto& cursor = root().sharedCursor();
    const VolumePtr shown = volume(pane);
    return cursor && shown && frameKey(*shown) != cursor->sourceFrame;
}

Workspace::NavigationSnapshot Workspace::navigationSnapshot(Pane pane)
{
    Workspace& owner = root();
    NavigationSnapshot snapshot;
    snapshot.owner = &owner;
    snapshot.cursor = owner.sharedCursor();
    snapshot.positions.push_back({&owner, owner.sliceLocation(), owner.paneLocations()});
    for (const auto& [index, slot] : owner.assignedPanes())
        if (slot) snapshot.positions.push_back({slot.get(), slot->sliceLocation(), slot->paneLocations()});
    snapshot.source = this;
    snapshot.pane = pane;
    snapshot.wasPlaying = isPlaying(pane);
    return snapshot;
}

void Workspace::NavigationSnapshot::restore() const
{
    if (owner) owner->sharedCursor.set(cursor);
    for (const Position& position : positions) {
        Workspace* workspace = position.workspace;
        if (!workspace) continue;
        // Unchanged positions are not written, so nothing redraws for them;
        // a NaN coordinate counts as changed.
        if (!(workspace->sliceLocation() == position.sliceLocation)) workspace->sliceLocation.set(position.sliceLocation);
        if (workspace->paneLocations() != position.paneLocations) workspace->paneLocations.set(position.paneLocations);
    }
    if (source && source->isProjection(pane)) source->setPlaying(wasPlaying, pane);
}

// The pane view keeps the action only until the click is known to be single
// or double; the snapshot holds the workspaces weakly so that the action
// never keeps a closed window's model alive.
std::function<void()> Workspace::cursorRestoreAction(Pane pane)
{
    return [snapshot = navigationSnapshot(pane)] { snapshot.restore(); };
}

}  // namespace cardenor
