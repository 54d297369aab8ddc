// The marks part of a workspace: its construction, the observers of its
// drag and group previews, and the small queries every measurement
// operation uses: the selected mark, the volume of a mark or of a
// segmentation mode, the line input; with the segmentation tool's choice
// of pane and mode, the end of a drag, the annotation note, the loading of
// saved marks and the per-study reset.

#include "workspace/WorkspaceMarks.h"

#include <algorithm>
#include <set>

#include "database/StudyAnnotations.h"
#include "measure/PatientNotes.h"
#include "platform/RegionPasteboard.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceTasks.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

WorkspaceMarks::WorkspaceMarks(Workspace& workspace)
    : WorkspacePart(workspace), patientNotes(makePatientNotes()), regionPasteboard(RegionPasteboard::system())
{
}

WorkspaceMarks::~WorkspaceMarks() = default;

// A running drag wins over the selection. Otherwise the last id of `selectedIDs` decides, so with
// ids a and b selected the result is b. The result is a copy, and changing it changes no stored
// mark.
std::optional<ImageMeasurement> WorkspaceMarks::selectedMeasurement() const
{
    std::optional<ImageMeasurement> taken;
    if (measurementDrag()) {
        taken = measurementDrag()->mark;
    } else if (!selectedIDs().empty()) {
        const QString& last = selectedIDs().back();
        const auto& marks = measurements();
        const auto found =
            std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == last; });
        // A selected id without a mark in `measurements` yields none instead of an error.
        if (found != marks.end()) taken = *found;
    }
    // On a dynamic planar frame the stored statistics may belong to another frame, so the mark is
    // read again on the emission volume shown.
    if (taken && workspace_.nuclear()) return readings(*taken, workspace_.nuclear());
    return taken;
}

void WorkspaceMarks::endMeasurementDrag()
{
    if (!measurementDrag()) return;
    // A copy, because the drag is cleared below while its mark id is still needed afterwards.
    const MeasurementDrag drag = *measurementDrag();
    if (!drag.groupIDs.empty()) {
        // A group move can span several slots, so the previews are cleared from the owner
        // downwards, whichever slot the drag ended in.
        Workspace& owner = workspace_.annotationOwner ? *workspace_.annotationOwner : workspace_;
        std::vector<Workspace*> group{&owner};
        for (const auto& [index, slot] : owner.assignedPanes())
            if (slot) group.push_back(slot.get());
        for (Workspace* workspace : group) {
            // Skipping empty previews spares that workspace a needless announcement.
            if (workspace->marks().groupPreviews().empty()) continue;
            for (const auto& [id, preview] : workspace->marks().groupPreviews()) {
                // A task left running would deliver its reading of the preview to the committed
                // mark once the preview is gone. Only `statisticsTasks` loses entries here, so the
                // loop over the previews stays valid.
                if (const auto task = workspace->marks().statisticsTasks.find(id);
                    task != workspace->marks().statisticsTasks.end()) {
                    task->second.cancel();
                    workspace->marks().statisticsTasks.erase(task);
                }
            }
            // Its observer drops the live maxima of the marks no longer previewed.
            workspace->marks().groupPreviews.set({});
        }
    }
    // The same holds for the dragged mark: its live task must end before the drag does.
    if (const auto task = statisticsTasks.find(drag.mark.id); task != statisticsTasks.end()) {
        task->second.cancel();
        statisticsTasks.erase(task);
    }
    // Cleared before the new request, since a result goes to the drag as long as there is one.
    measurementDrag.set(std::nullopt);
    for (const ImageMeasurement& mark : measurements())
        if (mark.id == drag.mark.id) {
            // A final request (`live` is false), so it starts at once and includes what drag steps
            // skip. A new mark that was never committed is not in the list and gets no request.
            refreshStatistics(mark, false);
            break;
        }
}

void WorkspaceMarks::commitAnnotationDraft(const QString& note)
{
    if (!annotationDraft()) return;
    // The commit works on a copy, so the draft stays published unchanged until the mark is stored.
    ImageMeasurement mark = *annotationDraft();
    mark.note = note;
    commitMeasurement(std::move(mark));
    annotationDraft.set(std::nullopt);
}

void WorkspaceMarks::loadSavedMeasurements(const std::optional<std::set<QString>>& only,
                                           const std::set<QString>& excluding)
{
    StudyAnnotations& store = patientNotes->annotationFiles();
    // Without a database folder the marks stay exactly as they are, neither reordered nor
    // announced.
    if (!store.hasDatabaseFolder()) return;
    // The ids shown before loading, which later tell the spheres just read from those already
    // there.
    std::set<QString> before;
    for (const ImageMeasurement& mark : measurements()) before.insert(mark.id);
    for (const VolumePtr& volume : {workspace_.anatomy(), workspace_.nuclear()})
        if (volume)
            store.loadStudy(volume, *patientNotes, only, excluding,
                            [this, volume](const SavedAnnotation& saved) { restoreAnnotation(saved, volume); });
    // Both volumes append to one list, so it is ordered only after both are read. This relies on
    // the restore callbacks having run by the time `loadStudy` returns.
    std::vector<ImageMeasurement> marks = measurements();
    std::stable_sort(marks.begin(), marks.end(), measurementOrder);
    replaceMeasurements(std::move(marks));
    // The threshold control shows what the spheres just read count at.
    const bool spheresRead = std::any_of(measurements().begin(), measurements().end(), [&](const ImageMeasurement& m) {
        // Only newly read spheres without a CT source count. If a was shown and a and b are there
        // now, only b can trigger the change; reloading a alone leaves the threshold in force.
        return m.countsAtThreshold() && !m.ctSourceID && !before.contains(m.id);
    });
    // `keptThreshold` looks at all spheres of the emission volume, not just the new ones: with
    // spheres keeping 2.5, 4 and 4, the control takes 4.
    if (const std::optional<float> kept = keptThreshold(); spheresRead && kept)
        workspace_.windowing().adoptThreshold(*kept);
}

void WorkspaceMarks::resetMeasurementState()
{
    planarReadings.clear();
    patientNotes->selectedReference.set(std::nullopt);

    // Workers are stopped before their queues are emptied and before the marks go, so that none
    // goes on working for a mark that has been dropped.
    cancelTasks(adjustmentWorkers);
    pendingOutlines.clear();
    requestedAdjustments.set({});
    adjustmentErrors.set({});
    cancelTasks(segmentationJobs);
    segmentationStatus.set(QString());
    cancelTasks(statisticsTasks);

    // The inspector belongs to the owner and may show a mark of another slot, so it closes only
    // for a mark of this workspace. This must precede `replaceMeasurements({})`, after which the
    // id could no longer be found here.
    Workspace& owner = workspace_.annotationOwnerOrSelf();
    if (const auto& inspected = owner.marks().inspectedID(); inspected) {
        const auto& marks = measurements();
        if (std::any_of(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == *inspected; }))
            owner.marks().inspectedID.set(std::nullopt);
    }
    collapsedMIPCallouts.set({});
    mipCalloutAnchors.set({});
    annotationDraft.set(std::nullopt);
    replaceMeasurements({});
    groupPreviews.set({});
    measurementDrag.set(std::nullopt);
    selectedIDs.set({});
    nextMeasurementNumber = 1;
}

SegmentationMode WorkspaceMarks::activeSegmentationMode() const
{
    // Slot workspaces follow the settings of their primary owner; their own mode counts only when
    // they have none.
    return (workspace_.primaryOwner ? workspace_.primaryOwner->marks() : *this).segmentationSettings().mode;
}

void WorkspaceMarks::selectSegmentationTool()
{
    // From a projection to the first visible slice pane that segments the
    // projected volume.
    Workspace& shown = workspace_.activeSlotWorkspace();
    if (shown.isProjection(shown.focusedPane())) {
        const VolumePtr projected = shown.volume(shown.focusedPane());
        // Slots are tried in layout order and the first match takes the focus. Without a match the
        // focus stays on the projection.
        for (int slot : workspace_.layout().visibleSlots()) {
            Workspace* candidate = &workspace_;
            Pane pane = Pane::axial;
            if (const std::shared_ptr<Workspace> child = workspace_.slotWorkspace(slot);
                child && child.get() != &workspace_) {
                // A slot with its own workspace is judged by the pane focused there; any other
                // slot stands for the window's layout pane of the same index.
                candidate = child.get();
                pane = child->focusedPane();
            } else {
                const std::span<const Pane> panes = workspace_.layout().layoutPanes();
                // A slot beyond the layout has no pane: with three panes, slot 3 is skipped.
                if (slot < 0 || std::size_t(slot) >= panes.size()) continue;
                pane = panes[std::size_t(slot)];
            }
            // The test for a null `projected` matters for the comparison below, where a pane with
            // nothing to segment also returns null and would otherwise match.
            if (!projected || candidate->isVRT() || candidate->isProjection(pane) || candidate->referenceSeries())
                continue;
            const SegmentationMode mode = projected->isEmission() ? SegmentationMode::uptake : SegmentationMode::lesion;
            // Compares the volume objects themselves, so a different reconstruction of the same
            // series is no match. A projected MR finds no pane, since the lesion mode accepts only
            // CT.
            if (candidate->marks().segmentationVolume(mode, pane) == projected) {
                candidate->focus(pane);
                break;
            }
        }
    }

    // A mode that does not suit the focused slice pane becomes one that does.
    const Workspace& active = workspace_.activeSlotWorkspace();
    // Read after the search, which may have moved the focus.
    const Pane focused = active.focusedPane();
    if (!active.isProjection(focused) && !active.marks().segmentationVolume(segmentationSettings().mode, focused)) {
        // Uptake is tried first; lesion is the fallback without a test of its own, so the mode set
        // here may still have no volume in this pane.
        const SegmentationMode mode = active.marks().segmentationVolume(SegmentationMode::uptake, focused)
                                          ? SegmentationMode::uptake
                                          : SegmentationMode::lesion;
        segmentationSettings.modify([&](SegmentationSettings& settings) { settings.mode = mode; });
    }
    workspace_.tools().tool.set(DrawTool::segment);
}

// The last selected id must name a mark that measures the emission volume shown. A segmentation
// qualifies by its source volume, any other mark by having a region; a mark with a CT source never
// does.
std::optional<PatientNotes::Selection> WorkspaceMarks::functionalSelection(const Workspace& workspace)
{
    const auto& selected = workspace.marks().selectedIDs();
    const VolumePtr& emission = workspace.nuclear();
    if (selected.empty() || !emission) return std::nullopt;
    const auto& marks = workspace.marks().measurements();
    const auto mark =
        std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == selected.back(); });
    if (mark == marks.end() || mark->ctSourceID) return std::nullopt;
    const bool measuresEmission =
        mark->segmentation ? mark->segmentation->source == emission : mark->region().has_value();
    if (!measuresEmission) return std::nullopt;
    // The cast only serves the selection's non-const pointer; nothing in the workspace is changed
    // here.
    return PatientNotes::Selection{const_cast<Workspace*>(&workspace), mark->id, emission->id()};
}

// Goes from the most specific record to the least: the segmentation's source, the target volume, a
// stored id, then the pane the mark was drawn in.
WorkspaceMarks::VolumePtr WorkspaceMarks::sourceVolume(const ImageMeasurement& mark) const
{
    if (mark.segmentation) return mark.segmentation->source;
    if (mark.targetVolume) return mark.targetVolume;
    // The first id that is set decides; a volume no longer shown has none.
    const std::optional<QString>& id = mark.ctSourceID         ? mark.ctSourceID
                                       : mark.emissionSourceID ? mark.emissionSourceID
                                                               : mark.drawingVolumeID;
    if (id) {
        for (const VolumePtr& candidate : {workspace_.anatomy(), workspace_.nuclear()})
            if (candidate && candidate->id() == *id) return candidate;
        // No fallback to the pane: a mark whose CT id is not shown returns none even if its
        // drawing volume is, so its files are not looked for under another series.
        return nullptr;
    }
    if (VolumePtr shown = workspace_.volume(mark.sourcePane)) return shown;
    return workspace_.primaryVolume();
}

WorkspaceMarks::VolumePtr WorkspaceMarks::segmentationVolume(SegmentationMode mode, Pane pane) const
{
    if (workspace_.isProjection(pane) || workspace_.referenceSeries()) return nullptr;
    const Pane shown = workspace_.role(pane);
    switch (mode) {
    case SegmentationMode::contour:
        // Contours prefer the anatomy outside the emission pane and use the emission volume when
        // there is no anatomy, so the result can still be null.
        return shown != Pane::emission && workspace_.anatomy() ? workspace_.anatomy() : workspace_.nuclear();
    case SegmentationMode::uptake:
        // Only a pane in the anatomy role refuses uptake; every other slice pane works on the
        // emission volume.
        return shown == Pane::anatomy ? nullptr : workspace_.nuclear();
    case SegmentationMode::lesion:
    case SegmentationMode::node:
    case SegmentationMode::lung:
        // An MR anatomy never serves the CT modes.
        if (shown == Pane::emission || !workspace_.anatomy() || workspace_.anatomy()->modality() != u"CT")
            return nullptr;
        return workspace_.anatomy();
    }
    return nullptr;
}

void WorkspaceMarks::claimLineInput(QObject* paneView)
{
    // One claim serves the whole owner group, and a later claim replaces an earlier one.
    workspace_.annotationOwnerOrSelf().marks().ctLineInput = paneView;
}

void WorkspaceMarks::releaseLineInput(QObject* paneView)
{
    QPointer<QObject>& claim = workspace_.annotationOwnerOrSelf().marks().ctLineInput;
    // If view A claims, then view B, a late release by A leaves B's claim in place.
    if (claim && claim.data() == paneView) claim = nullptr;
}

bool WorkspaceMarks::hasCTLineInput() const
{
    // The claim is a `QPointer`, so it also ends when the claiming view is destroyed.
    return !workspace_.annotationOwnerOrSelf().marks().ctLineInput.isNull();
}

// A mark no longer dragged shows no live maximum.
void WorkspaceMarks::measurementDragDidSet(const std::optional<MeasurementDrag>& previous)
{
    if (!previous) return;
    const QString& id = previous->mark.id;
    // The property already holds its new value here, so a further step of the same drag keeps its
    // maximum.
    if (measurementDrag() && measurementDrag()->mark.id == id) return;
    // Checked first, because `modify` would announce a change even with nothing to erase.
    if (patientNotes->liveMaxima().contains(id))
        patientNotes->liveMaxima.modify([&](auto& maxima) { maxima.erase(id); });
}

// Nor does a mark no longer previewed in a group move.
void WorkspaceMarks::groupPreviewsDidSet(const std::map<QString, ImageMeasurement>& previous)
{
    // The ids are collected first so that the notes change once for the whole group, not once per
    // mark.
    std::vector<QString> gone;
    for (const auto& [id, mark] : previous)
        if (!groupPreviews().contains(id) && patientNotes->liveMaxima().contains(id)) gone.push_back(id);
    if (gone.empty()) return;
    patientNotes->liveMaxima.modify([&](auto& maxima) {
        for (const QString& id : gone) maxima.erase(id);
    });
}

}  // namespace cardenor
