// Committing, saving and selecting measurements: every finished mark goes
// through `commitMeasurement`, every change of the list through
// `replaceMeasurements`, every selection through `selectMeasurement`.

#include <algorithm>
#include <functional>

#include "database/StudyAnnotations.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

// The first mark with the id, or none.
template <typename Marks>
auto findMark(Marks& marks, const QString& id)
{
    // Works on a const or a mutable list: `commitMeasurement` writes through the result in its own
    // copy and only reads through it in the stored list. The caller must compare with `end()`
    // before using it.
    return std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement& mark) { return mark.id == id; });
}

}  // namespace

// The old list is copied before the new one is set, because the notes need both to see what was
// added, changed or removed. A direct write to `measurements` would leave the notes behind.
void WorkspaceMarks::replaceMeasurements(std::vector<ImageMeasurement> marks)
{
    const std::vector<ImageMeasurement> old = measurements();
    measurements.set(std::move(marks));
    patientNotes->reconcile(old, measurements(), &workspace_);
}

void WorkspaceMarks::commitMeasurement(ImageMeasurement mark, bool grouped)
{
    // Its statistics are requested below at this threshold: the record
    // says so from its first write.
    if (mark.countsAtThreshold()) mark.mtvThreshold = workspace_.windowing().threshold();
    // Kept apart because `mark` is moved from below, and the id is still needed to find and select
    // it.
    const QString id = mark.id;
    std::vector<ImageMeasurement> marks = measurements();
    if (const auto stored = findMark(marks, id); stored != marks.end()) {
        // In place: its number, label and the next number stay.
        *stored = std::move(mark);
        replaceMeasurements(std::move(marks));
    } else {
        // The counters live with the annotation owner, so the slots of a group share one series
        // per label prefix: after 2 the next mark gets 3, whichever slot it is drawn in. A prefix
        // not used before starts at 1.
        std::int64_t& counter = workspace_.annotationOwnerOrSelf().marks().nameCounters[labelPrefix(mark.tool)];
        mark.seriesNumber = ++counter;
        marks.push_back(std::move(mark));
        replaceMeasurements(std::move(marks));
        ++nextMeasurementNumber;
    }
    // Looked up again because `reconcile` and the listeners of the list have run since; if the
    // mark is gone, there is nothing to save or select. The copy keeps the later steps independent
    // of further changes to the list.
    const auto stored = findMark(measurements(), id);
    if (stored == measurements().end()) return;
    const ImageMeasurement committed = *stored;
    saveMeasurement(committed);

    // A grouped commit leaves the selection to its caller.
    if (!grouped) selectMeasurement(id);

    // A pinned annotation brings the panes that show its volume to its point.
    if (const std::optional<Float3> point = committed.annotationPoint()) {
        const Pane focused = workspace_.focusedPane();
        // Nothing moves unless the focused pane shows a volume the mark belongs to, since the
        // cursor is shared in terms of that volume.
        if (const VolumePtr shown = workspace_.volume(focused); shown && committed.belongs(*shown)) {
            workspace_.shareCursor(*point, *shown);
            workspace_.navigate(focused, committed, *point);
            workspace_.forEachGridPane([&](Workspace& w, Pane pane) { w.navigate(pane, committed, *point); });
        }
    }
    refreshStatistics(committed, false);
}

// Tells the user when the mark has no series folder to go to. The mark stays in the list either
// way.
void WorkspaceMarks::saveMeasurement(const ImageMeasurement& mark)
{
    StudyAnnotations& store = patientNotes->annotationFiles();
    const VolumePtr target = fileVolume(mark);
    if (!target || !store.seriesFolder(*target)) {
        store.report(QStringLiteral("%1 could not be saved because its series is not in the study database.")
                         .arg(mark.label()));
        return;
    }
    store.saveMeasurementInBackground(mark, *target);
}

// Meets the same conditions as `saveMeasurement`, but skips the write without a report when they
// fail.
void WorkspaceMarks::resaveMeasurement(const ImageMeasurement& mark)
{
    StudyAnnotations& store = patientNotes->annotationFiles();
    if (const VolumePtr target = fileVolume(mark); target && store.seriesFolder(*target))
        store.saveMeasurementInBackground(mark, *target);
}

// ---- Selection -----------------------------------------------------------------

std::optional<QString> WorkspaceMarks::lastSelectedID() const
{
    if (selectedIDs().empty()) return std::nullopt;
    return selectedIDs().back();
}

// A plain call leaves at most one mark selected in the whole slot family; a toggle changes only
// this workspace's list. Both then bring the notes' functional selection, the assessment target
// and the inspector into line, so the selection should not be set directly.
void WorkspaceMarks::selectMeasurement(const std::optional<QString>& id, bool toggle, bool inspect)
{
    Workspace& owner = workspace_.annotationOwnerOrSelf();
    const std::vector<Workspace*> family = owner.slotFamily();

    if (toggle) {
        if (id) {
            std::vector<QString> selection = selectedIDs();
            // Nothing erased means the mark was not selected, so it is added at the end and
            // becomes the last selected: toggling A in [A, B] gives [B], and toggling it again
            // gives [B, A].
            if (std::erase(selection, *id) == 0) selection.push_back(*id);
            selectedIDs.set(std::move(selection));
        }
    } else {
        for (Workspace* w : family)
            if (w != &workspace_ && !w->marks().selectedIDs().empty()) w->marks().selectedIDs.set({});
        selectedIDs.set(id ? std::vector<QString>{*id} : std::vector<QString>{});
    }

    // The PET mark selected last anywhere in the group is the notes'
    // functional selection, and the target of its volume's assessment.
    std::optional<PatientNotes::Selection> functional;
    // Each later workspace that yields a selection replaces the earlier one, so across slots the
    // family order decides.
    for (const Workspace* w : family)
        if (std::optional<PatientNotes::Selection> selection = functionalSelection(*w)) functional = selection;
    patientNotes->selectedReference.set(std::nullopt);
    bool targeted = false;
    if (functional) {
        patientNotes->functionalSelection.set(functional);
        PatientNotes::Assessments assessments = patientNotes->assessments();
        // Assessments are edited in a copy and handed back through `setAssessments`. One that is
        // absent or not enabled keeps its target.
        if (const auto assessment = assessments.find(functional->volumeID);
            assessment != assessments.end() && assessment->second.enabled == true) {
            assessment->second.setTarget(functional->id);
            patientNotes->setAssessments(std::move(assessments));
            targeted = true;
        }
    } else {
        patientNotes->functionalSelection.set(std::nullopt);
    }
    // A plain selection that set no target clears the one on this workspace's nuclear volume. A
    // toggle leaves it, so adding a mark to a selection does not drop the target.
    if (!toggle && !targeted && workspace_.nuclear()) {
        PatientNotes::Assessments assessments = patientNotes->assessments();
        if (const auto assessment = assessments.find(workspace_.nuclear()->id());
            assessment != assessments.end() && assessment->second.enabled == true) {
            assessment->second.setTarget(std::nullopt);
            patientNotes->setAssessments(std::move(assessments));
        }
    }

    // Only the list's reveal of the one selected mark opens the inspector.
    std::size_t selected = 0;
    for (const Workspace* w : family) selected += w->marks().selectedIDs().size();
    // The count runs over the whole family, so a mark selected in another slot also keeps the
    // inspector closed.
    owner.marks().inspectedID.set(inspect && selected == 1 && lastSelectedID() == id ? id : std::nullopt);
}

// Finds the lesion a click refers to, selects it in the workspace that owns it and returns a copy.
// Projections give none, as a point there has no single depth.
std::optional<ImageMeasurement> WorkspaceMarks::segmentedMark(Float3 point, Pane pane)
{
    if (workspace_.isProjection(pane)) return std::nullopt;

    // The lesions of the notes on the volume their mode segments here, in
    // the order they were made.
    std::vector<const PatientNotes::Entry*> candidates;
    for (const auto& [id, entry] : patientNotes->entries()) {
        const std::shared_ptr<LesionMask>& mask = entry.mark.segmentation;
        if (mask && mask->source && mask->source == segmentationVolume(mask->settings.mode, pane))
            candidates.push_back(&entry);
    }
    // The order decides between lesions that both fit, as each pass takes the first match.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PatientNotes::Entry* a, const PatientNotes::Entry* b) { return a->order < b->order; });

    const auto selected = [](const PatientNotes::Entry& entry) {
        const auto* owner = qobject_cast<const Workspace*>(entry.owner.data());
        // An entry whose owner is gone or is not a workspace counts as unselected.
        if (!owner) return false;
        const auto& ids = owner->marks().selectedIDs();
        return std::find(ids.begin(), ids.end(), entry.mark.id) != ids.end();
    };
    const auto contains = [&](const PatientNotes::Entry& entry) { return entry.mark.segmentation->contains(point); };
    const PatientNotes::Entry* chosen = nullptr;
    // Tried in turn: a selected lesion under the point, any lesion under it, then a selected one
    // elsewhere. Where lesions A and B overlap and B is selected, B is chosen; with neither
    // selected, the one made first; with the point outside both, B again.
    for (const auto& pass : std::initializer_list<std::function<bool(const PatientNotes::Entry&)>>{
             [&](const PatientNotes::Entry& e) { return selected(e) && contains(e); }, contains, selected}) {
        const auto found = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const PatientNotes::Entry* entry) { return pass(*entry); });
        if (found != candidates.end()) {
            chosen = *found;
            break;
        }
    }
    if (!chosen) return std::nullopt;
    // Copied first: the selection may change the notes' entries.
    ImageMeasurement mark = chosen->mark;
    if (auto* owner = qobject_cast<Workspace*>(chosen->owner.data())) owner->marks().selectMeasurement(mark.id);
    return mark;
}

}  // namespace cardenor
