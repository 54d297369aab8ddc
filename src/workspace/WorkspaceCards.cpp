// A mark's statistics card on a pane (a click selects it and collapses or
// expands the card there; a drag moves it), and deleting the selection with
// everything that hangs on it: running tasks, pending edits, saved files.

#include <algorithm>
#include <set>

#include "database/StudyAnnotations.h"
#include "measure/PatientNotes.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTasks.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {

namespace {

// A position within the pane as a fraction of its side, in 0 … 1 (not a
// number: 0).
double fraction(double position, double side)
{
    // The test for `f > 0` is false for NaN as well, which std::min alone would let through. A
    // position of 250 on a side of 200 gives 1.25 and becomes 1; a position of -5 becomes 0.
    const double f = position / side;
    return f > 0 ? std::min(f, 1.0) : 0.0;
}

}  // namespace

// A plain click selects the mark and flips its card on this pane only. With `toggle` set, the
// click changes the selection and leaves the card alone.
void WorkspaceMarks::toggleStatisticsBox(const QString& id, Pane pane, bool toggle)
{
    const auto has = [&] {
        const auto& marks = measurements();
        return std::any_of(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == id; });
    };
    if (!has()) return;
    workspace_.focus(pane);
    selectMeasurement(id, toggle);
    if (toggle) return;

    // The marks are fetched and searched again, because focusing and selecting may have changed
    // them since the first test.
    std::vector<ImageMeasurement> marks = measurements();
    const auto mark = std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == id; });
    if (mark == marks.end()) return;
    // erase() returns how many entries it removed: 1 means the card was collapsed and is now open,
    // 0 that it was open and has to be entered.
    if (!mark->collapsedStatisticsPanes.erase(pane)) mark->collapsedStatisticsPanes.insert(pane);
    const ImageMeasurement changed = *mark;
    replaceMeasurements(std::move(marks));
    saveStatisticsBox(changed, pane);
}

void WorkspaceMarks::moveStatisticsBox(const QString& id, Pane pane, Point position, Size size)
{
    // Written as `!(… > 0)` so that a side that is not a number is refused along with zero and
    // negative ones.
    if (measurementDrag() || !(size.width > 0) || !(size.height > 0)) return;
    std::vector<ImageMeasurement> marks = measurements();
    const auto mark = std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == id; });
    if (mark == marks.end()) return;
    const Point anchor{fraction(position.x, size.width), fraction(position.y, size.height)};
    // An unchanged place writes no file. A card dragged on beyond the edge, for example, is held
    // at 1.0 and yields the same anchor each time.
    if (const auto stored = mark->statisticsBoxAnchors.find(pane);
        stored != mark->statisticsBoxAnchors.end() && stored->second == anchor)
        return;
    mark->statisticsBoxAnchors.insert_or_assign(pane, anchor);
    const ImageMeasurement changed = *mark;
    replaceMeasurements(std::move(marks));
    saveStatisticsBox(changed, pane);
}

// A selected reference sphere is removed alone, and the selected marks stay. Otherwise the
// selected marks of the owner and its whole slot family go, each workspace working through its own
// selection.
void WorkspaceMarks::deleteSelection()
{
    if (const auto& selected = patientNotes->selectedReference()) {
        // Copied, since removing the sphere may clear the very selection that `selected` refers
        // to.
        const PatientNotes::SelectedReference sphere = *selected;
        removeReference(sphere.role, sphere.source);
        return;
    }

    Workspace& owner = workspace_.annotationOwnerOrSelf();
    const std::vector<Workspace*> group = owner.slotFamily();
    // Running drags end in every workspace before any mark goes, so that none continues on a
    // deleted mark.
    for (Workspace* w : group) {
        if (!w->marks().measurementDrag()) continue;
        ++w->tools().toolCancellation;
        w->marks().endMeasurementDrag();
    }

    StudyAnnotations& store = patientNotes->annotationFiles();
    for (Workspace* w : group) {
        if (w->marks().selectedIDs().empty()) continue;
        // A copy, so that the loop does not depend on the selection staying unchanged while tasks
        // are cancelled.
        const std::vector<QString> ids = w->marks().selectedIDs();
        for (const QString& id : ids) {
            // Adjustment and statistics tasks stop before their marks disappear; a late result
            // would have no mark to go to.
            w->marks().cancelAdjustment(id);
            cancelTask(w->marks().statisticsTasks, id);
        }
        const std::set<QString> deleted(ids.begin(), ids.end());
        std::vector<ImageMeasurement> kept;
        for (const ImageMeasurement& mark : w->marks().measurements()) {
            if (!deleted.contains(mark.id)) {
                kept.push_back(mark);
                continue;
            }
            // Files left behind would bring the mark back with the study.
            if (const VolumePtr volume = w->marks().fileVolume(mark))
                store.deleteMeasurement(mark, *volume);
            else
                store.report(QStringLiteral("The files of %1 could not be deleted because its series is not loaded.")
                                 .arg(mark.label()));
        }
        // Marks whose files could not be deleted are gone from the screen too; only the report
        // tells of them.
        w->marks().replaceMeasurements(std::move(kept));
        w->marks().selectedIDs.set({});
    }
    owner.marks().inspectedID.set(std::nullopt);
}

}  // namespace cardenor
