// Revealing a measurement from the inspector's list: select it and bring it
// into view in the workspace that owns it, on the pane that suits it best,
// turned back to the plane it was drawn in.

#include <algorithm>

#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

// Whether the focused pane already shows the mark as it was measured.
bool suits(const Workspace& w, const ImageMeasurement& mark, Pane focused)
{
    if (mark.segmentation)
        return w.marks().segmentationVolume(mark.segmentation->settings.mode, focused) == mark.segmentation->source;
    if (!isStatisticsTool(mark.tool) || w.isProjection(focused)) return false;
    const Pane role = w.role(focused);
    const auto idOf = [](const std::shared_ptr<Volume>& volume) {
        return volume ? std::optional(volume->id()) : std::nullopt;
    };
    if (!mark.ctSourceID) return role != Pane::anatomy && mark.emissionSourceID == idOf(w.nuclear());
    return role != Pane::emission && mark.ctSourceID == idOf(w.anatomy());
}

}  // namespace

void WorkspaceMarks::revealMeasurement(const std::optional<QString>& id, bool toggle)
{
    if (!id) {
        workspace_.activeSlotWorkspace().marks().selectMeasurement(std::nullopt);
        return;
    }

    // The owner: this workspace first, then its slots by index.
    Workspace* owner = nullptr;
    std::shared_ptr<Workspace> keptSlot;
    std::optional<int> slot;
    ImageMeasurement mark;
    const auto holds = [&](const Workspace& w) {
        const auto& marks = w.marks().measurements();
        const auto found = std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == *id; });
        if (found == marks.end()) return false;
        mark = *found;
        return true;
    };
    if (holds(workspace_)) {
        owner = &workspace_;
    } else {
        for (const auto& [index, child] : workspace_.assignedPanes())
            if (child && holds(*child)) {
                owner = child.get();
                keptSlot = child;
                slot = index;
                break;
            }
    }
    if (!owner) return;
    Workspace& w = *owner;

    // A mark of another planar frame: that frame first.
    if (const VolumePtr& frame = mark.targetVolume;
        frame && frame->detectorView() && w.nuclear() != frame && w.planarSeries) {
        const auto& frames = w.planarSeries->frames;
        const auto found = std::find_if(frames.begin(), frames.end(),
                                        [&](const ReferenceCapture& capture) { return capture.planarVolume == frame; });
        if (found != frames.end()) w.selectPlanarFrame(int(found - frames.begin()));
    }

    w.marks().selectMeasurement(id, toggle, true);
    const auto& selected = w.marks().selectedIDs();
    if (std::find(selected.begin(), selected.end(), *id) == selected.end()) return;

    const std::vector<int> visible = workspace_.layout().presetSlots();
    const auto isVisible = [&](int index) { return std::find(visible.begin(), visible.end(), index) != visible.end(); };
    const bool enlarged = workspace_.layout().soloPane() || workspace_.maximizedAssignment();
    const std::optional<Float3> pinned = mark.annotationPoint();
    Pane pane = w.focusedPane();
    if (slot) {
        if (!isVisible(*slot) || enlarged) workspace_.maximizedAssignment.set(slot);
    } else {
        std::vector<std::pair<int, Pane>> candidates;
        const std::span<const Pane> panes = workspace_.layout().layoutPanes();
        for (std::size_t j = 0; j < panes.size(); ++j)
            if (panes[j] != Pane::mip && !workspace_.assignedPanes().contains(int(j)))
                candidates.emplace_back(int(j), panes[j]);
        if (pinned)
            std::erase_if(candidates, [&](const std::pair<int, Pane>& candidate) {
                const VolumePtr shown = workspace_.volume(candidate.second);
                return workspace_.isVRT() || workspace_.isProjection(candidate.second) || !shown ||
                       !mark.belongs(*shown);
            });
        const Pane focused = workspace_.focusedPane();
        const Pane wanted = pinned || suits(workspace_, mark, focused) ? focused : mark.sourcePane;
        if (candidates.empty()) return;
        const auto chosen = std::find_if(candidates.begin(), candidates.end(),
                                         [&](const std::pair<int, Pane>& candidate) { return candidate.second == wanted; });
        const std::pair<int, Pane> taken = chosen != candidates.end() ? *chosen : candidates.front();
        pane = taken.second;
        if (!isVisible(taken.first) || enlarged) workspace_.layout().maximizePane(pane);
    }
    w.focus(pane);

    // A pinned annotation: its point in every pane that shows its volume;
    // the pan stays.
    if (pinned) {
        if (const VolumePtr shown = w.volume(pane); shown && mark.belongs(*shown)) {
            w.shareCursor(*pinned, *shown);
            w.navigate(pane, mark, *pinned);
            w.forEachGridPane([&](Workspace& target, Pane gridPane) { target.navigate(gridPane, mark, *pinned); });
        }
        return;
    }

    Float3 point;
    if (mark.segmentation) {
        point = mark.segmentation->seed;
    } else {
        if (!isStatisticsTool(mark.tool)) {
            // The plane it was drawn in comes back.
            if (w.layout().showsClinicalGrid() && w.linking().synchronized())
                w.clinicalPlane.set(mark.sourcePlane);
            else
                w.mprPlanes.modify([&](PaneMap<Pane>& planes) { planes.insert_or_assign(pane, mark.sourcePlane); });
            w.setRotation(mark.sourceRotation, pane);
        }
        const std::optional<Region> region = mark.region();
        point = region ? region->center : mark.a;
    }
    if (w.tabs().isObliqueSession)
        w.setLocation(point, pane);
    else
        w.setCursor(point, pane);

    // The pan that puts the point in the middle of the pane. The pan moves
    // the view along the unflipped axes, so a flipped axis turns the sign.
    const Camera camera = w.camera(pane, {1, 1});
    const Pane key = w.syncedPlane(pane);
    const auto current = w.pan().find(key);
    const Float2 panned = current != w.pan().end() ? current->second : Float2{0, 0};
    const Float3 offset = point - camera.center;
    const Float2 flips = w.flip(pane);
    w.setPan({panned.x + dot(offset, camera.right) * flips.x, panned.y + dot(offset, camera.down) * flips.y}, pane);
}

}  // namespace cardenor
