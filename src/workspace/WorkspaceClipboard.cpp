// Selecting every mark of a pane, and the region clipboard of a window:
// the selected marks copied and pasted into a pane of the same or another
// workspace, onto the volume there that shares their frame of reference,
// at their own place or at a clicked point, turned into the pane's plane.
// The system clipboard only announces the copy: a paste takes the marks
// from the owner's `copiedRegions`, and only while nothing else was copied.

#include <QStringList>

#include <algorithm>
#include <set>

#include "measure/PatientNotes.h"
#include "platform/RegionPasteboard.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"

namespace cardenor {

namespace {

// Stands in for a pane with no entry in `viewportSizes`, so that select-all and paste can still
// ask for a camera.
constexpr Size defaultPaneSize{512, 512};

// The point a copied mark is placed by: its lesion's centre, else its
// region's centre, else a.
Float3 anchorOf(const ImageMeasurement& mark)
{
    // `pasteRegions` spaces a group by this point and `pastedMark` moves and turns each mark about
    // it, so both must use the same order of choice or the copies drift from their targets.
    if (mark.segmentation) return mark.segmentation->center;
    if (const std::optional<Region> region = mark.region()) return region->center;
    return mark.a;
}

Size paneSize(const Workspace& w, Pane pane)
{
    const auto size = w.viewportSizes.find(pane);
    return size != w.viewportSizes.end() ? size->second : defaultPaneSize;
}

// Looks in this workspace's own list only, not in those of its slot family.
bool holds(const Workspace& w, const QString& id)
{
    const auto& marks = w.marks().measurements();
    return std::any_of(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == id; });
}

}  // namespace

// Collects copies of the marks first and only then touches the selection, because
// `updateMeasurement` below can change the lists the marks come from.
void WorkspaceMarks::selectAll(Pane pane)
{
    const Camera view = workspace_.camera(pane, paneSize(workspace_, pane));
    const bool projection = workspace_.isProjection(pane);
    const auto slab = workspace_.slabs().find(pane);
    const float thickness = slab != workspace_.slabs().end() ? slab->second.thickness : 0;
    // Projection panes share the geometry of the MIP pane for the visibility test; any other pane
    // is tested by its role.
    const Pane geometry = projection ? Pane::mip : workspace_.role(pane);

    std::vector<ImageMeasurement> candidates;
    for (const ImageMeasurement& mark : statisticsEntries(pane))
        if (!mark.referenceOrgan && mark.visibleSize(view, geometry, thickness)) candidates.push_back(mark);
    // A projection also takes the notes' emission marks on the nuclear volume, without a
    // visibility test. Some may already be among the candidates; the loop below drops the repeats.
    if (projection && workspace_.nuclear())
        for (const PatientNotes::Entry& entry : patientNotes->emissionEntries(workspace_.nuclear()->id()))
            candidates.push_back(entry.mark);

    // The calls below toggle, so a mark that was still selected would be switched off. This call
    // clears the whole slot family.
    selectMeasurement(std::nullopt);
    const std::vector<Workspace*> group = workspace_.annotationOwnerOrSelf().slotFamily();
    std::set<QString> seen;
    for (const ImageMeasurement& mark : candidates) {
        // An id met twice would be toggled twice and end up unselected.
        if (mark.referenceOrgan || !seen.insert(mark.id).second) continue;
        const auto holder = std::find_if(group.begin(), group.end(), [&](Workspace* w) { return holds(*w, mark.id); });
        // The id goes into the selection of the workspace that lists the mark, because
        // `copySelectedRegions` matches each workspace's selection against that workspace's own
        // marks.
        if (holder != group.end()) {
            (*holder)->marks().selectMeasurement(mark.id, true);
            continue;
        }
        // A mark of the notes that another owner holds is taken over first.
        updateMeasurement(mark);
        // Selected only if the update really put the mark into this list; an id without a mark
        // would select nothing that can be copied.
        if (holds(workspace_, mark.id)) selectMeasurement(mark.id, true);
    }
}

// All or nothing: every failure returns before `copiedRegions` changes, so an earlier copy stays
// in place. Marks are taken in family order, then list order, not in the order of selection; the
// first one later sets the anchor and the turn of a paste.
bool WorkspaceMarks::copySelectedRegions()
{
    Workspace& owner = workspace_.annotationOwnerOrSelf();
    std::vector<ImageMeasurement> copied;
    for (Workspace* w : owner.slotFamily()) {
        const auto& selected = w->marks().selectedIDs();
        for (const ImageMeasurement& mark : w->marks().measurements()) {
            if (mark.referenceOrgan || std::find(selected.begin(), selected.end(), mark.id) == selected.end()) continue;
            const VolumePtr volume = w->marks().sourceVolume(mark);
            if (!volume) return false;
            ImageMeasurement region = mark;
            // `pasteTarget` reads this volume to learn the kind, the study and the detector view
            // the mark was copied from.
            region.targetVolume = volume;
            copied.push_back(std::move(region));
        }
    }
    if (copied.empty() || !owner.marks().regionPasteboard) return false;
    QStringList ids;
    for (const ImageMeasurement& mark : copied) ids.push_back(mark.id.toUpper());
    if (!owner.marks().regionPasteboard->write(RegionPasteboard::regionFormat, ids.join(u'\n').toUtf8())) return false;
    // Read after the write, so that the count stands for the clipboard with this copy on it.
    // `canPasteRegions` refuses as soon as the count differs.
    owner.marks().regionClipboardVersion = owner.marks().regionPasteboard->changeCount();
    owner.marks().copiedRegions = std::move(copied);
    return true;
}

WorkspaceMarks::VolumePtr WorkspaceMarks::pasteTarget(const ImageMeasurement& mark, Pane pane) const
{
    // A lesion can land only on the very volume it was segmented on, compared by pointer, whatever
    // the pane shows.
    if (mark.segmentation) {
        for (const VolumePtr& candidate : {workspace_.anatomy(), workspace_.nuclear()})
            if (candidate && candidate == mark.segmentation->source) return candidate;
        return nullptr;
    }
    const VolumePtr& copiedOn = mark.targetVolume;
    if (!copiedOn) return nullptr;
    std::vector<VolumePtr> candidates;
    // The shown volume comes first and is preferred. The second candidate is the workspace's
    // volume of the copied kind: a CT statistics mark pasted into an emission pane fails the kind
    // test on the shown volume and lands on the anatomy.
    if (VolumePtr shown = workspace_.volume(pane)) candidates.push_back(std::move(shown));
    if (const VolumePtr& counterpart = copiedOn->isEmission() ? workspace_.nuclear() : workspace_.anatomy())
        candidates.push_back(counterpart);

    // Marks of a detector view match by study and equal calibrated spacing and do not reach the
    // `belongs` test below.
    if (const auto& detector = copiedOn->detectorView()) {
        for (const VolumePtr& candidate : candidates)
            if (candidate->detectorView() && candidate->study() == copiedOn->study() &&
                candidate->detectorView()->calibratedSpacing == detector->calibratedSpacing)
                return candidate;
        return nullptr;
    }
    // A statistics mark keeps measuring emission, or anatomy.
    const bool keepsKind = isStatisticsTool(mark.tool);
    for (const VolumePtr& candidate : candidates) {
        // The reverse also holds: a mark copied from another volume does not land on a detector
        // view.
        if (candidate->detectorView()) continue;
        if (keepsKind && candidate->isEmission() != copiedOn->isEmission()) continue;
        if (mark.belongs(*candidate)) return candidate;
    }
    return nullptr;
}

// One copied mark without a target in this pane rules out the whole paste, so a group is not
// pasted in part.
bool WorkspaceMarks::canPasteRegions(Pane pane) const
{
    if (workspace_.referenceSeries() || !workspace_.volume(pane)) return false;
    const Workspace& owner = workspace_.annotationOwnerOrSelf();
    if (owner.marks().copiedRegions.empty() || !owner.marks().regionClipboardVersion || !owner.marks().regionPasteboard)
        return false;
    if (*owner.marks().regionClipboardVersion != owner.marks().regionPasteboard->changeCount()) return false;
    return std::all_of(owner.marks().copiedRegions.begin(), owner.marks().copiedRegions.end(),
                       [&](const ImageMeasurement& mark) { return pasteTarget(mark, pane) != nullptr; });
}

// Every copy is prepared before the first is committed, so a lesion that cannot be moved leaves
// the measurements as they were.
bool WorkspaceMarks::pasteRegions(Pane pane, std::optional<Float3> point)
{
    if (!canPasteRegions(pane)) return false;
    const std::vector<ImageMeasurement> copied = workspace_.annotationOwnerOrSelf().marks().copiedRegions;
    const Float3 first = anchorOf(copied.front());
    const Camera view = workspace_.camera(pane, paneSize(workspace_, pane));
    // A group keeps its shape around the clicked point, turned into a slice pane's plane.
    const Quaternion turn = simdQuaternion(copied.front().normal, view.normal);
    const bool projection = workspace_.isProjection(pane);

    std::vector<ImageMeasurement> pasted;
    for (const ImageMeasurement& mark : copied) {
        std::optional<Float3> target;
        if (point) {
            // With the first anchor at (10, 0, 0), another at (14, 0, 0), a click at (50, 20, 0)
            // and no turn, the first lands on the click and the other at (54, 20, 0).
            const Float3 offset = anchorOf(mark) - first;
            target = *point + (projection ? offset : turn.act(offset));
        }
        std::optional<ImageMeasurement> copy = pastedMark(mark, pane, target);
        if (!copy) return false;
        pasted.push_back(std::move(*copy));
    }
    for (ImageMeasurement& copy : pasted) {
        // `pastedMark` gave all copies the same number. Each commit raises the counter, so with 7
        // next, three copies become 7, 8 and 9.
        copy.number = nextMeasurementNumber;
        commitMeasurement(copy, false);
    }
    // Each commit selected its own mark alone; start again and toggle in the whole group.
    selectMeasurement(std::nullopt);
    for (const ImageMeasurement& copy : pasted) selectMeasurement(copy.id, true);
    return true;
}

std::optional<ImageMeasurement> WorkspaceMarks::pastedMark(const ImageMeasurement& mark, Pane pane,
                                                      std::optional<Float3> target) const
{
    // Only the camera's normal and centre are used here.
    const Camera view = workspace_.camera(pane, {128, 128});
    const Float3 anchor = anchorOf(mark);
    const Float3 n = view.normal;
    Float3 offset;
    if (workspace_.isProjection(pane)) {
        // Across the projection only: the mark keeps its depth.
        const Float3 u = target.value_or(anchor) - anchor;
        // Takes out the part along the view normal: a move of (3, 4, 5) seen along (0, 0, 1)
        // becomes (3, 4, 0).
        offset = u - n * dot(u, n);
    } else {
        // Without a target the mark moves only along the normal, into the shown plane: with normal
        // (0, 0, 1), the view centre at z 30 and the anchor at z 12, it shifts by 18 in z and
        // keeps x and y.
        offset = target ? *target - anchor : n * dot(n, view.center - anchor);
    }

    ImageMeasurement copy = mark.translated(offset);
    if (mark.segmentation) {
        std::shared_ptr<LesionMask> moved;
        try {
            moved = mark.segmentation->duplicate(offset);
        } catch (const std::exception&) {
            return std::nullopt;  // it would leave the image
        }
        copy.segmentation = moved;
        copy.a = moved->seed;
        copy.b = moved->seed;
    } else {
        // Turns the mark about its anchor, which itself stays exactly at the placed point. Lesions
        // take the other branch and are moved without a turn.
        const Quaternion turn = simdQuaternion(mark.normal, n);
        const Float3 placed = anchor + offset;
        const auto turned = [&](Float3 p) { return placed + turn.act(p - anchor); };
        copy.a = turned(mark.a);
        copy.b = turned(mark.b);
        for (std::size_t i = 0; i < mark.vertices.size(); ++i) copy.vertices[i] = turned(mark.vertices[i]);
        copy.drawingRight = turn.act(mark.drawingRight);
        copy.normal = n;
        copy.targetVolume = pasteTarget(copy, pane);
        const VolumePtr shown = workspace_.volume(pane);
        copy.drawingVolumeID = shown ? std::optional(shown->id()) : std::nullopt;
        // The ids name the volumes the original was measured on. Only a statistics mark gets one
        // back, for the volume it lands on.
        copy.ctSourceID.reset();
        copy.emissionSourceID.reset();
        if (isStatisticsTool(mark.tool) && copy.targetVolume) {
            if (copy.targetVolume->isEmission())
                copy.emissionSourceID = copy.targetVolume->id();
            else
                copy.ctSourceID = copy.targetVolume->id();
        }
        // The old values belong to the old place; `commitMeasurement` ends by calling
        // `refreshStatistics` for the copy.
        copy.stats = Measurements();
    }
    // With the original's id, a commit in the same workspace would overwrite the original instead
    // of adding a mark.
    copy.id = newMeasurementID();
    copy.number = nextMeasurementNumber;
    copy.sourcePane = pane;
    copy.sourcePlane = workspace_.plane(pane);
    copy.sourceRotation = workspace_.rotation(pane);
    copy.sliceAnchor = sliceAnchor(copy);
    copy.statisticsBoxAnchors.clear();
    if (copy.segmentation) alignToLesionAxes(copy, *copy.segmentation);
    return copy;
}

}  // namespace cardenor
