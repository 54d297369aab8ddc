// ROI statistics tasks on the manual clock: live coalescing, the final
// values, cancellation, live maxima and marks that get no task.
#include <gtest/gtest.h>

#include "ToolsTesting.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {
namespace {

using namespace std::chrono_literals;
using test::hotSpot;
using test::ReadingStudy;

// Shapes below are placed relative to this point, which keeps them in the plane z = 1.
constexpr Float3 origin{0, 0, 1};

// Grabs the committed circle by its inside, ready for `dragMeasurement`.
void grab(ReadingStudy& s, const ImageMeasurement& circle)
{
    // The hit test and the start of the drag must use the same camera, since `inside` is a
    // position in that view. The circle's `a` lies inside it, so its projection is a sure grip.
    const Camera view = s.view(Pane::axial);
    const Point inside = view.viewPoint(circle.a);
    ASSERT_TRUE(s.w.marks().beginMeasurementDrag(
        Pane::axial, s.w.marks().measurementHit(inside, Pane::axial, view, false), inside, view, true));
}

// Dragging and releasing give two kinds of request. A move waits for a 40 ms pause and then
// computes the newest shape without SUVpeak; the release computes at once and includes it. The
// maximum tells the shapes apart: 1 at the starting place, 9 once the hot voxel is covered.
TEST(WorkspaceStatistics, LiveRequestsCoalesceOnTheNewestShapeAndTheReleaseAddsSUVpeak)
{
    ReadingStudy s;
    const ImageMeasurement circle = s.circle(origin + Float3{-1, 0, 0}, 3);
    s.settle();
    ASSERT_TRUE(s.w.marks().measurements()[0].stats.distribution);
    EXPECT_EQ(s.w.marks().measurements()[0].stats.distribution->maximum, 1);

    grab(s, circle);
    // Setup has already started work of its own, so the checks count from here: one more for the
    // hundred moves, two more after the release.
    const int started = s.clock->workStarted();
    for (int i = 1; i <= 100; ++i) s.w.marks().dragMeasurement(Pane::axial, circle.a + Float3{0.1f * float(i), 0, 0});
    EXPECT_EQ(s.clock->workStarted(), started);  // all within the 40 ms pause
    s.clock->advance(40ms);
    EXPECT_EQ(s.clock->workStarted(), started + 1);
    s.clock->runAllWork();
    const Measurements live = s.w.marks().measurementDrag()->mark.stats;
    ASSERT_TRUE(live.distribution);
    EXPECT_EQ(live.distribution->maximum, 9);  // the newest shape covers the hot voxel
    EXPECT_FALSE(live.peak);
    EXPECT_TRUE(s.w.marks().statisticsTasks.empty());
    EXPECT_TRUE(s.w.marks().measurements()[0].stats.distribution->maximum == 1);  // the committed mark waits

    s.w.marks().finishMeasurementDrag(Pane::axial);
    EXPECT_EQ(s.clock->workStarted(), started + 2);  // at once, no pause
    s.clock->runAllWork();
    const Measurements final = s.w.marks().measurements()[0].stats;
    EXPECT_TRUE(final.peak);
    EXPECT_EQ(final.distribution->maximum, 9);
    EXPECT_TRUE(s.w.marks().statisticsTasks.empty());
}

// The final request takes over the mark's entry in `statisticsTasks`. The cancelled live work
// stays in the scheduler's queue and may still run, but it must neither store its values nor
// remove the entry that now belongs to its successor.
TEST(WorkspaceStatistics, AFinalRequestCancelsARunningLiveTask)
{
    ReadingStudy s;
    const ImageMeasurement circle = s.circle(origin + Float3{-1, 0, 0}, 3);
    s.settle();
    grab(s, circle);
    s.w.marks().dragMeasurement(Pane::axial, hotSpot);
    s.clock->advance(40ms);
    ASSERT_EQ(s.clock->pendingWork(), 1u);  // the live computation

    const Measurements before = s.w.marks().measurementDrag()->mark.stats;
    s.w.marks().refreshStatistics(s.w.marks().measurementDrag()->mark, false);
    ASSERT_EQ(s.clock->pendingWork(), 2u);
    // Runs the older, cancelled computation. The queue then moves up, so the second `runWork(0)`
    // is the final one.
    s.clock->runWork(0);
    EXPECT_EQ(s.w.marks().measurementDrag()->mark.stats, before);  // never stored
    EXPECT_TRUE(s.w.marks().statisticsTasks.contains(circle.id));
    s.clock->runWork(0);
    EXPECT_TRUE(s.w.marks().measurementDrag()->mark.stats.peak);
    EXPECT_TRUE(s.w.marks().statisticsTasks.empty());
}

TEST(WorkspaceStatistics, TheLiveMaximumFollowsACircleOverPETButNotOverCT)
{
    ReadingStudy s;
    const ImageMeasurement circle = s.circle(origin + Float3{-6, 0, 0}, 3);
    s.settle();
    // The lambda returns by value, so each call takes a new copy of the maxima as they are at that
    // moment.
    const auto& maxima = [&] { return s.w.marks().patientNotes->liveMaxima(); };
    grab(s, circle);
    s.w.marks().dragMeasurement(Pane::axial, hotSpot);
    s.settle();
    ASSERT_TRUE(maxima().contains(circle.id));
    EXPECT_EQ(maxima().at(circle.id).source, s.pet->id());
    EXPECT_EQ(maxima().at(circle.id).point, std::optional(hotSpot));
    // The published maximum lives as long as the drag, and the release withdraws it.
    s.w.marks().finishMeasurementDrag(Pane::axial);
    EXPECT_FALSE(maxima().contains(circle.id));

    // A region of the CT pane measures the CT, whose maximum is never published.
    s.w.tools().tool.set(DrawTool::roi);
    s.draw(Pane::anatomy, origin, origin + Float3{4, 0, 0});
    const ImageMeasurement ctCircle = s.w.marks().measurements().back();
    EXPECT_EQ(ctCircle.ctSourceID, s.ct->id());
    const Camera view = s.view(Pane::anatomy);
    const Point inside = view.viewPoint(ctCircle.a);
    ASSERT_TRUE(s.w.marks().beginMeasurementDrag(
        Pane::anatomy, s.w.marks().measurementHit(inside, Pane::anatomy, view, false), inside, view, true));
    s.w.marks().dragMeasurement(Pane::anatomy, ctCircle.a + Float3{3, 0, 0});
    s.settle();
    // Shows that the statistics of the CT circle really were computed, so the empty maxima that
    // follow do not merely mean that nothing ran.
    EXPECT_TRUE(s.w.marks().measurementDrag()->mark.stats.distribution);
    EXPECT_TRUE(maxima().empty());
}

// The circle is deleted while its work is still queued, and the queue is run afterwards. The late
// result must not bring back the mark, its note or its file.
TEST(WorkspaceStatistics, AMarkDeletedWhileItComputesLeavesNoTrace)
{
    ReadingStudy s;
    const ImageMeasurement circle = s.circle(origin, 3);
    ASSERT_EQ(s.clock->pendingWork(), 1u);
    s.w.marks().deleteSelection();
    EXPECT_TRUE(s.w.marks().statisticsTasks.empty());
    s.clock->runAllWork();
    EXPECT_TRUE(s.w.marks().measurements().empty());
    EXPECT_TRUE(s.w.marks().statisticsTasks.empty());
    EXPECT_TRUE(s.w.marks().patientNotes->entries().empty());
    EXPECT_FALSE(QFile::exists(s.file(circle.id, *s.pet, "mark")));
}

TEST(WorkspaceStatistics, MarksOfOtherVolumesOrWithoutRegionGetNoTask)
{
    ReadingStudy s;
    ImageMeasurement foreign;
    foreign.tool = DrawTool::roi;
    foreign.normal = {0, 0, 1};
    foreign.a = origin;
    foreign.b = origin + Float3{4, 0, 0};
    foreign.emissionSourceID = QStringLiteral("ANOTHER-PET");
    // A marker value: if a refresh cleared or recomputed the statistics of this mark, the 3 would
    // be gone at the end.
    foreign.stats.peak = 3;
    s.w.marks().replaceMeasurements({foreign});
    s.w.marks().refreshStatistics(foreign, false);
    // Covers the second reason for refusing a task: a distance line without a source volume, as
    // opposed to a region whose PET is not the loaded one.
    ImageMeasurement line = foreign;
    line.tool = DrawTool::measure;
    line.emissionSourceID.reset();
    s.w.marks().refreshStatistics(line, false);
    EXPECT_TRUE(s.w.marks().statisticsTasks.empty());
    EXPECT_EQ(s.clock->pendingWork(), 0u);
    EXPECT_EQ(s.w.marks().measurements()[0].stats.peak, std::optional(3.0f));
}

// The work count rises by one without the clock being advanced, which shows that no 40 ms pause
// applies here.
TEST(WorkspaceStatistics, AThresholdChangeRecomputesWithoutThePause)
{
    ReadingStudy s;
    s.w.tools().tool.set(DrawTool::voi);
    s.draw(Pane::axial, hotSpot, hotSpot + Float3{4, 0, 0});
    s.settle();
    // Copied before the change because the recomputed values replace those stored in the mark.
    const std::optional<float> before = s.w.marks().measurements()[0].stats.mtv;
    ASSERT_TRUE(before);
    const int started = s.clock->workStarted();
    s.w.windowing().threshold.set(0.5f);
    EXPECT_EQ(s.clock->workStarted(), started + 1);
    s.clock->runAllWork();
    EXPECT_GT(*s.w.marks().measurements()[0].stats.mtv, *before);  // every voxel is above 0.5
}

}  // namespace
}  // namespace cardenor
