// Workspace operations that the pane model calls and that later work
// completes: study loading and slots, the measurement tools, the VRT look.
// Each keeps the part of its behaviour the model already relies on; those
// of comparison rows are whole.

#include <algorithm>
#include <cmath>

#include <QStringList>

#include "volume/Volume.h"
#include "workspace/Workspace.h"

namespace cardenor {

bool Workspace::hasCTLineInput() const
{
    const Workspace& owner = annotationOwner ? *annotationOwner : *this;
    return !owner.ctLineInput.isNull();
}

// ---- Study loading and saved sessions -------------------------------------

std::optional<int> Workspace::gridIndex(Pane pane) const
{
    if (primaryOwner) {
        for (const auto& [index, slot] : primaryOwner->assignedPanes())
            if (slot.get() == this) return index;
        return std::nullopt;
    }
    const auto panes = layoutPanes();
    const auto found = std::find(panes.begin(), panes.end(), pane);
    if (found == panes.end()) return std::nullopt;
    return int(found - panes.begin());
}

// Completed by the study loading work: the windows and view state of the
// volume loaded into the slot.
std::shared_ptr<Workspace> Workspace::makeSlot(int index, const VolumePtr& volume)
{
    auto slot = std::make_shared<Workspace>();
    slot->patientNotes = patientNotes;
    slot->annotationOwner = this;
    slot->primaryOwner = this;
    slot->synchronized.set(synchronized());
    slot->tool.set(tool());
    slot->setReferenceLines(referenceLines());
    slot->oblique.set(oblique());

    // Both actions hold the owner weakly and do nothing once it is gone.
    const QPointer<Workspace> owner = this;
    slot->didFocus = [owner, index] {
        if (owner && owner->activeAssignment() != index) owner->activeAssignment.set(index);
    };
    slot->maximizeSlot = [owner, index] {
        if (!owner) return;
        owner->activeAssignment.set(index);
        if (owner->maximizedAssignment() == index || owner->maximizedPane() || owner->singlePane()) {
            owner->singlePane.set(std::nullopt);
            owner->maximizedPane.set(std::nullopt);
            owner->maximizedAssignment.set(std::nullopt);
        } else {
            owner->maximizedAssignment.set(index);
        }
    };
    assignedPanes.modify([&](std::map<int, std::shared_ptr<Workspace>>& slotMap) { slotMap.insert_or_assign(index, slot); });
    if (volume) {
        if (volume->isEmission()) {
            slot->installPair(nullptr, volume, volume->worldCenter());
            slot->focus(Pane::emission);
        } else {
            slot->installPair(volume, nullptr, volume->worldCenter());
        }
    }
    return slot;
}

// Completed by the study loading work: the remembered pair of the study
// and the saved annotations of the volumes chosen.
void Workspace::chooseInitialVolumes()
{
    resetMeasurementState();
    anatomy.set(nullptr);
    nuclear.set(nullptr);
    pairingNotice.set(QString());
    std::vector<VolumePtr> ordered = volumes();
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const VolumePtr& a, const VolumePtr& b) { return volumeOrder(*a, *b); });
    const auto firstAnatomy =
        std::find_if(ordered.begin(), ordered.end(), [](const VolumePtr& v) { return !v->isEmission(); });
    const auto firstEmission =
        std::find_if(ordered.begin(), ordered.end(), [](const VolumePtr& v) { return v->isEmission(); });
    if (firstAnatomy != ordered.end()) installPair(*firstAnatomy, nullptr, (*firstAnatomy)->worldCenter());
    if (firstEmission != ordered.end()) pairVolume(*firstEmission);
}

// Completed by the study loading work: the windows, palettes and fusion
// state of a new pair.
void Workspace::installPair(const VolumePtr& newAnatomy, const VolumePtr& newEmission, Float3 location)
{
    loadVolumes(newAnatomy, newEmission, location);
}

// Completed by the study loading work: the slot workspaces rebuilt for the
// new grid.
void Workspace::applyGridPreset(const PaneGridPreset& chosen)
{
    maximizedAssignment.set(std::nullopt);
    maximizedPane.set(std::nullopt);
    singlePane.set(std::nullopt);
    if (chosen == PaneGridPreset::single()) {
        if (activeAssignment())
            maximizedAssignment.set(activeAssignment());
        else
            maximizedPane.set(focusedPane());
        return;
    }
    endComparison();
    preset.set(chosen);
}

// Completed by the study loading work: the planar viewer's windows and
// the frame's saved marks.
void Workspace::showPlanarSeries(const ReferenceSeries& series, int frame)
{
    const int index = frame >= 0 && std::size_t(frame) < series.frames.size() ? frame : 0;
    planarSeries = series;
    referenceFrame.set(index);
    if (series.frames.empty()) return;
    if (const VolumePtr& volume = series.frames[std::size_t(index)].planarVolume) {
        nuclear.set(volume);
        sliceLocation.set(volume->worldCenter());
    }
}

// Completed by the study loading work: the row's anatomy and emission
// chosen in a scratch workspace and its slots filled.
void Workspace::loadComparisonRow(const ScanChoice& choice, int row)
{
    if (row < 0) return;
    rowSources.modify([&](std::vector<QString>& sources) {
        if (sources.size() <= std::size_t(row)) sources.resize(std::size_t(row) + 1);
        sources[std::size_t(row)] = choice.identifier();
    });
    scanOffset.set(std::nullopt);
}

// Completed by the study loading work.
QString Workspace::ScanChoice::label() const
{
    QStringList parts;
    for (const QString& part : {acquisition.title, acquisition.info.dateTimeText()})
        if (!part.isEmpty()) parts.append(part);
    return parts.join(QStringLiteral(" \u00B7 "));
}

std::vector<Workspace::ScanChoice> Workspace::allBrowserSeries() const
{
    std::vector<ScanChoice> choices;
    for (const BrowserStudy& study : browserStudies())
        for (const BrowserAcquisition& acquisition : study.acquisitions)
            if (!acquisition.volumes.empty() || !acquisition.references.empty()) choices.push_back({study, acquisition});
    return choices;
}

// Completed by the study loading work: the emission display settings of
// the new volume.
void Workspace::setEmissionVolume(const VolumePtr& volume)
{
    if (nuclear() == volume) return;
    endMeasurementDrag();
    nuclear.set(volume);
    loadSavedAnnotations();
}

// Completed by the study loading work: the saved marks of the anatomy and
// emission volumes read from the patient notes' annotation store, replacing
// the measurements.
void Workspace::loadSavedAnnotations() {}

Float3 Workspace::cursorPoint(Pane pane) const
{
    const auto& cursor = root().sharedCursor();
    if (!isPlanar() && !(primaryOwner && primaryOwner->comparing()) && cursor) return cursor->point;
    return location(pane);
}

// Completed by the study loading work: the windows, emission settings and
// saved annotations set up for volumes new to the slot. Here: the volumes,
// the fusion switches they invalidate, the place and the per-pane view.
void Workspace::loadVolumes(const VolumePtr& newAnatomy, const VolumePtr& newEmission, Float3 location)
{
    if (newAnatomy != anatomy() || newEmission != nuclear()) {
        addedFusion.set({});
        clearedFusion.set({});
        if (newAnatomy != anatomy()) anatomy.set(newAnatomy);
        if (newEmission != nuclear()) nuclear.set(newEmission);
        loadSavedAnnotations();
    }
    sliceLocation.set(location);
    annotationDraft.set(std::nullopt);
    paneLocations.set({});
    unlinkedRotationOffsets.set({});
    cinePane.set(std::nullopt);
    yaw.set(0);
    tilt.set(0);
    dragRotation.set(Quaternion::identity());
    paneRoll.set({});   // an export preview's plan follows
    paneFlips.set({});  // likewise
}

void Workspace::endComparison()
{
    if (comparing()) {
        assignedPanes.set({});
        activeAssignment.set(std::nullopt);
    }
    comparing.set(false);
    scanOffset.set(std::nullopt);
    markedPanes.set({});
    linkedSelection.set({});
}

bool Workspace::canSyncComparisonRows() const
{
    if (!comparing()) return false;
    const auto& slotMap = assignedPanes();
    const auto first = slotMap.find(0);
    const auto second = slotMap.find(panesPerComparisonRow());
    if (first == slotMap.end() || second == slotMap.end() || !first->second || !second->second) return false;
    const Workspace& a = *first->second;
    const Workspace& b = *second->second;
    if (a.referenceSeries() || b.referenceSeries() || a.isPlanar() || b.isPlanar()) return false;
    const VolumePtr va = a.primaryVolume();
    const VolumePtr vb = b.primaryVolume();
    if (!va || !vb || va == vb) return false;
    const auto& sources = rowSources();
    return sources.size() >= 2 && sources[0] != sources[1] && !sources[0].isEmpty() && !sources[1].isEmpty();
}

// Aligns the prior row to the current one (by landmark, by the shared
// patient z, or by the relative scan coverage), then shows the target's
// view again so that it reaches both rows.
void Workspace::alignScans(Workspace& target, bool matchingLandmark)
{
    if (!canSyncComparisonRows()) return;
    const int perRow = panesPerComparisonRow();
    const std::shared_ptr<Workspace> current = assignedPanes().at(0);
    const std::shared_ptr<Workspace> prior = assignedPanes().at(perRow);
    const VolumePtr va = current->primaryVolume();
    const VolumePtr vb = prior->primaryVolume();

    scanScale = 1;
    if (matchingLandmark) {
        scanAlignment.set(QStringLiteral("Matched landmark"));
        scanOffset.set(prior->location(prior->focusedPane()).z - current->location(current->focusedPane()).z);
    } else if (vb->sharesFrameOfReference(*va)) {
        scanAlignment.set(QStringLiteral("DICOM patient Z"));
        scanOffset.set(0.0f);
    } else {
        scanAlignment.set(QStringLiteral("Relative scan coverage"));
        const auto [lowA, highA] = va->worldBounds();
        const auto [lowB, highB] = vb->worldBounds();
        scanScale = std::max(highB.z - lowB.z, 0.001f) / std::max(highA.z - lowA.z, 0.001f);
        scanOffset.set(lowB.z - scanScale * lowA.z);
    }

    Workspace& w = &target == this ? *current : target;
    const Pane pane = w.focusedPane();
    const PaneIntensity setting = w.intensity(pane);
    w.setCursor(w.location(pane), pane);
    w.reapplyPanAndZoom(pane);
    const AnatomicalWindow& window = setting.anatomicalSetting;
    w.setAnatomicalWindow(window.values.width, window.values.level, window.presetName, pane);
    w.setEmission(setting.emission, pane);
}

// After a layout or synchronisation change the linked panes take the view
// of a reference pane: per comparison row, else the focused pane of the
// active slot, else the first suitable pane of the grid.
void Workspace::alignLinkedViews()
{
    if (isVRT()) {
        reapplyPanAndZoom(focusedPane());
        return;
    }
    if (comparing()) {
        const int perRow = panesPerComparisonRow();
        for (int row = 0; row < 2; ++row) {
            int reference = row * perRow;
            if (const auto active = activeAssignment(); active && *active / perRow == row) reference = *active;
            const auto found = assignedPanes().find(reference);
            if (found == assignedPanes().end() || !found->second) continue;
            const std::shared_ptr<Workspace> slot = found->second;
            const Pane pane = slot->focusedPane();
            if (slot->isVRT() || slot->isProjection(pane))
                slot->reapplyPanAndZoom(pane);
            else
                slot->pushViewToLinkedPanes(pane);
        }
        return;
    }
    const auto suitable = [](const Workspace& w, Pane pane) {
        return !w.isVRT() && !w.isProjection(pane) && !w.referenceSeries() && w.volume(pane);
    };
    Workspace& active = activeSlotWorkspace();
    if (suitable(active, active.focusedPane())) {
        active.pushViewToLinkedPanes(active.focusedPane());
        return;
    }
    for (int position : presetSlots()) {
        const std::optional<GridPane> shown = gridPane(position);
        if (!shown || !suitable(*shown->workspace, shown->pane)) continue;
        shown->workspace->pushViewToLinkedPanes(shown->pane);
        return;
    }
}

// ---- Measurement tools -----------------------------------------------------

std::optional<ImageMeasurement> Workspace::selectedMeasurement() const
{
    if (measurementDrag()) return measurementDrag()->mark;
    const auto& marks = measurements();
    for (auto id = selectedIDs().rbegin(); id != selectedIDs().rend(); ++id) {
        const auto found = std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == *id; });
        if (found != marks.end()) return *found;
    }
    return std::nullopt;
}

// Completed by the workspace tools work: the inspector and the shared
// selection of the patient notes.
void Workspace::selectMeasurement(const std::optional<QString>& id, bool toggle)
{
    if (!id) {
        selectedIDs.set({});
        return;
    }
    std::vector<QString> selection = toggle ? selectedIDs() : std::vector<QString>{};
    if (const auto found = std::find(selection.begin(), selection.end(), *id); found != selection.end())
        selection.erase(found);
    else
        selection.push_back(*id);
    selectedIDs.set(std::move(selection));
}

// Completed by the workspace tools work: label numbering, saving the mark
// and reconciling the patient notes.
void Workspace::storeMeasurement(ImageMeasurement mark)
{
    std::vector<ImageMeasurement> marks = measurements();
    const auto found = std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == mark.id; });
    if (found != marks.end()) {
        *found = std::move(mark);
    } else {
        mark.number = nextMeasurementNumber++;
        marks.push_back(std::move(mark));
    }
    replaceMeasurements(std::move(marks));
}

// Completed by the workspace tools work: the patient notes reconcile their
// entries with the new list.
void Workspace::replaceMeasurements(std::vector<ImageMeasurement> marks)
{
    measurements.set(std::move(marks));
}

std::vector<ImageMeasurement> Workspace::displayedMeasurements() const
{
    std::vector<ImageMeasurement> marks = measurements();
    for (ImageMeasurement& mark : marks) {
        if (const auto preview = groupPreviews().find(mark.id); preview != groupPreviews().end()) mark = preview->second;
        if (measurementDrag() && measurementDrag()->mark.id == mark.id) mark = measurementDrag()->mark;
    }
    return marks;
}

// Completed by the workspace tools work: the debounced statistics task
// itself, which reads the current threshold.
void Workspace::restartStatistics(const ImageMeasurement& mark)
{
    if (const auto task = statisticsTasks.find(mark.id); task != statisticsTasks.end()) task->second.cancel();
    statisticsTasks.insert_or_assign(mark.id, CancellationToken());
}

// Completed by the workspace tools work: planar frames, the linked panes
// and the slice lookup of uneven stacks. Moves the pane's location by
// `delta` slices along the normal, kept between the first and the last
// slice of the volume.
void Workspace::pointerStep(Pane pane, const VolumePtr& given, float delta, Float3 normal)
{
    if (measurementDrag() || annotationDraft() || isPlanar() || hasCTLineInput()) return;
    const VolumePtr volume = given ? given : this->volume(pane);
    if (!volume) return;

    // The depth of one voxel along the normal, and the depths of the outer
    // voxel centres.
    const float step = 1 / length((volume->inverseAxes() * normal) / volume->spacing());
    const Float3 last = volume->lastVoxelIndex();
    float low = INFINITY;
    float high = -INFINITY;
    for (int corner = 0; corner < 8; ++corner) {
        const Float3 index{corner & 1 ? last.x : 0, corner & 2 ? last.y : 0, corner & 4 ? last.z : 0};
        const float depth = dot(normal, volume->worldPoint(index));
        low = std::min(low, depth);
        high = std::max(high, depth);
    }
    const Float3 from = location(pane);
    const float depth = dot(normal, from);
    const float target = std::clamp(depth + delta * step, low, high);
    const Float3 to = from + normal * (target - depth);
    if (synchronized())
        sliceLocation.set(to);
    else
        paneLocations.modify([&](PaneMap<Float3>& locations) { locations[pane] = to; });
}

// ---- VRT looks -------------------------------------------------------------

// Completed by the VRT look work: the tissue's window applied to the look
// (the VRT window mapping).
void Workspace::tissueDidChange(Tissue previous)
{
    if (!isVRT() || previous == tissue()) return;
    vrtLook.modify([](VRTLook& look) {
        look.colorCurve.reset();
        look.filterID.reset();
        look.curve.reset();
    });
}

}  // namespace cardenor
