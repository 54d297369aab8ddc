// The ROI statistics of the marks, computed on the thread pool at most
// once per mark at a time. While a mark is dragged the requests wait 40 ms
// and then measure its newest shape, so that a drag of hundreds of steps
// costs a few computations; the release measures once more with SUVpeak.

#include <QLoggingCategory>
#include <QPointer>

#include <chrono>
#include <map>

#include "measure/PatientNotes.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceTasks.h"

Q_LOGGING_CATEGORY(statisticsLog, "cardenor.workspace.statistics")

namespace cardenor {

namespace {

constexpr std::chrono::milliseconds livePause{40};

// What one statistics task measures.
struct StatisticsRequest {
    QString id;
    bool live = false;
    Region region;
    std::shared_ptr<Volume> volume;
    float threshold = 0;
    CancellationToken token;
};

void measure(QPointer<Workspace> owner, StatisticsRequest request);
void store(Workspace& w, const StatisticsRequest& request, const TaskOutcome<Measurements>& outcome);

// A live task first waits, then takes the newest shape of the mark.
void start(Workspace& w, StatisticsRequest request)
{
    const QPointer<Workspace> owner = &w;
    if (!request.live) {
        measure(owner, std::move(request));
        return;
    }
    TaskScheduler::current().schedule(livePause, [owner, request = std::move(request)]() mutable {
        if (request.token.isCancelled() || !owner) return;
        if (const std::optional<ImageMeasurement> live = owner->marks().liveMeasurement(request.id))
            if (std::optional<Region> newest = live->region()) request.region = std::move(*newest);
        measure(owner, std::move(request));
    });
}

void measure(QPointer<Workspace> owner, StatisticsRequest request)
{
    if (!owner || request.token.isCancelled()) return;
    const StatisticsRequest captured = request;
    runInBackground<Measurements>(
        owner, request.token,
        [volume = request.volume, region = request.region, live = request.live,
         threshold = request.threshold](const CancellationToken& token) {
            return ImageMeasurement::computeMeasurements(*volume, region, !live, threshold, token);
        },
        [owner, captured](TaskOutcome<Measurements> outcome) {
            if (owner) store(*owner, captured, outcome);
        });
}

void store(Workspace& w, const StatisticsRequest& request, const TaskOutcome<Measurements>& outcome)
{
    const QString& id = request.id;
    if (const auto task = w.marks().statisticsTasks.find(id);
        task != w.marks().statisticsTasks.end() && task->second == request.token)
        w.marks().statisticsTasks.erase(task);
    if (!outcome.value) {
        qCWarning(statisticsLog) << "The statistics of a mark could not be computed:" << outcome.error;
        return;
    }
    const Measurements& result = *outcome.value;

    // Into the copy of the mark that is current now, first match wins.
    if (w.marks().measurementDrag() && w.marks().measurementDrag()->mark.id == id) {
        MeasurementDrag drag = *w.marks().measurementDrag();
        drag.mark.stats = result;
        w.marks().measurementDrag.set(std::move(drag));
    } else if (w.marks().groupPreviews().contains(id)) {
        w.marks().groupPreviews.modify([&](auto& previews) { previews.at(id).stats = result; });
    } else {
        std::vector<ImageMeasurement> marks = w.marks().measurements();
        const auto mark = std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == id; });
        if (mark == marks.end()) return;  // deleted meanwhile
        mark->stats = result;
        // The record keeps the threshold the card now counts at, so that a
        // report written from the files alone counts the same voxels. An
        // export preview's marks are copies: the reader's workspace writes.
        const bool recounted = !request.live && mark->countsAtThreshold() && !w.exporting().isBatchPreview &&
                               mark->mtvThreshold.value_or(defaultMTVThreshold) != request.threshold;
        std::optional<ImageMeasurement> recount;
        if (recounted) {
            mark->mtvThreshold = request.threshold;
            recount = *mark;
        }
        w.marks().replaceMeasurements(std::move(marks));
        if (recount) w.marks().resaveMeasurement(*recount);
    }
    if (!request.live) return;

    const std::optional<ImageMeasurement> live = w.marks().liveMeasurement(id);
    if (!live) return;
    if (request.volume->isEmission()) {
        const std::optional<Float3> point = result.distribution ? result.distribution->maximumPoint : std::nullopt;
        w.marks().patientNotes->liveMaxima.modify([&](auto& maxima) {
            maxima.insert_or_assign(id, PatientNotes::LiveMaximum{request.volume->id(), point});
        });
    }
    // The mark moved on while this ran: measure its newest shape.
    if (live->region() != request.region) w.marks().refreshStatistics(*live, true);
}

}  // namespace

void WorkspaceMarks::refreshStatistics(const ImageMeasurement& mark, bool live, bool atThresholdInForce)
{
    std::optional<Region> region = mark.region();
    if (!region) return;
    VolumePtr measured;
    if (mark.targetVolume && mark.targetVolume->detectorView() && mark.targetVolume->detectorView()->dynamic)
        measured = mark.targetVolume;
    else
        measured = mark.ctSourceID ? workspace_.anatomy() : workspace_.nuclear();
    if (!measured) return;
    // Only on the volume it was drawn on.
    if ((mark.ctSourceID && *mark.ctSourceID != measured->id()) ||
        (mark.emissionSourceID && *mark.emissionSourceID != measured->id()))
        return;
    // A sphere counts at the threshold its record keeps, so that opening a
    // study shows the cards the reader left and writes nothing; a drag
    // (whose commit stamps the threshold in force) and a change of that
    // threshold count at the workspace's, and `store` saves it with them.
    const float limit = live || atThresholdInForce || !mark.countsAtThreshold()
                            ? workspace_.windowing().threshold()
                            : mark.mtvThreshold.value_or(defaultMTVThreshold);
    // The running task reads the newest shape itself.
    if (live && statisticsTasks.contains(mark.id)) return;
    cancelTask(statisticsTasks, mark.id);

    CancellationToken token;
    statisticsTasks.insert_or_assign(mark.id, token);
    start(workspace_,
          StatisticsRequest{mark.id, live, std::move(*region), std::move(measured), limit, std::move(token)});
}

std::optional<float> WorkspaceMarks::keptThreshold() const
{
    std::map<float, int> counts;
    std::optional<float> newest;
    std::int64_t newestNumber = 0;
    for (const ImageMeasurement& mark : measurements()) {
        if (!mark.countsAtThreshold() || mark.ctSourceID) continue;
        const float kept = mark.mtvThreshold.value_or(defaultMTVThreshold);
        ++counts[kept];
        if (!newest || mark.number > newestNumber) {
            newest = kept;
            newestNumber = mark.number;
        }
    }
    if (!newest) return std::nullopt;
    float most = *newest;
    for (const auto& [kept, count] : counts)
        if (count > counts.at(most)) most = kept;
    return most;
}

std::optional<ImageMeasurement> WorkspaceMarks::liveMeasurement(const QString& id) const
{
    if (measurementDrag() && measurementDrag()->mark.id == id) return measurementDrag()->mark;
    if (const auto preview = groupPreviews().find(id); preview != groupPreviews().end()) return preview->second;
    return std::nullopt;
}

}  // namespace cardenor
