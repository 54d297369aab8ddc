// The pointer tool of a workspace and its hand-down to the grid slots, the
// segmentation tool's choice of pane and mode, and the small owner queries
// every measurement operation uses: the annotation owner, the slot family,
// the volume of a mark or of a segmentation mode, and the line input.

#include <algorithm>

#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceTasks.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {

// ---- The tool ----------------------------------------------------------------

void Workspace::toolDidChange(DrawTool previous)
{
    if (previous != tool()) {
        endMeasurementDrag();
        if (isVRT() && vrt().sculpting()) vrt().setSculpting(false);
    }
    // Also for an unchanged tool: the slots always carry their owner's, and
    // their own observers do their own clean-up.
    std::vector<std::shared_ptr<Workspace>> children;
    for (const auto& [index, slot] : assignedPanes())
        if (slot && slot.get() != this) children.push_back(slot);
    for (const auto& slot : children) slot->tool.set(tool());
}

void Workspace::resetToCursorTool()
{
    std::vector<std::shared_ptr<Workspace>> children;
    for (const auto& [index, slot] : assignedPanes())
        if (slot && slot.get() != this) children.push_back(slot);
    for (const auto& slot : children) slot->resetToCursorTool();
    cancelTasks(segmentationJobs);
    segmentationStatus.set(QString());
    ++toolCancellation;
    tool.set(DrawTool::cursor);
}

void Workspace::cancelTool()
{
    Workspace& active = activeSlotWorkspace();
    if (active.measurementDrag()) {
        // The tool and the selection stay; only the gesture is abandoned.
        ++active.toolCancellation;
        active.endMeasurementDrag();
        return;
    }
    active.selectMeasurement(std::nullopt);
    resetToCursorTool();
}

SegmentationMode Workspace::activeSegmentationMode() const
{
    return (primaryOwner ? *primaryOwner : *this).segmentationSettings().mode;
}

void Workspace::selectSegmentationTool()
{
    // From a projection to the first visible slice pane that segments the
    // projected volume.
    Workspace& shown = activeSlotWorkspace();
    if (shown.isProjection(shown.focusedPane())) {
        const VolumePtr projected = shown.volume(shown.focusedPane());
        for (int slot : visibleSlots()) {
            Workspace* candidate = this;
            Pane pane = Pane::axial;
            if (const std::shared_ptr<Workspace> child = slotWorkspace(slot); child && child.get() != this) {
                candidate = child.get();
                pane = child->focusedPane();
            } else {
                const std::span<const Pane> panes = layoutPanes();
                if (slot < 0 || std::size_t(slot) >= panes.size()) continue;
                pane = panes[std::size_t(slot)];
            }
            if (!projected || candidate->isVRT() || candidate->isProjection(pane) || candidate->referenceSeries())
                continue;
            const SegmentationMode mode = projected->isEmission() ? SegmentationMode::uptake : SegmentationMode::lesion;
            if (candidate->segmentationVolume(mode, pane) == projected) {
                candidate->focus(pane);
                break;
            }
        }
    }

    // A mode that does not suit the focused slice pane becomes one that does.
    const Workspace& active = activeSlotWorkspace();
    const Pane focused = active.focusedPane();
    if (!active.isProjection(focused) && !active.segmentationVolume(segmentationSettings().mode, focused)) {
        const SegmentationMode mode = active.segmentationVolume(SegmentationMode::uptake, focused)
                                          ? SegmentationMode::uptake
                                          : SegmentationMode::lesion;
        segmentationSettings.modify([&](SegmentationSettings& settings) { settings.mode = mode; });
    }
    tool.set(DrawTool::segment);
}

// ---- Owners and volumes --------------------------------------------------------

Workspace& Workspace::annotationOwnerOrSelf()
{
    return annotationOwner ? *annotationOwner : *this;
}

const Workspace& Workspace::annotationOwnerOrSelf() const
{
    return annotationOwner ? *annotationOwner : *this;
}

std::vector<Workspace*> Workspace::slotFamily()
{
    std::vector<Workspace*> family{this};
    for (const auto& [index, slot] : assignedPanes())
        if (slot) family.push_back(slot.get());
    return family;
}

std::optional<PatientNotes::Selection> Workspace::functionalSelection(const Workspace& workspace)
{
    const auto& selected = workspace.selectedIDs();
    const VolumePtr& emission = workspace.nuclear();
    if (selected.empty() || !emission) return std::nullopt;
    const auto& marks = workspace.measurements();
    const auto mark = std::find_if(marks.begin(), marks.end(),
                                   [&](const ImageMeasurement& m) { return m.id == selected.back(); });
    if (mark == marks.end() || mark->ctSourceID) return std::nullopt;
    const bool measuresEmission = mark->segmentation ? mark->segmentation->source == emission : mark->region().has_value();
    if (!measuresEmission) return std::nullopt;
    return PatientNotes::Selection{const_cast<Workspace*>(&workspace), mark->id, emission->id()};
}

Workspace::VolumePtr Workspace::sourceVolume(const ImageMeasurement& mark) const
{
    if (mark.segmentation) return mark.segmentation->source;
    if (mark.targetVolume) return mark.targetVolume;
    // The first id that is set decides; a volume no longer shown has none.
    const std::optional<QString>& id = mark.ctSourceID         ? mark.ctSourceID
                                       : mark.emissionSourceID ? mark.emissionSourceID
                                                               : mark.drawingVolumeID;
    if (id) {
        for (const VolumePtr& candidate : {anatomy(), nuclear()})
            if (candidate && candidate->id() == *id) return candidate;
        return nullptr;
    }
    if (VolumePtr shown = volume(mark.sourcePane)) return shown;
    return primaryVolume();
}

Workspace::VolumePtr Workspace::segmentationVolume(SegmentationMode mode, Pane pane) const
{
    if (isProjection(pane) || referenceSeries()) return nullptr;
    const Pane shown = role(pane);
    switch (mode) {
    case SegmentationMode::contour:
        return shown != Pane::emission && anatomy() ? anatomy() : nuclear();
    case SegmentationMode::uptake:
        return shown == Pane::anatomy ? nullptr : nuclear();
    case SegmentationMode::lesion:
    case SegmentationMode::node:
    case SegmentationMode::lung:
        // An MR anatomy never serves the CT modes.
        if (shown == Pane::emission || !anatomy() || anatomy()->modality() != u"CT") return nullptr;
        return anatomy();
    }
    return nullptr;
}

// ---- The line input ------------------------------------------------------------

void Workspace::claimLineInput(QObject* paneView)
{
    annotationOwnerOrSelf().ctLineInput = paneView;
}

void Workspace::releaseLineInput(QObject* paneView)
{
    QPointer<QObject>& claim = annotationOwnerOrSelf().ctLineInput;
    if (claim && claim.data() == paneView) claim = nullptr;
}

bool Workspace::hasCTLineInput() const
{
    return !annotationOwnerOrSelf().ctLineInput.isNull();
}

}  // namespace cardenor
