// How the marks of a workspace meet their files: the card and callout
// states written beside each mark, the restore of the saved marks when a
// study loads, and "Clear All".

#include <algorithm>

#include "database/SavedAnnotation.h"
#include "database/StudyAnnotations.h"
#include "measure/AnnotationKey.h"
#include "measure/PatientNotes.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTasks.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {

namespace {

// Each pane has two keys, one for its projection callout and one for its slice card, so that both
// can be stored for the same mark. The keys must match those of the map that loadBoxes() returns.
QString boxKey(bool projection, Pane pane)
{
    return (projection ? QStringLiteral("MIP/") : QStringLiteral("MPR/")) + rawValue(pane);
}

bool holds(const Workspace& w, const QString& id)
{
    const auto& marks = w.marks().measurements();
    return std::any_of(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == id; });
}

}  // namespace

// The mark's own source volume comes first; failing that, the first id that is set, in the order
// CT, emission, drawing volume, is looked up among the window's volumes. The result may be null,
// which callers have to handle.
WorkspaceMarks::VolumePtr WorkspaceMarks::fileVolume(const ImageMeasurement& mark) const
{
    if (VolumePtr volume = sourceVolume(mark)) return volume;
    // A mark of a volume this workspace no longer shows, which the window still holds.
    const std::optional<QString>& id = mark.ctSourceID         ? mark.ctSourceID
                                       : mark.emissionSourceID ? mark.emissionSourceID
                                                               : mark.drawingVolumeID;
    if (!id) return nullptr;
    for (const VolumePtr& candidate : workspace_.root().volumes())
        if (candidate && candidate->id() == *id) return candidate;
    return nullptr;
}

// Writes the place and the collapsed state of one slice card. Without a volume there is no file to
// write to, so the loss is reported instead of being passed over.
void WorkspaceMarks::saveStatisticsBox(const ImageMeasurement& mark, Pane pane)
{
    StudyAnnotations& store = patientNotes->annotationFiles();
    const VolumePtr volume = fileVolume(mark);
    if (!volume) {
        store.report(QStringLiteral("The card of %1 could not be saved because its series is not loaded.")
                         .arg(mark.label()));
        return;
    }
    const auto anchor = mark.statisticsBoxAnchors.find(pane);
    // A card that was never moved has no anchor and is saved without a centre; restoreAnnotation()
    // then leaves it without an anchor as well. The `false` marks it as a slice card, where
    // saveMIPCallout() passes `true`.
    store.saveBox(mark.id, *volume, pane, false,
                  anchor != mark.statisticsBoxAnchors.end() ? std::optional(anchor->second) : std::nullopt,
                  mark.collapsedStatisticsPanes.contains(pane));
}

// The callout's state is kept per pane in this workspace's own maps, not in the mark, so id and
// pane are enough to look it up. A callout without an anchor is saved without a centre.
void WorkspaceMarks::saveMIPCallout(const QString& id, const VolumePtr& volume, Pane pane)
{
    if (!volume) return;
    std::optional<Point> center;
    if (const auto anchors = mipCalloutAnchors().find(pane); anchors != mipCalloutAnchors().end())
        if (const auto anchor = anchors->second.find(id); anchor != anchors->second.end()) center = anchor->second;
    const auto collapsed = collapsedMIPCallouts().find(pane);
    patientNotes->annotationFiles().saveBox(id, *volume, pane, true, center,
                                            collapsed != collapsedMIPCallouts().end() && collapsed->second.contains(id));
}

// Handles a saved reference sphere first and returns. For other marks it restores the callouts of
// this workspace, then adds the mark itself unless the window shows it already.
void WorkspaceMarks::restoreAnnotation(const SavedAnnotation& saved, const VolumePtr& volume)
{
    if (!volume) return;
    StudyAnnotations& store = patientNotes->annotationFiles();
    if (saved.organ) {
        const auto spheres = patientNotes->references().find(annotationKey(*volume));
        // A sphere already present for this volume and organ wins over the saved one.
        if (spheres != patientNotes->references().end() && spheres->second.contains(*saved.organ)) return;
        const ImageMeasurement sphere = saved.makeMeasurement(volume);
        setReferenceSphere(*saved.organ, volume, sphere.a, sphere, false);
        return;
    }

    // A damaged card file costs the cards their places, never the mark.
    StudyAnnotations::Boxes boxes;
    QString boxesError;
    try {
        // If this throws, `boxes` stays empty and both loops below pass over every pane. The
        // message is kept until the end, where the mark's label is known.
        boxes = store.loadBoxes(saved.id, *volume);
    } catch (const std::exception& error) {
        boxesError = failureSentence(error);
    }

    for (Pane pane : allCases<Pane>()) {
        const auto box = boxes.find(boxKey(true, pane));
        if (box == boxes.end()) continue;
        // This comes before the test for marks shown already, so a mark held by another workspace
        // still gets its callout places here. A box saved without a centre removes an anchor set
        // earlier; the lookup avoids a change when there is none.
        if (box->second.center)
            mipCalloutAnchors.modify([&](auto& anchors) { anchors[pane].insert_or_assign(saved.id, *box->second.center); });
        else if (const auto anchors = mipCalloutAnchors().find(pane);
                 anchors != mipCalloutAnchors().end() && anchors->second.contains(saved.id))
            mipCalloutAnchors.modify([&](auto& all) { all[pane].erase(saved.id); });
        if (box->second.collapsed) collapsedMIPCallouts.modify([&](auto& collapsed) { collapsed[pane].insert(saved.id); });
    }

    // Shown already, here or by another workspace of the window.
    Workspace& owner = workspace_.annotationOwnerOrSelf();
    if (holds(workspace_, saved.id)) return;
    // An entry whose owner no longer exists does not count as shown, so its mark is restored here.
    if (const auto entry = patientNotes->entries().find(saved.id);
        entry != patientNotes->entries().end() && entry->second.owner)
        return;
    for (Workspace* w : owner.slotFamily())
        if (holds(*w, saved.id)) return;

    ImageMeasurement mark = saved.makeMeasurement(volume);  // a failure is the store's to report
    for (Pane pane : allCases<Pane>()) {
        const auto box = boxes.find(boxKey(false, pane));
        // Without a saved box the pane keeps what makeMeasurement() gave the mark. With one, the
        // box decides both place and collapsed state, and so also removes what the mark brought
        // along.
        if (box == boxes.end()) continue;
        if (box->second.center)
            mark.statisticsBoxAnchors.insert_or_assign(pane, *box->second.center);
        else
            mark.statisticsBoxAnchors.erase(pane);
        if (box->second.collapsed)
            mark.collapsedStatisticsPanes.insert(pane);
        else
            mark.collapsedStatisticsPanes.erase(pane);
    }
    std::vector<ImageMeasurement> marks = measurements();
    marks.push_back(mark);
    replaceMeasurements(std::move(marks));
    // Marks may arrive in any order, so the number only ever rises here. With 3 as the next
    // number, restoring mark 7 makes it 8, and restoring mark 2 afterwards leaves it at 8.
    nextMeasurementNumber = std::max(nextMeasurementNumber, mark.number + 1);
    // Unlike the number above, this counter holds the highest number in use, hence no `+ 1`. It is
    // kept by the owner for each label prefix and starts at 0 for a new one.
    std::int64_t& counter = owner.marks().nameCounters[labelPrefix(mark.tool)];
    counter = std::max(counter, mark.seriesNumber);
    refreshStatistics(mark, false);
    if (!boxesError.isEmpty())
        store.report(QStringLiteral("The cards of %1 are shown at their default places because its card file could "
                                    "not be read: %2")
                         .arg(mark.label(), boxesError));
}

// Looks at the patient's entries first, then at this workspace and at its oblique and VRT tabs
// where they exist.
bool WorkspaceMarks::hasAnnotations() const
{
    if (!patientNotes->entries().empty()) return true;
    const WorkspaceTabs& tabs = workspace_.tabs();
    return hasMeasurements() || (tabs.obliqueTab() && tabs.obliqueTab()->marks().hasMeasurements()) ||
           (tabs.vrtTab() && tabs.vrtTab()->marks().hasMeasurements());
}

void WorkspaceMarks::deleteAllAnnotations()
{
    // A study can be known from the browser, from a loaded volume and from a reference series. The
    // set makes sure that its files are deleted once.
    std::set<QString> studies;
    for (const BrowserStudy& study : workspace_.study().browserStudies()) studies.insert(study.id);
    for (const VolumePtr& volume : workspace_.volumes())
        if (volume) studies.insert(volume->annotationStudy());
    for (const ReferenceSeries& series : workspace_.study().references()) studies.insert(series.study);
    StudyAnnotations& store = patientNotes->annotationFiles();
    for (const QString& study : studies) store.deleteStudy(study);

    // The files are gone by now; what follows clears the marks on screen, with the two tabs asked
    // separately, and finally the patient's entries.
    clearMeasurements();
    if (workspace_.tabs().obliqueTab()) workspace_.tabs().obliqueTab()->marks().clearMeasurements();
    if (workspace_.tabs().vrtTab()) workspace_.tabs().vrtTab()->marks().clearMeasurements();
    patientNotes->clearEntries();
}

// Clears the owner and its whole slot family, whichever of them it is called on. Saved files are
// not touched here; deleteAllAnnotations() deletes them beforehand.
void WorkspaceMarks::clearMeasurements()
{
    Workspace& owner = workspace_.annotationOwnerOrSelf();
    for (Workspace* w : owner.slotFamily()) {
        // The counter is raised before the marks go, so that a tool in progress can notice that it
        // was cancelled.
        ++w->tools().toolCancellation;
        w->marks().resetMeasurementState();
    }
    // The assessments themselves stay and lose only their target. `targeted` is read before each
    // target is removed, and without any target nothing is written back.
    PatientNotes::Assessments assessments = patientNotes->assessments();
    bool targeted = false;
    for (auto& [id, assessment] : assessments) {
        targeted = targeted || assessment.target;
        assessment.setTarget(std::nullopt);
    }
    if (targeted) patientNotes->setAssessments(std::move(assessments));
    // Numbering starts afresh for every label prefix, as no mark is left whose name could collide.
    owner.marks().nameCounters.clear();
    owner.marks().inspectedID.set(std::nullopt);
}

}  // namespace cardenor
