// The Deauville (Lugano 5-point) actions of the workspace: which PET volume
// they act on, switching an assessment, the liver and blood-pool reference
// spheres placed by command, from the landmarks of a registered CT, or by
// dragging, and the score row of the target lesion's card.

#include <QFutureWatcher>
#include <QPointer>

#include <algorithm>

#include "database/StudyAnnotations.h"
#include "measure/AnnotationKey.h"
#include "measure/DeauvilleScore.h"
#include "measure/PatientNotes.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

namespace {

// Both texts are stored in referenceMessages by volume key and organ: this one when no CT
// qualifies for the search, the next when every CT was tried without a centre.
const QString registeredCTRequired = QStringLiteral("Registered CT required");
const QString landmarkNotIdentified = QStringLiteral("Anatomical landmark not identified");

// A null volume is simply not PET, so callers need no check of their own. "PT" is the DICOM
// modality code for PET.
bool isPET(const Workspace::VolumePtr& volume) { return volume && volume->modality() == u"PT"; }

// The automatic placement of one organ's sphere: the registered CTs are
// tried in order until the landmarks of one give a centre. It runs on the
// main thread between its background steps, is never cancelled, and holds
// the workspace weakly: a result for a closed window only ends the search.
class ReferencePlacement : public std::enable_shared_from_this<ReferencePlacement> {
public:
    // The PET must not be null. The key is computed from the member pet_, which is declared before
    // key_ and so already set, because the parameter has been moved from by then.
    ReferencePlacement(std::vector<Workspace::VolumePtr> cts, std::shared_ptr<PatientNotes> notes, ReferenceOrgan organ,
                       Workspace::VolumePtr pet, Workspace& workspace, bool reveal)
        : cts_(std::move(cts)), notes_(std::move(notes)), organ_(organ), pet_(std::move(pet)), workspace_(&workspace),
          reveal_(reveal), key_(annotationKey(*pet_))
    {
    }

    void tryNext()
    {
        // Reached once each CT has failed, so an empty result here means that the whole search
        // found nothing.
        if (next_ >= cts_.size()) {
            finish(std::nullopt);
            return;
        }
        // The index moves on before the work starts, so the next call to tryNext takes the
        // following CT whatever becomes of this one.
        const Workspace::VolumePtr ct = cts_[next_++];
        // The landmark task is shared by every search on this CT, and a
        // future keeps only one continuation: each search watches it.
        using Watcher = QFutureWatcher<std::vector<ReferenceLocator::Chest>>;
        auto* watcher = new Watcher;
        // The captured self keeps the search alive between its steps, as nothing else owns it; it
        // must therefore be held by a shared_ptr from the start.
        QObject::connect(watcher, &Watcher::finished, watcher, [self = shared_from_this(), ct, watcher] {
            std::vector<ReferenceLocator::Chest> chest;
            // A task that was cancelled or threw has no result to read. The search then goes on
            // with an empty landmark list.
            if (watcher->future().resultCount() > 0) chest = watcher->result();
            // The watcher is still delivering its own signal here, so it is deleted later from the
            // event loop.
            watcher->deleteLater();
            self->locate(ct, std::move(chest));
        });
        // Set after the connection, so that a task already finished still reports to the handler.
        watcher->setFuture(notes_->chestTask(ct));
    }

private:
    void locate(const Workspace::VolumePtr& ct, std::vector<ReferenceLocator::Chest> chest)
    {
        // The search itself runs in the background and touches only the volumes and landmarks. The
        // outcome goes back to the main thread, where finish may change the notes and the
        // workspace.
        TaskScheduler::current().startWork([self = shared_from_this(), ct, chest = std::move(chest)] {
            std::optional<Float3> centre;
            try {
                centre = ReferenceLocator::locate(self->organ_, chest, *ct, *self->pet_);
            } catch (...) {
                // No centre: the next CT is tried.
            }
            deliverToMainThread([self, centre] {
                if (centre)
                    self->finish(centre);
                else
                    self->tryNext();
            });
        });
    }

    void finish(std::optional<Float3> centre)
    {
        // The running mark is taken off before any early return below. If it stayed,
        // locateReference would refuse this organ on this volume from then on. A key whose last
        // organ goes is removed with it.
        if (const auto running = notes_->locating().find(key_);
            running != notes_->locating().end() && running->second.contains(organ_))
            notes_->locating.modify([&](auto& locating) {
                locating[key_].erase(organ_);
                if (locating[key_].empty()) locating.erase(key_);
            });
        Workspace* w = workspace_;
        // The study was replaced, or a sphere was placed meanwhile.
        if (!w || w->marks().patientNotes != notes_) return;
        // A sphere placed by hand while the search ran wins over the automatic one.
        if (const auto spheres = notes_->references().find(key_);
            spheres != notes_->references().end() && spheres->second.contains(organ_))
            return;
        if (!centre) {
            notes_->referenceMessages.modify([&](auto& messages) { messages[key_][organ_] = landmarkNotIdentified; });
            return;
        }
        w->marks().setReferenceSphere(organ_, pet_, *centre, std::nullopt, true);
        // Spheres located because an assessment was switched on do not move the view; only the
        // explicit placing command does.
        if (!reveal_) return;

        Workspace& owner = w->root();
        Workspace* shown = w;
        // During a comparison the view to move is the first slot of row 0, the current scan, which
        // is also the scan petVolume reads.
        if (owner.comparison().comparing()) {
            const auto slot = owner.assignedPanes().find(0);
            shown = slot != owner.assignedPanes().end() ? slot->second.get() : nullptr;
        }
        if (!shown) return;
        const Pane pane = shown->focusedPane();
        // The centre is in the patient space of the PET's study, so a pane that shows another
        // study, or nothing, is not moved.
        if (const Workspace::VolumePtr volume = shown->volume(pane); volume && volume->study() == pet_->study())
            shown->setLocation(*centre, pane);
    }

    std::vector<Workspace::VolumePtr> cts_;
    // Index of the CT to try next; equal to the size of cts_ when none is left.
    std::size_t next_ = 0;
    std::shared_ptr<PatientNotes> notes_;
    ReferenceOrgan organ_;
    Workspace::VolumePtr pet_;
    // Becomes null when the workspace is destroyed, which finish checks before it uses it.
    QPointer<Workspace> workspace_;
    bool reveal_;
    QString key_;
};

}  // namespace

WorkspaceMarks::VolumePtr WorkspaceMarks::petVolume() const
{
    const Workspace& owner = workspace_.root();
    // In a comparison the PET comes from the scan of row 0, whichever slot asks. It is looked up
    // in the browser by the row's identifier.
    if (owner.comparison().comparing()) {
        if (owner.comparison().rowSources().empty()) return nullptr;
        const QString& scan = owner.comparison().rowSources().front();
        for (const WorkspaceComparison::ScanChoice& choice : owner.comparison().allBrowserSeries()) {
            if (choice.identifier() != scan) continue;
            for (const VolumePtr& volume :
                 Volume::emissionSeries(choice.acquisition.volumes, workspace_.settings.current()->corrected))
                if (isPET(volume)) return volume;
            // The scan was found but holds no PET. The search ends here and does not fall back to
            // this workspace's own nuclear volume.
            return nullptr;
        }
        return nullptr;
    }
    // Outside a comparison the shown nuclear volume comes first. Without a PET there, one of the
    // same study that overlaps the shown anatomy is taken, so the actions also work while only the
    // CT is on screen.
    if (isPET(workspace_.nuclear())) return workspace_.nuclear();
    const VolumePtr& shown = workspace_.anatomy();
    if (!shown) return nullptr;
    for (const VolumePtr& volume : workspace_.annotationOwnerOrSelf().volumes())
        if (isPET(volume) && volume->study() == shown->study() && volume->fusionOverlapCenter(*shown)) return volume;
    return nullptr;
}

WorkspaceMarks::VolumePtr WorkspaceMarks::referenceVolume(Pane pane) const
{
    // Spheres belong to slices of a volume, so a volume rendering or a reference series has none
    // to show.
    if (workspace_.isVRT() || workspace_.referenceSeries()) return nullptr;
    const VolumePtr shown = workspace_.volume(pane);
    if (!shown) return nullptr;
    // An emission pane shows only its own spheres, and only for PET; it never borrows those of
    // another volume.
    if (shown->isEmission()) return isPET(shown) ? shown : nullptr;
    if (shown->modality() != u"CT") return nullptr;
    const Workspace& owner = workspace_.annotationOwnerOrSelf();
    // Candidates are tried from the nearest: this workspace's nuclear volume, the owner's, then
    // all the owner's volumes. The same volume may appear more than once, which is harmless
    // because the first match is returned.
    std::vector<VolumePtr> candidates;
    if (workspace_.nuclear()) candidates.push_back(workspace_.nuclear());
    if (owner.nuclear()) candidates.push_back(owner.nuclear());
    candidates.insert(candidates.end(), owner.volumes().begin(), owner.volumes().end());
    const auto& references = patientNotes->references();
    for (const VolumePtr& candidate : candidates) {
        if (!candidate || !candidate->isEmission() || candidate->study() != shown->study()) continue;
        if (!candidate->fusionOverlapCenter(*shown)) continue;
        const auto spheres = references.find(annotationKey(*candidate));
        // Overlap alone is not enough: a volume without spheres is passed over so that a later one
        // that has some can be shown on this CT.
        if (spheres != references.end() && !spheres->second.empty()) return candidate;
    }
    return nullptr;
}

void WorkspaceMarks::toggleDeauville(const VolumePtr& volume)
{
    if (!volume) return;
    // Works on a copy, which is handed back as a whole below.
    PatientNotes::Assessments assessments = patientNotes->assessments();
    DeauvilleAssessment& assessment = assessments[volume->id()];  // the defaults when new
    // The flag is optional: unset and false both become true, and true becomes false.
    assessment.enabled = assessment.enabled != true;
    const auto& selection = patientNotes->functionalSelection();
    // A lesion selected on this same volume becomes the target. A selection on another volume
    // leaves the earlier target in place.
    if (selection && selection->volumeID == volume->id()) assessment.setTarget(selection->id);
    const bool on = *assessment.enabled;
    patientNotes->setAssessments(std::move(assessments));  // saves it
    if (!on) return;

    const QString key = annotationKey(*volume);
    // Only organs without a sphere are searched for, so switching off and on again keeps the
    // spheres already placed.
    for (ReferenceOrgan organ : allCases<ReferenceOrgan>()) {
        const auto spheres = patientNotes->references().find(key);
        if (spheres == patientNotes->references().end() || !spheres->second.contains(organ))
            locateReference(organ, volume, false);
    }
}

void WorkspaceMarks::placeReference(ReferenceOrgan organ, const VolumePtr& volume)
{
    if (!volume) return;
    // The command works as a switch: an existing sphere is removed, a missing one is searched for
    // and then shown.
    const auto spheres = patientNotes->references().find(annotationKey(*volume));
    if (spheres != patientNotes->references().end() && spheres->second.contains(organ))
        removeReference(organ, volume);
    else
        locateReference(organ, volume, true);
}

void WorkspaceMarks::locateReference(ReferenceOrgan organ, const VolumePtr& pet, bool reveal)
{
    if (!pet) return;
    const QString key = annotationKey(*pet);
    PatientNotes& notes = *patientNotes;
    // One search per volume and organ at a time. A second request is dropped, and its wish to
    // reveal the result with it.
    if (const auto running = notes.locating().find(key);
        running != notes.locating().end() && running->second.contains(organ))
        return;

    const Workspace& owner = workspace_.annotationOwnerOrSelf();
    // The order matters, since it decides which CT is offered first: the one shown here, then the
    // owner's, then the rest. Null entries are erased before the list is passed on.
    std::vector<VolumePtr> candidates;
    if (workspace_.anatomy()) candidates.push_back(workspace_.anatomy());
    if (owner.anatomy()) candidates.push_back(owner.anatomy());
    candidates.insert(candidates.end(), owner.volumes().begin(), owner.volumes().end());
    std::erase(candidates, nullptr);
    std::vector<VolumePtr> cts = ReferenceLocator::registeredCTs(*pet, organ, candidates);
    if (cts.empty()) {
        // No search starts, so no running mark is set; only the message tells the user why.
        notes.referenceMessages.modify([&](auto& messages) { messages[key][organ] = registeredCTRequired; });
        return;
    }

    // Must be set before the search starts, because finish is what takes it off again.
    notes.locating.modify([&](auto& locating) { locating[key].insert(organ); });
    // A message from an earlier attempt would contradict the search now running.
    if (const auto messages = notes.referenceMessages().find(key);
        messages != notes.referenceMessages().end() && messages->second.contains(organ))
        notes.referenceMessages.modify([&](auto& all) {
            all[key].erase(organ);
            if (all[key].empty()) all.erase(key);
        });
    // No one keeps this pointer: the search holds itself through its pending handlers and is freed
    // after the last one.
    std::make_shared<ReferencePlacement>(std::move(cts), patientNotes, organ, pet, workspace_, reveal)->tryNext();
}

void WorkspaceMarks::removeReference(ReferenceOrgan organ, const VolumePtr& volume)
{
    if (!volume) return;
    const QString key = annotationKey(*volume);
    const auto spheres = patientNotes->references().find(key);
    if (spheres == patientNotes->references().end()) return;
    const auto sphere = spheres->second.find(organ);
    if (sphere == spheres->second.end()) return;
    // Copied before the erase below, which invalidates the iterator. The id is needed afterwards
    // to drop a selection of this sphere.
    const QString id = sphere->second.id;
    patientNotes->references.modify([&](auto& references) {
        references[key].erase(organ);
        if (references[key].empty()) references.erase(key);
    });
    patientNotes->annotationFiles().deleteReference(organ, *volume);
    if (patientNotes->selectedReference() && patientNotes->selectedReference()->id == id)
        patientNotes->selectedReference.set(std::nullopt);
}

void WorkspaceMarks::setReferenceSphere(ReferenceOrgan organ, const VolumePtr& volume, Float3 center,
                                   const std::optional<ImageMeasurement>& existing, bool save)
{
    if (!volume) return;
    const float radius = sphereRadius(organ);
    // A sphere that does not fit in the volume is refused and nothing changes, so a drag beyond
    // the edge leaves the last accepted position.
    if (!containsSphere(*volume, center, radius)) return;
    const QString key = annotationKey(*volume);

    ImageMeasurement mark;
    // The given mark comes first, then the stored sphere, then a new one. Reusing a mark keeps its
    // id, so a selection of the sphere survives the move.
    if (existing) {
        mark = *existing;
    } else if (const auto spheres = patientNotes->references().find(key);
               spheres != patientNotes->references().end() && spheres->second.contains(organ)) {
        mark = spheres->second.at(organ);
    } else {
        mark.number = 1;
        mark.tool = DrawTool::voi;
        mark.normal = {0, 0, 1};
        mark.sourcePane = Pane::axial;
        mark.sourcePlane = Pane::axial;
    }
    mark.referenceOrgan = organ;
    mark.a = center;
    // The second point lies one radius along x: a centre at (10, 20, 30) with radius 5 gives (15,
    // 20, 30).
    mark.b = center + Float3{radius, 0, 0};
    mark.emissionSourceID = volume->id();
    // Only the maximum feeds the score, and a dragged sphere is read on
    // every step: no SUVpeak search.
    if (const std::optional<Region> region = mark.region())
        mark.stats = ImageMeasurement::computeMeasurements(*volume, *region, false, workspace_.windowing().threshold());
    // Replaces the earlier entry, so a volume has at most one sphere per organ.
    patientNotes->references.modify([&](auto& references) { references[key].insert_or_assign(organ, mark); });
    // Without save only the sphere in memory changes, which suits the steps of a drag; the
    // position reaches the file only through a call with save set.
    if (save) patientNotes->annotationFiles().saveMeasurement(mark, *volume);
}

std::vector<Measurements::Row> WorkspaceMarks::deauvilleRows(const ImageMeasurement& mark, const Volume& volume) const
{
    if (!workspace_.settings.current()->showDeauville) return {};
    const auto assessment = patientNotes->assessments().find(volume.id());
    if (assessment == patientNotes->assessments().end()) return {};
    const DeauvilleAssessment& a = assessment->second;
    // The row appears only on the card of the assessment's target, so other lesions on the same
    // volume show none.
    if (a.enabled != true || a.target != mark.id || !allowsDeauville(volume, a.confirmedFDG)) return {};
    const std::optional<UptakeReading> lesion = mark.uptakeReading(1.0f);
    if (!lesion) return {};
    const std::optional<ImageMeasurement> liver = patientNotes->referenceMeasurements(ReferenceOrgan::liver, volume);
    const std::optional<ImageMeasurement> blood = patientNotes->referenceMeasurements(ReferenceOrgan::blood, volume);
    // The score compares the lesion with both references, so one missing sphere or one without
    // statistics hides the row.
    if (!liver || !blood || !liver->stats.distribution || !blood->stats.distribution) return {};
    const std::optional<int> score = deauvilleScore(a.finding, lesion->maximum, blood->stats.distribution->maximum,
                                                    liver->stats.distribution->maximum);
    // When the finding and the three maxima give no score, the row stays and asks for a look at
    // the references.
    return {{QStringLiteral("Deauville"),
             score ? QStringLiteral("Score ") + QString::number(*score) : QStringLiteral("Review references")}};
}

}  // namespace cardenor
