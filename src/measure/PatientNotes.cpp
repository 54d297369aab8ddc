/*
 * Keeps one register of marks for a viewer window and answers which of them measure a given
 * emission volume. Workspaces feed it through `reconcile`, which merges their list changes into
 * `entries_`; `emissionEntries` filters that map, and `maximumPoints` builds on the result.
 * Reference spheres are read through a cache per volume and organ, and chest scans through a map
 * of futures. Changes build a full copy of a map and store it in one step, so listeners of
 * `changed` never see a half-edited one.
 */
#include "measure/PatientNotes.h"

#include <QLoggingCategory>
#include <QPromise>

#include <algorithm>

#include "measure/AnnotationKey.h"
#include "measure/DeauvilleScore.h"
#include "platform/GuardedWork.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(notesLog, "cardenor.measure.notes")

}  // namespace

PatientNotes::PatientNotes(QObject* parent) : QObject(parent) {}

PatientNotes::PatientNotes(std::shared_ptr<StudyAnnotations> annotationFiles, AssessmentWriter writeAssessments,
                           QObject* parent)
    : QObject(parent), annotationFiles_(std::move(annotationFiles)), writeAssessments_(std::move(writeAssessments))
{
}

PatientNotes::~PatientNotes() = default;

void PatientNotes::announceChange(const void*) { emit changed(); }

void PatientNotes::setAssessments(Assessments assessments)
{
    // The new map is in place before the writer runs, and listeners hear of it only after the
    // writer has returned.
    Assessments previous = std::exchange(assessments_, std::move(assessments));
    if (writeAssessments_) writeAssessments_(assessments_, previous);
    emit changed();
}

void PatientNotes::setAssessment(const QString& volumeID, const std::optional<DeauvilleAssessment>& assessment)
{
    Assessments next = assessments_;
    if (assessment)
        next.insert_or_assign(volumeID, *assessment);
    else
        next.erase(volumeID);
    setAssessments(std::move(next));
}

void PatientNotes::setEntries(std::map<QString, Entry> entries)
{
    entries_ = std::move(entries);
    emit changed();
}

bool PatientNotes::isRegistered(const ImageMeasurement& mark)
{
    // An arrow counts unless `projectionArrow` is true, so an unset flag counts as a plain arrow.
    return mark.tool == DrawTool::annotate || (mark.tool == DrawTool::arrow && mark.projectionArrow != true) ||
           mark.segmentation || mark.emissionSourceID || (mark.targetVolume && mark.targetVolume->detectorView());
}

void PatientNotes::reconcile(const std::vector<ImageMeasurement>& old, const std::vector<ImageMeasurement>& updated,
                             QObject* owner)
{
    const auto registered = [](const std::vector<ImageMeasurement>& marks) {
        std::vector<const ImageMeasurement*> result;
        for (const ImageMeasurement& mark : marks)
            if (isRegistered(mark)) result.push_back(&mark);
        return result;
    };
    const std::vector<const ImageMeasurement*> leaving = registered(old);
    const std::vector<const ImageMeasurement*> staying = registered(updated);
    // Without this exit, each edit of purely local marks would emit `changed` for an unaltered
    // register.
    if (leaving.empty() && staying.empty()) return;

    std::map<QString, Entry> next = entries_;
    for (const ImageMeasurement* mark : leaving) {
        const auto found = next.find(mark->id);
        // Only this workspace's own entries; another's stay.
        if (found != next.end() && owner && found->second.owner.data() == owner) next.erase(found);
    }
    // Kept marks were erased above together with the removed ones, so their order has to come from
    // `entries_`, which is still untouched; looking in `next` would give every kept mark a new
    // number.
    for (const ImageMeasurement* mark : staying) {
        std::int64_t order;
        if (const auto known = entries_.find(mark->id); known != entries_.end()) {
            order = known->second.order;
            // Entries stored through `setEntries` do not advance the counter, so a known mark may
            // hold the very number due next. With order 0 and `nextOrder_` 0, the counter moves to
            // 1 and the next new mark gets a different number.
            if (order == nextOrder_) ++nextOrder_;
        } else {
            order = nextOrder_++;
        }
        // Also replaces an entry that another workspace held under the same id: the last workspace
        // to list the mark becomes its owner.
        next.insert_or_assign(mark->id, Entry{owner, *mark, order});
    }
    setEntries(std::move(next));
}

void PatientNotes::clearEntries()
{
    setEntries({});
    functionalSelection.set(std::nullopt);
}

std::vector<PatientNotes::Entry> PatientNotes::emissionEntries(const QString& volumeID) const
{
    std::vector<Entry> result;
    for (const auto& [id, entry] : entries_) {
        // The pointer turns null when its workspace is destroyed; such an entry stays in the map
        // but no longer counts.
        if (!entry.owner) continue;
        const ImageMeasurement& mark = entry.mark;
        // A segmentation is judged by its own source alone; `emissionSourceID` matters only for
        // marks without one.
        const bool measures =
            mark.segmentation
                ? mark.segmentation->source && mark.segmentation->source->isEmission() &&
                      mark.segmentation->source->id() == volumeID
                : mark.emissionSourceID == volumeID && isStatisticsTool(mark.tool);
        if (measures) result.push_back(entry);
    }
    // The map yields entries by id, so they are put in order of making here; equal orders stay
    // sorted by id.
    std::stable_sort(result.begin(), result.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    return result;
}

std::vector<Float3> PatientNotes::maximumPoints(const QString& volumeID) const
{
    std::map<QString, Float3> points;
    for (const Entry& entry : emissionEntries(volumeID)) {
        const ImageMeasurement& mark = entry.mark;
        if (mark.segmentation && mark.segmentation->maximumPoint)
            points.insert_or_assign(mark.id, *mark.segmentation->maximumPoint);
        else if (mark.stats.distribution && mark.stats.distribution->maximumPoint)
            points.insert_or_assign(mark.id, *mark.stats.distribution->maximumPoint);
    }
    // Live values go last because they override the stored ones. A live entry without a point
    // removes the stored maximum, which would otherwise show a spot that no longer applies.
    for (const auto& [id, live] : liveMaxima())
        if (live.source == volumeID) {
            if (live.point)
                points.insert_or_assign(id, *live.point);
            else
                points.erase(id);
        }
    std::vector<Float3> result;
    result.reserve(points.size());
    for (const auto& [id, point] : points) result.push_back(point);
    return result;
}

std::optional<ImageMeasurement> PatientNotes::referenceMeasurements(ReferenceOrgan organ, const Volume& volume)
{
    const auto spheres = references().find(annotationKey(volume));
    if (spheres == references().end()) return std::nullopt;
    const auto sphere = spheres->second.find(organ);
    if (sphere == spheres->second.end()) return std::nullopt;
    // Works on a copy, so the published sphere keeps the statistics of the volume it was placed
    // on.
    ImageMeasurement mark = sphere->second;
    if (mark.emissionSourceID == volume.id()) return mark;  // placed on this volume

    const std::optional<Region> region = mark.region();
    // The fit is tested before the cache is consulted, so a sphere moved partly outside gives
    // nothing, even when an earlier reading exists.
    if (!region || !containsSphere(volume, mark.a, sphereRadius(organ))) return std::nullopt;
    std::map<ReferenceOrgan, Reading>& readings = readings_[volume.id()];
    const auto cached = readings.find(organ);
    // A new id or centre makes the reading stale; it is then computed again and overwrites the old
    // one, leaving one reading per volume and organ.
    if (cached != readings.end() && cached->second.markID == mark.id && cached->second.center == mark.a) {
        mark.stats = cached->second.stats;
    } else {
        mark.stats = ImageMeasurement::computeMeasurements(volume, *region, false, 0);
        readings.insert_or_assign(organ, Reading{mark.id, mark.a, mark.stats});
    }
    // The returned copy names the volume its statistics now belong to.
    mark.emissionSourceID = volume.id();
    return mark;
}

PatientNotes::ChestTask PatientNotes::chestTask(const std::shared_ptr<const Volume>& ct)
{
    // Finished tasks are returned as well, so a scan that failed is not tried again; its empty
    // list stands.
    if (const auto known = chestLocations_.find(ct->id()); known != chestLocations_.end()) return known->second;
    // A `QPromise` can be moved but not copied; sharing it lets this function take the future
    // while the closure keeps the promise alive.
    auto promise = std::make_shared<QPromise<std::vector<ReferenceLocator::Chest>>>();
    ChestTask task = promise->future();
    promise->start();
    startGuardedWork(notesLog(), QStringLiteral("The chest landmarks of a CT"), [promise, ct] {
        // The task yields a list whatever happens: a failed scan finds no
        // lungs. The failure goes on to the guard, which logs it.
        std::vector<ReferenceLocator::Chest> landmarks;
        std::exception_ptr failure;
        try {
            landmarks = ReferenceLocator::chestLandmarks(*ct);
        } catch (...) {
            failure = std::current_exception();
        }
        // The result must be added before `finish`, since a finished promise accepts no more, and
        // the rethrow comes last so that waiting readers are released even on failure.
        promise->addResult(std::move(landmarks));
        promise->finish();
        if (failure) std::rethrow_exception(failure);
    });
    chestLocations_.emplace(ct->id(), task);
    return task;
}

}  // namespace cardenor
