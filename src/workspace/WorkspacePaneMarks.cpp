// Which marks a pane shows and how they read there: the workspace's own
// marks with their live copies, the shareable marks other workspaces of
// the patient own, readings on the frames of a dynamic planar series, and
// the move of a mark to the workspace that starts working on it.

#include <algorithm>

#include "measure/PatientNotes.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"

namespace cardenor {

namespace {

// A lesion shows where its mode segments its own source volume.
bool segmentationShown(const Workspace& w, const ImageMeasurement& mark, Pane pane)
{
    // The source is tested before the comparison because two empty pointers would compare equal,
    // and a mark without a source would then show in a pane that has nothing to segment.
    const auto& mask = mark.segmentation;
    return mask && mask->source && w.marks().segmentationVolume(mask->settings.mode, pane) == mask->source;
}

// Marks other workspaces show too: pinned points, lesions, planar regions.
bool isShareable(const ImageMeasurement& mark)
{
    return mark.annotationPoint() || mark.segmentation || (mark.targetVolume && mark.targetVolume->detectorView());
}

// This workspace, then its slot workspaces.
template <typename Test>
bool anyOfFamily(const Workspace& w, Test test)
{
    // Stops at the first hit and goes one level deep: slots of a slot workspace are not visited,
    // and an empty slot is skipped.
    if (test(w)) return true;
    for (const auto& [index, slot] : w.assignedPanes())
        if (slot && test(*slot)) return true;
    return false;
}

}  // namespace

// Lays the live copies over a copy of the stored marks, group previews first and the drag last, so
// the drag wins when both carry the same id. The stored marks stay as they are.
std::vector<ImageMeasurement> WorkspaceMarks::displayedMeasurements() const
{
    std::vector<ImageMeasurement> marks = measurements();
    if (!groupPreviews().empty())
        for (ImageMeasurement& mark : marks)
            if (const auto preview = groupPreviews().find(mark.id); preview != groupPreviews().end())
                mark = preview->second;
    if (const auto& drag = measurementDrag()) {
        // A mark being drawn is not stored yet and goes to the end; an edited one replaces its
        // stored copy in place, which keeps the order of the list.
        if (!drag->editing) {
            marks.push_back(drag->mark);
        } else {
            for (ImageMeasurement& mark : marks)
                if (mark.id == drag->mark.id) mark = drag->mark;
        }
    }
    return marks;
}

// Collects this workspace's marks first and those of other owners after them, then passes each
// through `readings` for the pane's volume. Without `notes` the workspace's own patient notes are
// used; a pane without a volume gives an empty list.
std::vector<ImageMeasurement> WorkspaceMarks::statisticsEntries(Pane pane, const PatientNotes* notes) const
{
    const VolumePtr shown = workspace_.volume(pane);
    if (!shown) return {};
    std::vector<ImageMeasurement> marks;
    for (const ImageMeasurement& mark : displayedMeasurements()) {
        // An own mark without a target volume passes in every pane that shows a volume; a mark
        // from another workspace must have one and belong to the volume shown.
        const bool passes = mark.segmentation ? segmentationShown(workspace_, mark, pane)
                                              : !mark.targetVolume || mark.belongs(*shown);
        if (passes) marks.push_back(mark);
    }
    if (!notes) notes = patientNotes.get();
    if (notes) {
        for (const auto& [id, entry] : notes->entries()) {
            // Own marks were taken above with their live copies; the entry would list them a
            // second time.
            if (entry.owner.data() == &workspace_) continue;
            const ImageMeasurement& mark = entry.mark;
            if (!isShareable(mark)) continue;
            const bool passes = mark.segmentation ? segmentationShown(workspace_, mark, pane)
                                                  : mark.targetVolume && mark.belongs(*shown);
            if (passes) marks.push_back(mark);
        }
    }
    for (ImageMeasurement& mark : marks) mark = readings(mark, shown);
    return marks;
}

ImageMeasurement WorkspaceMarks::readings(const ImageMeasurement& mark, const VolumePtr& volume) const
{
    if (!volume) return mark;
    const auto& view = volume->detectorView();
    if (!view || !view->dynamic || !mark.belongs(*volume)) return mark;
    const std::optional<Region> region = mark.region();
    // The stats already come from this very frame, so there is nothing to read again.
    if (!region || mark.emissionSourceID == volume->id()) return mark;

    // Views ask on every redraw: read again only for another region or frame.
    Measurements stats;
    const auto cached = planarReadings.find(mark.id);
    // One reading is kept per mark, the latest: showing frames 3, 4 and 3 again computes three
    // times, while redraws of one frame compute once.
    if (cached != planarReadings.end() && cached->second.volumeID == volume->id() && cached->second.region == *region) {
        stats = cached->second.measurements;
    } else {
        stats = ImageMeasurement::computeMeasurements(*volume, *region, false, 0);
        planarReadings.insert_or_assign(mark.id, PlanarReading{volume->id(), *region, stats});
    }
    ImageMeasurement read = mark;
    read.stats = std::move(stats);
    read.emissionSourceID = volume->id();
    read.targetVolume = volume;
    return read;
}

// Takes a shareable mark over from the workspace that owns it. A mark that is absent from the
// patient notes or already owned here is left alone.
void WorkspaceMarks::updateMeasurement(const ImageMeasurement& mark)
{
    if (!isShareable(mark)) return;
    const auto entry = patientNotes->entries().find(mark.id);
    if (entry == patientNotes->entries().end() || entry->second.owner.data() == &workspace_) return;
    // When the owner is gone the cast gives null, and the mark is only added here.
    if (auto* owner = qobject_cast<Workspace*>(entry->second.owner.data())) {
        // The former owner gives up the mark, and its selection of it, before it is added here, so
        // two workspaces never hold the same id at once.
        std::vector<ImageMeasurement> kept = owner->marks().measurements();
        std::erase_if(kept, [&](const ImageMeasurement& m) { return m.id == mark.id; });
        owner->marks().replaceMeasurements(std::move(kept));
        if (std::find(owner->marks().selectedIDs().begin(), owner->marks().selectedIDs().end(), mark.id) !=
            owner->marks().selectedIDs().end())
            owner->marks().selectedIDs.modify([&](std::vector<QString>& ids) { std::erase(ids, mark.id); });
    }
    std::vector<ImageMeasurement> marks = measurements();
    marks.push_back(mark);
    replaceMeasurements(std::move(marks));
}

void WorkspaceMarks::clearInspection()
{
    Workspace& owner = workspace_.annotationOwnerOrSelf();
    if (owner.marks().inspectedID()) owner.marks().inspectedID.set(std::nullopt);
}

bool WorkspaceMarks::hasSelection() const
{
    if (patientNotes && patientNotes->selectedReference()) return true;
    return anyOfFamily(workspace_, [](const Workspace& w) { return !w.marks().selectedIDs().empty(); });
}

bool WorkspaceMarks::hasMeasurements() const
{
    return anyOfFamily(workspace_, [](const Workspace& w) {
        // A drag counts too, so the first mark is reported while it is still being drawn.
        return !w.marks().measurements().empty() || w.marks().measurementDrag();
    });
}

}  // namespace cardenor
