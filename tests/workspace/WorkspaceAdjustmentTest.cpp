// The contour adjustment worker on the manual clock: coalescing, outdated
// results, failures, traced outlines and deleted lesions.
#include <gtest/gtest.h>

#include <cmath>

#include "WorkspaceTesting.h"
#include "segmentation/LesionMask.h"
#include "segmentation/SegmentationError.h"
#include "support/LesionPhantoms.h"
#include "support/ManualScheduler.h"
#include "support/MarkTesting.h"
#include "workspace/LesionWork.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using namespace std::chrono_literals;
using test::ScopedManualScheduler;

// Checks how requested contour tolerances become new lesion masks, with the segmentation itself
// replaced by functions that record their calls. Adjusting installs those functions, commits
// lesions and looks up their current masks by mark id. A request or a trace starts a pause on the
// manual clock: advancing it 20 ms queues the computation, and runAllWork then runs it and lets
// its result reach the mark. The tests depend on that order, and look the mask up again after a
// run because a result is a new object.
SegmentationAdjustment tolerance(float fraction)
{
    // Without an HU range, and with the radius fixed at 40, two of these requests differ in their
    // fraction alone.
    return {std::nullopt, fraction, 40};
}

// Every re-segmentation is recorded; it gives a new mask on the same
// voxels, fails for a fraction of 0.9 and meets its boundary at 0.7.
struct Adjusting {
    // Declared first so that it exists before the workspace and outlives it: members are destroyed
    // in reverse order, so a worker still pausing at the end of a test goes before its clock.
    ScopedManualScheduler clock;
    std::vector<SegmentationAdjustment> requests;
    // Filled by fromLine alone, so its size also tells which of the two functions a request went
    // through.
    std::vector<std::shared_ptr<const LesionMask>> previous;
    LesionWork saved;
    test::Phantom phantom;
    std::shared_ptr<Volume> pet;
    Workspace w;

    Adjusting()
    {
        LesionWork work;
        work.resegment = [this](Float3 seed, const LesionWork::Source& volume, const SegmentationSettings& settings,
                                const std::optional<SegmentationAdjustment>& adjustment,
                                const std::shared_ptr<SegmentationPeakCache>&, const CancellationToken&) {
            // Recorded before the throw below, so a failed computation counts as a request too.
            requests.push_back(*adjustment);
            // Exact comparison of floats works here because the tests pass the same literal and
            // nothing computes with it on the way.
            if (adjustment->fraction == 0.9f) throw SegmentationError("No focal uptake was found near the seed.");
            return resegmented(seed, volume, settings, *adjustment);
        };
        work.fromLine = [this](const LesionLine& line, const LesionWork::Source& volume,
                               const SegmentationSettings& settings, const StationConfiguration&,
                               std::optional<Float3>, const std::optional<SegmentationAdjustment>& adjustment,
                               const std::shared_ptr<const LesionMask>& old, const CancellationToken&) {
            requests.push_back(*adjustment);
            previous.push_back(old);
            auto mask = resegmented((line.a + line.b) * 0.5f, volume, settings, *adjustment);
            // Dereferences the HU range, so a request for a lesion with a line must carry one;
            // tolerance() gives none.
            mask->initialization = CTLineInitialization{line, *adjustment->hu, adjustment->radius};
            return mask;
        };
        // install hands back the functions that were in place, which the destructor needs to
        // restore.
        saved = LesionWork::install(work);

        phantom.size = {16, 16, 16};
        phantom.spacing = 1;
        phantom.value = [](Float3 p) {
            return std::fabs(p.x) <= 2 && std::fabs(p.y) <= 2 && std::fabs(p.z) <= 2 ? 8.0f : 1.0f;
        };
        pet = phantom.make();
        w.loading().install(nullptr, pet, {0, 0, 0});
    }
    // The installed lambdas hold `this`. The destructor body runs before any member is destroyed,
    // so they are replaced while the vectors they write to still exist.
    ~Adjusting() { LesionWork::install(std::move(saved)); }

    std::shared_ptr<LesionMask> resegmented(Float3 seed, const std::shared_ptr<Volume>& volume,
                                            const SegmentationSettings& settings,
                                            const SegmentationAdjustment& adjustment)
    {
        auto mask = std::make_shared<LesionMask>();
        mask->source = volume;
        mask->seed = seed;
        mask->settings = settings;
        mask->settings.fraction = adjustment.fraction;
        // A ball of radius 2 about the origin whatever the seed and fraction, so tests tell
        // results apart by settings.fraction and not by the contour. No edits are set here: those
        // on a final mask were added by the worker.
        mask->cells = phantom.voxelsWhere([](Float3 p) { return p.x * p.x + p.y * p.y + p.z * p.z <= 4; });
        mask->reachedBoundary = adjustment.fraction == 0.7f;
        return mask;
    }

    // The 5 × 5 × 5 cube as the builder makes it, committed as a lesion.
    ImageMeasurement lesion()
    {
        std::unordered_set<std::int64_t> cells;
        std::vector<Int3> list;
        for (std::int64_t z = 6; z <= 10; ++z)
            for (std::int64_t y = 6; y <= 10; ++y)
                for (std::int64_t x = 6; x <= 10; ++x) {
                    // The set and the list must describe the same voxels, once as flat indices and
                    // once as coordinates.
                    cells.insert(phantom.index({x, y, z}));
                    list.push_back({x, y, z});
                }
        ImageMeasurement mark;
        mark.tool = DrawTool::segment;
        mark.number = w.marks().nextMeasurementNumber;
        mark.segmentation = LesionMask::make(pet, cells, list, {}, std::nullopt, false, {0, 0, 0}, std::nullopt,
                                             std::make_shared<SegmentationPeakCache>(), false);
        w.marks().commitMeasurement(mark);
        return mark;
    }

    // Goes through the marks anew at each call, since the mark returned by lesion() is a copy that
    // keeps its first mask. Gives null for an unknown id, which callers that dereference the
    // result must rule out.
    std::shared_ptr<LesionMask> maskOf(const QString& id) const
    {
        for (const ImageMeasurement& mark : w.marks().measurements())
            if (mark.id == id) return mark.segmentation;
        return nullptr;
    }
};

// A stroke through the corners with a point every half point between them.
std::vector<Point> stroke(std::initializer_list<Point> corners)
{
    // Needs at least one corner, as the first is read unchecked.
    std::vector<Point> points{*corners.begin()};
    for (auto it = corners.begin() + 1; it != corners.end(); ++it) {
        const Point a = *(it - 1);
        const Point b = *it;
        // A side of 9 points gives 9 / 0.5 = 18 steps. The minimum of 1 keeps a repeated corner in
        // the stroke, where a length of 0 would give no step.
        const int n = std::max(1, int(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.5)));
        for (int i = 1; i <= n; ++i) points.push_back({a.x + (b.x - a.x) * i / n, a.y + (b.y - a.y) * i / n});
    }
    return points;
}

TEST(WorkspaceAdjustment, RequestsAreCoalescedAndOutdatedResultsComputedAgain)
{
    Adjusting s;
    const ImageMeasurement mark = s.lesion();
    const auto original = s.maskOf(mark.id);

    // Its own tolerances, or a request that can never settle: nothing starts.
    s.w.marks().requestAdjustment(original->adjustment(), mark.id);
    // NaN compares unequal even to itself, so no result could ever be found to match this request.
    s.w.marks().requestAdjustment(tolerance(NAN), mark.id);
    EXPECT_TRUE(s.w.marks().adjustmentWorkers.empty());
    EXPECT_TRUE(s.w.marks().requestedAdjustments().empty());

    // Three moves within 20 ms: one computation, with the third value.
    s.w.marks().requestAdjustment(tolerance(0.3f), mark.id);
    s.clock->advance(5ms);
    s.w.marks().requestAdjustment(tolerance(0.35f), mark.id);
    s.clock->advance(5ms);
    s.w.marks().requestAdjustment(tolerance(0.5f), mark.id);
    // The requests came at 0, 5 and 10 ms, so this is 29 ms. Work is already queued, which shows
    // that the 20 ms pause runs from the first request: restarted by the last one, it would end at
    // 30 ms.
    s.clock->advance(19ms);
    EXPECT_EQ(s.clock->pendingWork(), 1u);
    s.clock->runAllWork();
    EXPECT_EQ(s.requests.size(), 1u);
    EXPECT_EQ(s.requests.back().fraction, 0.5f);
    EXPECT_EQ(s.maskOf(mark.id)->settings.fraction, 0.5f);
    EXPECT_TRUE(s.w.marks().requestedAdjustments().empty());
    EXPECT_TRUE(s.w.marks().adjustmentWorkers.empty());
    EXPECT_TRUE(s.w.marks().segmentationStatus().isEmpty());

    // A move during the computation: its result is dropped, the newest computed.
    s.w.marks().requestAdjustment(tolerance(0.6f), mark.id);
    s.clock->advance(20ms);
    // The work for 0.6 is queued but has not run. It still runs and is recorded, which makes the
    // three requests counted below 0.5, 0.6 and 0.7, and another pause precedes the last.
    s.w.marks().requestAdjustment(tolerance(0.7f), mark.id);
    s.clock->runAllWork();
    EXPECT_EQ(s.maskOf(mark.id)->settings.fraction, 0.5f);
    s.clock->advance(20ms);
    s.clock->runAllWork();
    EXPECT_EQ(s.requests.size(), 3u);
    EXPECT_EQ(s.maskOf(mark.id)->settings.fraction, 0.7f);
    // The lesion is the last selected: its boundary shows.
    EXPECT_EQ(s.w.marks().segmentationStatus(), QStringLiteral("Contour meets the search boundary."));
    EXPECT_TRUE(s.w.marks().adjustmentWorkers.empty());
}

TEST(WorkspaceAdjustment, AFailureKeepsTheContourUntilTheNextRequest)
{
    Adjusting s;
    const ImageMeasurement mark = s.lesion();
    const auto original = s.maskOf(mark.id);
    s.w.marks().requestAdjustment(tolerance(0.9f), mark.id);
    s.clock->advance(20ms);
    s.clock->runAllWork();
    // Compares pointers: the lesion keeps the very same mask, not an equal copy.
    EXPECT_EQ(s.maskOf(mark.id), original);
    EXPECT_EQ(s.w.marks().adjustmentErrors().at(mark.id), QStringLiteral("No focal uptake was found near the seed."));
    EXPECT_TRUE(s.w.marks().adjustmentWorkers.empty());

    s.w.marks().requestAdjustment(tolerance(0.5f), mark.id);
    // The error goes at the request itself, before the clock moves or anything is computed.
    EXPECT_TRUE(s.w.marks().adjustmentErrors().empty());
}

TEST(WorkspaceAdjustment, ATraceOnTheLesionsOwnTolerancesAppliesOnlyTheOutline)
{
    Adjusting s;
    const ImageMeasurement mark = s.lesion();
    const auto original = s.maskOf(mark.id);
    const Camera camera = test::axialView();  // world (x, y) at view (200 + x, 200 + y), z = 0

    // Two points enclose no area, so this only sets the hint and leaves no outline waiting.
    s.w.marks().applyOutline(std::vector<Point>{{199, 199}, {201, 199}}, camera, mark.id);
    EXPECT_EQ(s.w.marks().segmentationStatus(), QStringLiteral("Trace the new boundary on this slice."));
    EXPECT_TRUE(s.w.marks().pendingOutlines.empty());

    // The square spans world −4.5 to 4.5, so its sides run midway between voxel centres and none
    // lies on the line. It holds the centres −4 to 4, 9 × 9 = 81 voxels.
    s.w.marks().applyOutline(stroke({{195.5, 195.5}, {204.5, 195.5}, {204.5, 204.5}, {195.5, 204.5}, {195.5, 195.5}}),
                             camera, mark.id);
    EXPECT_EQ(s.w.marks().pendingOutlines.at(mark.id).size(), 1u);
    // The trace uses the same worker, with the lesion's present tolerances as the request;
    // requestAdjustment with those same values would start nothing.
    EXPECT_EQ(s.w.marks().requestedAdjustments().at(mark.id), original->adjustment());
    s.clock->advance(20ms);
    s.clock->runAllWork();
    EXPECT_TRUE(s.requests.empty());  // no re-segmentation
    const auto traced = s.maskOf(mark.id);
    EXPECT_EQ(traced->edits.size(), 1u);
    // 181 voxels: the 5 × 5 layer at z = 0 gives way to the 81 traced ones and the other four
    // layers stay.
    EXPECT_EQ(traced->cells.size(), 125u - 25u + 81u);  // the middle layer is the traced square
    EXPECT_TRUE(s.w.marks().pendingOutlines.empty());

    // New tolerances segment again and apply the trace again.
    s.w.marks().requestAdjustment(tolerance(0.5f), mark.id);
    s.clock->advance(20ms);
    s.clock->runAllWork();
    EXPECT_EQ(s.requests.size(), 1u);
    // The recorded functions return masks without edits, so equal edits mean that the worker
    // applied the trace to the new mask.
    EXPECT_EQ(s.maskOf(mark.id)->edits, traced->edits);
}

TEST(WorkspaceAdjustment, ACTLesionSegmentsAgainFromItsLine)
{
    Adjusting s;
    ImageMeasurement mark = s.lesion();
    auto base = std::make_shared<LesionMask>();
    base->source = s.pet;
    base->settings.mode = SegmentationMode::lesion;
    base->initialization = CTLineInitialization{{{-2, 0, 0}, {2, 0, 0}}, {-50, 100}, 6};
    mark.segmentation = base;
    // The mark keeps its id, so the mask with a line takes the place of the cube committed by
    // lesion().
    s.w.marks().commitMeasurement(mark);

    s.w.marks().requestAdjustment({ClosedRange<float>{-40, 90}, 0.41f, 8}, mark.id);
    s.clock->advance(20ms);
    s.clock->runAllWork();
    // Stops the test here on a failure, since the next line reads the first element.
    ASSERT_EQ(s.previous.size(), 1u);
    EXPECT_EQ(s.previous[0], base);  // without edits, the region may keep its geometry
    EXPECT_EQ(s.maskOf(mark.id)->initialization->line, base->initialization->line);
    EXPECT_EQ(s.maskOf(mark.id)->initialization->radius, 8);
}

TEST(WorkspaceAdjustment, DeletingALesionEndsItsWorkerAlone)
{
    Adjusting s;
    const ImageMeasurement gone = s.lesion();
    const ImageMeasurement kept = s.lesion();
    s.w.marks().requestAdjustment(tolerance(0.3f), gone.id);
    s.w.marks().requestAdjustment(tolerance(0.3f), kept.id);
    s.clock->advance(10ms);

    // Deleted while its worker pauses.
    std::vector<ImageMeasurement> marks = s.w.marks().measurements();
    // Works on a copy of the marks; the workspace changes only with replaceMeasurements.
    std::erase_if(marks, [&](const ImageMeasurement& mark) { return mark.id == gone.id; });
    s.w.marks().replaceMeasurements(marks);
    s.w.marks().cancelAdjustment(gone.id);
    EXPECT_FALSE(s.w.marks().adjustmentWorkers.contains(gone.id));
    // Completes the 20 ms for both requests, yet one computation is queued, that of the kept
    // lesion.
    s.clock->advance(10ms);
    EXPECT_EQ(s.clock->pendingWork(), 1u);
    s.clock->runAllWork();
    EXPECT_EQ(s.maskOf(kept.id)->settings.fraction, 0.3f);
    EXPECT_TRUE(s.w.marks().adjustmentWorkers.empty());

    // A lesion gone without a cancellation ends its worker at the next pass.
    const ImageMeasurement other = s.lesion();
    s.w.marks().requestAdjustment(tolerance(0.3f), other.id);
    s.w.marks().replaceMeasurements({});
    s.clock->advance(20ms);
    // The worker wakes after its pause, finds no such mark and ends without queuing a computation;
    // its request is dropped as well.
    EXPECT_EQ(s.clock->pendingWork(), 0u);
    EXPECT_TRUE(s.w.marks().adjustmentWorkers.empty());
    EXPECT_TRUE(s.w.marks().requestedAdjustments().empty());
}

}  // namespace
}  // namespace cardenor
