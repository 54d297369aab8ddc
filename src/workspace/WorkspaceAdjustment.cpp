// The contour adjustment of a segmented lesion: new tolerances from its
// card's sliders, or a boundary piece traced in the contour mode. One
// worker per lesion pauses 20 ms before each computation, so that a moving
// slider costs one computation per pause, and installs only the result of
// the newest request.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "segmentation/LesionMask.h"
#include "segmentation/SegmentationError.h"
#include "volume/Volume.h"
#include "workspace/LesionWork.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTasks.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

using Mask = std::shared_ptr<LesionMask>;

constexpr std::chrono::milliseconds adjustmentPause{20};
const QString searchBoundary = QStringLiteral("Contour meets the search boundary.");

// A request holding NaN never equals anything, so it could never settle.
bool isFinite(const SegmentationAdjustment& adjustment)
{
    // The two bounds of `hu` are tested only when it is set; a request without it passes on
    // fraction and radius alone.
    return std::isfinite(adjustment.fraction) && std::isfinite(adjustment.radius) &&
           (!adjustment.hu || (std::isfinite(adjustment.hu->lowerBound) && std::isfinite(adjustment.hu->upperBound)));
}

// The new mask for `request`: the outlines alone on the current mask when
// the tolerances are its own, else the base mask segmented again with the
// request and every edit applied again in order.
Mask adjustedMask(const LesionWork& work, const SegmentationAdjustment& request, const Mask& current,
                  const Mask& base, const std::vector<FreehandSlice>& outlines, const std::vector<Camera>& cameras,
                  const StationConfiguration& station, const CancellationToken& token)
{
    // The current mask already contains its own edits, so only the new outlines are worked in and
    // the old list is merely handed along. A slider moved away and back within one pause also
    // arrives here with equal tolerances, but without outlines, and then takes the full path
    // below.
    if (request == current->adjustment() && !outlines.empty())
        return current->applyingEdits(outlines, current->edits, token);

    // Both branches start from `base`, the mask the worker was created with, and not from the last
    // result. Line, seed, source and settings thus stay the same however many rounds the worker
    // runs. The current mask is passed to fromLine() only while it carries no edits.
    Mask mask = base->initialization
                    ? work.fromLine(base->initialization->line, base->source, base->settings, station,
                                    base->drawingNormal, request, current->edits.empty() ? current : nullptr, token)
                    : work.resegment(base->seed, base->source, base->settings, request, base->peakCache, token);
    // The segmentation above starts without edits, so the earlier ones are replayed first and the
    // new outlines follow in the order they were traced. With two edits on the current mask and
    // one queued outline, three are applied.
    std::vector<FreehandSlice> edits = current->edits;
    edits.insert(edits.end(), outlines.begin(), outlines.end());
    mask = mask->applyingEdits(edits, {}, token);

    // A CT lesion's new contour is sliced here for the panes, so that they
    // draw it at once.
    if (base->initialization)
        for (const Camera& camera : cameras) {
            // Checked before each camera, so that a cancelled adjustment stops between two panes
            // instead of slicing for all of them.
            token.throwIfCancelled();
            mask->outline(camera.normal, camera.center);
            mask->axesInPlane(camera.normal, camera.center);
        }
    return mask;
}

// The worker of one lesion; it lives while a pause or a computation holds it.
class AdjustmentWorker : public std::enable_shared_from_this<AdjustmentWorker> {
public:
    // `base` and the LesionWork are taken once and serve every round. The token is a copy of the
    // one in adjustmentWorkers, and cleanUp() compares the two to tell whether the table entry is
    // still this worker's.
    AdjustmentWorker(Workspace& workspace, QString id, Mask base, CancellationToken token)
        : workspace_(&workspace), id_(std::move(id)), base_(std::move(base)), token_(std::move(token)),
          work_(LesionWork::current())
    {
    }

    // Must be called on an object owned by a shared_ptr, since waitThenCompute() uses
    // shared_from_this(). The caller needs to keep no pointer: the scheduled callback holds the
    // worker from here on.
    void start()
    {
        if (!workspace_) return;
        if (token_.isCancelled()) {
            cleanUp();
            return;
        }
        waitThenCompute();
    }

private:
    void waitThenCompute()
    {
        TaskScheduler::current().schedule(adjustmentPause, [self = shared_from_this()] { self->compute(); });
    }

    void compute()
    {
        // cancelAdjustment() erases the request and the outlines itself, so a worker that wakes up
        // after it has nothing to do.
        if (token_.isCancelled() || !workspace_) return;
        Workspace& w = *workspace_;
        // The request is read after the pause, not when the pause was scheduled. Three slider
        // moves within 20 ms overwrite the same entry, and only the third is computed.
        const auto requested = w.marks().requestedAdjustments().find(id_);
        if (requested == w.marks().requestedAdjustments().end()) {
            cleanUp();
            return;
        }
        // A copy, because the entry can be overwritten during the computation; finish() compares
        // this copy with the entry as it is then.
        const SegmentationAdjustment request = requested->second;
        const auto& marks = w.marks().measurements();
        const auto mark = std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == id_; });
        if (mark == marks.end() || !mark->segmentation) {
            cleanUp();
            return;
        }
        // Read anew in each round: after an installed result this is the adjusted mask with its
        // edits, while `base_` stays what it was.
        const Mask current = mark->segmentation;
        const auto queued = w.marks().pendingOutlines.find(id_);
        // The outlines are copied and stay in the queue until finish() accepts a result. If this
        // round turns out to be outdated, the next one finds them all again.
        std::vector<FreehandSlice> outlines = queued != w.marks().pendingOutlines.end() ? queued->second
                                                                                : std::vector<FreehandSlice>{};
        // Only panes that show slices get a camera; projections and the VRT view are left out. The
        // cameras are collected before the task starts, so the background work need not ask the
        // workspace for them.
        std::vector<Camera> cameras;
        if (!w.isVRT())
            for (Pane pane : w.layout().layoutPanes())
                if (!w.isProjection(pane)) cameras.push_back(w.camera(pane, {1, 1}));

        // Counted before the vector is moved into the task below, after which its size would no
        // longer tell.
        const std::size_t used = outlines.size();
        // The computation captures its inputs but neither the worker nor the workspace. The second
        // callback holds the worker, which keeps it alive until finish() has run.
        runInBackground<Mask>(
            &w, token_,
            [work = work_, request, current, base = base_, outlines = std::move(outlines),
             cameras = std::move(cameras), station = w.settings.current()](const CancellationToken& token) {
                return adjustedMask(work, request, current, base, outlines, cameras, *station, token);
            },
            [self = shared_from_this(), request, used](TaskOutcome<Mask> outcome) {
                self->finish(request, used, std::move(outcome));
            });
    }

    // Installs the result only if request and outlines are still those it was computed from.
    // Otherwise the result is dropped, whether it succeeded or failed, and another round begins.
    void finish(const SegmentationAdjustment& request, std::size_t used, TaskOutcome<Mask> outcome)
    {
        Workspace& w = *workspace_;
        // The marks are changed in this copy and put back as a whole by replaceMeasurements().
        std::vector<ImageMeasurement> marks = w.marks().measurements();
        const auto mark = std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == id_; });
        if (mark == marks.end()) {
            cleanUp();
            return;
        }
        // Asked twice below: before the result is installed, and again afterwards, because code
        // told of the change may have made a new request in between.
        const auto isCurrent = [&] {
            const auto requested = w.marks().requestedAdjustments().find(id_);
            return requested != w.marks().requestedAdjustments().end() && requested->second == request;
        };
        // Comparing the counts is enough because applyOutline() appends to the queue. If one
        // outline was used and a second was traced meanwhile, 2 differs from 1, and the next round
        // applies both.
        const auto queued = w.marks().pendingOutlines.find(id_);
        const std::size_t pending = queued != w.marks().pendingOutlines.end() ? queued->second.size() : 0;
        if (isCurrent() && pending == used) {
            // Erased on success and on failure. An installed mask already holds these outlines
            // among its edits, so leaving them queued would apply them twice; a failing outline
            // would fail again in every later round.
            w.marks().pendingOutlines.erase(id_);
            // A missing value and a null mask are both treated as a failure.
            if (const Mask& adjusted = outcome.value.value_or(nullptr)) {
                mark->segmentation = adjusted;
                w.marks().alignToLesionAxes(*mark, *adjusted);
                // Copied after the axes are aligned, so that the saved mark has them, and before
                // `marks` is moved away, since `mark` points into it.
                const ImageMeasurement updated = *mark;
                w.marks().replaceMeasurements(std::move(marks));
                w.marks().saveMeasurement(updated);
                // The status line speaks for the lesion selected last. An empty text removes an
                // earlier boundary message.
                if (w.marks().lastSelectedID() == id_)
                    w.marks().segmentationStatus.set(adjusted->reachedBoundary ? searchBoundary : QString());
            } else {
                // The mark keeps its previous mask; the error is stored under its id until the
                // next accepted request or a cancellation removes it.
                w.marks().adjustmentErrors.modify([&](auto& errors) { errors.insert_or_assign(id_, outcome.error); });
            }
            if (isCurrent()) {
                cleanUp();
                return;
            }
        }
        // A newer request or outline arrived meanwhile: compute again.
        if (workspace_ && !token_.isCancelled())
            waitThenCompute();
        else
            cleanUp();
    }

    // The worker's own entries go; an entry of a newer worker stays.
    void cleanUp()
    {
        if (!workspace_) return;
        Workspace& w = *workspace_;
        // The table first, so that views told of the request see it settled.
        if (const auto entry = w.marks().adjustmentWorkers.find(id_);
            entry != w.marks().adjustmentWorkers.end() && entry->second == token_)
            w.marks().adjustmentWorkers.erase(entry);
        if (w.marks().requestedAdjustments().contains(id_))
            w.marks().requestedAdjustments.modify([&](auto& requests) { requests.erase(id_); });
    }

    // Becomes null when the workspace is destroyed, which a pause may outlast; start(), compute()
    // and cleanUp() test it for that reason.
    QPointer<Workspace> workspace_;
    QString id_;
    Mask base_;
    CancellationToken token_;
    LesionWork work_;
};

}  // namespace

// Finds the lesion through the patient's notes, because it may belong to another workspace than
// the one traced in. Outline and request both go to the owner, whose worker does the rest.
void WorkspaceMarks::applyOutline(std::span<const Point> stroke, const Camera& camera, const QString& id)
{
    const auto entry = patientNotes->entries().find(id);
    if (entry == patientNotes->entries().end() || !entry->second.mark.segmentation) return;
    auto* holder = qobject_cast<Workspace*>(entry->second.owner.data());
    if (!holder) return;
    Workspace& owner = *holder;
    const Mask mask = entry->second.mark.segmentation;
    FreehandSlice slice;
    try {
        // make() may reject the stroke by throwing. The reason then appears in this workspace's
        // status line and nothing is queued.
        slice = FreehandSlice::make(stroke, camera, *mask);
    } catch (const std::exception& error) {
        segmentationStatus.set(failureSentence(error));
        return;
    }
    // Queued before the request is made: with unchanged tolerances, requestAdjustment() returns at
    // once unless it finds an outline waiting.
    owner.marks().pendingOutlines[id].push_back(std::move(slice));
    // A slider request still under way is repeated rather than replaced by the mask's own
    // tolerances, which would undo the slider's move.
    const auto requested = owner.marks().requestedAdjustments().find(id);
    owner.marks().requestAdjustment(
        requested != owner.marks().requestedAdjustments().end() ? requested->second : mask->adjustment(), id);
}

void WorkspaceMarks::requestAdjustment(const SegmentationAdjustment& adjustment, const QString& id)
{
    if (!isFinite(adjustment)) return;
    const auto& marks = measurements();
    const auto mark = std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement& m) { return m.id == id; });
    if (mark == marks.end() || !mark->segmentation) return;
    const Mask mask = mark->segmentation;
    const auto requested = requestedAdjustments().find(id);
    // The newest request counts before the mask's own tolerances. With the mask at fraction 0.4
    // and 0.5 requested, moving back to 0.4 differs from 0.5 and is therefore recorded, not
    // mistaken for no change.
    const SegmentationAdjustment current =
        requested != requestedAdjustments().end() ? requested->second : mask->adjustment();
    if (adjustment == current && !pendingOutlines.contains(id)) return;

    // Stored before a worker is started, because compute() drops out when it finds no request.
    requestedAdjustments.modify([&](auto& requests) { requests.insert_or_assign(id, adjustment); });
    if (adjustmentErrors().contains(id)) adjustmentErrors.modify([&](auto& errors) { errors.erase(id); });
    if (adjustmentWorkers.contains(id)) return;  // the running worker takes the newest request
    // Table and worker hold copies of the same token: through the table cancelAdjustment() reaches
    // the worker, and the worker recognises its own entry.
    const CancellationToken token;
    adjustmentWorkers.insert_or_assign(id, token);
    std::make_shared<AdjustmentWorker>(workspace_, id, mask, token)->start();
}

// Besides stopping the worker, this withdraws its request. A result that still reaches finish()
// then matches no request and is not installed.
void WorkspaceMarks::cancelAdjustment(const QString& id)
{
    cancelTask(adjustmentWorkers, id);
    pendingOutlines.erase(id);
    if (requestedAdjustments().contains(id)) requestedAdjustments.modify([&](auto& requests) { requests.erase(id); });
    if (adjustmentErrors().contains(id)) adjustmentErrors.modify([&](auto& errors) { errors.erase(id); });
}

}  // namespace cardenor
