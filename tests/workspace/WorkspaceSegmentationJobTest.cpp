// Segmentation jobs on the manual clock with fake segmentations, one real
// job on the thread pool, and the alignment of a mark to its lesion.
#include <gtest/gtest.h>

#include <QTest>

#include "WorkspaceTesting.h"
#include "segmentation/LesionMask.h"
#include "segmentation/SegmentationError.h"
#include "support/LesionPhantoms.h"
#include "support/ManualScheduler.h"
#include "workspace/LesionWork.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {
namespace {

using test::ScopedManualScheduler;

// Puts a set of lesion computations in place for the life of the guard.
class ScopedLesionWork {
public:
    // Installing hands back the set that was in place before, and the guard keeps it to put back
    // at the end. Guards may therefore be nested, as long as the inner one ends first.
    explicit ScopedLesionWork(LesionWork work) : previous_(LesionWork::install(std::move(work))) {}
    ~ScopedLesionWork() { LesionWork::install(std::move(previous_)); }

private:
    LesionWork previous_;
};

LesionLine axialCaliper(Float3 a, Float3 b) { return {a, b}; }

// Seeds give a one-voxel lesion at the seed; lines a lesion whose calipers
// lie in the axial plane and whose flood met the search boundary.
LesionWork fakeWork()
{
    // Both fakes return at once with a mask that echoes its input, so a test can tell from a
    // finished mark which job made it and which volume and settings that job was given.
    LesionWork work;
    work.fromSeed = [](Float3 seed, const LesionWork::Source& volume, const StationConfiguration&,
                       const CancellationToken&) {
        auto mask = std::make_shared<LesionMask>();
        mask->source = volume;
        // No axes are set on a seed's mask, so the mark made from it has to fall back on the seed
        // as its point.
        mask->seed = seed;
        return mask;
    };
    work.fromLine = [](const LesionLine& line, const LesionWork::Source& volume, const SegmentationSettings& settings,
                       const StationConfiguration&, std::optional<Float3>, const std::optional<SegmentationAdjustment>&,
                       const std::shared_ptr<const LesionMask>&, const CancellationToken&) {
        auto mask = std::make_shared<LesionMask>();
        mask->source = volume;
        mask->settings = settings;
        // The middle of the drawn line: (-10, 0, 5) to (10, 0, 5) gives (0, 0, 5).
        mask->seed = (line.a + line.b) * 0.5f;
        mask->reachedBoundary = true;
        // The calipers are fixed and do not follow the line. Both lie at z = 5 and cross at (0, 0,
        // 5), the major one 20 long on x and the minor one 8 long on y.
        mask->axes = {axialCaliper({-10, 0, 5}, {10, 0, 5}), axialCaliper({0, -4, 5}, {0, 4, 5})};
        return mask;
    };
    return work;
}

// Member order matters. The clock and the fake work are in place before the workspace is built,
// and since members are destroyed in reverse, they outlive it too.
struct Jobs {
    ScopedManualScheduler clock;
    ScopedLesionWork work{fakeWork()};
    Workspace w;
    Jobs() { w.loading().install(test::ct(), test::pet(), {0, 0, 0}); }

    void mode(SegmentationMode mode)
    {
        // Only the mode changes; the other settings stay as the workspace has them.
        w.marks().segmentationSettings.modify([&](SegmentationSettings& settings) { settings.mode = mode; });
    }
    Camera camera(Pane pane) const { return w.camera(pane, {400, 400}); }
};

TEST(WorkspaceSegmentationJob, APaneThatCannotSegmentStartsNothing)
{
    Jobs s;
    // No case passes a line. The MIP case shows that the pane is judged before the missing line:
    // lesion mode gives the pane's sentence there and asks for a line only in the fused pane.
    const struct {
        SegmentationMode mode;
        Pane pane;
        const char* status;
    } cases[] = {
        {SegmentationMode::uptake, Pane::anatomy, "Place the seed in a PET, SPECT, or fused slice."},
        {SegmentationMode::node, Pane::emission, "Place the seed in a CT or fused slice."},
        {SegmentationMode::lesion, Pane::mip, "Place the seed in a CT or fused slice."},
        {SegmentationMode::lesion, Pane::fused, "Drag a line across the CT target."},
        {SegmentationMode::contour, Pane::fused, "Drag a line across the CT target."},
    };
    for (const auto& c : cases) {
        s.mode(c.mode);
        s.w.marks().segment(s.camera(c.pane), c.pane, std::nullopt, {0, 0, 0});
        EXPECT_EQ(s.w.marks().segmentationStatus(), QString::fromUtf8(c.status));
    }
    // One workspace serves all the cases, so these two checks cover every refusal: no job was
    // recorded and no work reached the scheduler.
    EXPECT_TRUE(s.w.marks().segmentationJobs.empty());
    EXPECT_EQ(s.clock->workStarted(), 0);
}

TEST(WorkspaceSegmentationJob, JobsAddTheirLesionsInTheOrderTheyFinish)
{
    Jobs s;
    // The two seeds differ only in x, 10 and 20, which is how the finished marks are told apart
    // below.
    s.w.marks().segment(s.camera(Pane::fused), Pane::fused, std::nullopt, {10, 0, 0});
    s.w.marks().segment(s.camera(Pane::emission), Pane::emission, std::nullopt, {20, 0, 0});
    EXPECT_EQ(s.w.marks().segmentationStatus(), QStringLiteral("Growing contour\u2026"));
    EXPECT_EQ(s.w.marks().segmentationJobs.size(), 2u);

    // The job started second is run first, while the other one still waits.
    s.clock->runWork(1);
    ASSERT_EQ(s.w.marks().measurements().size(), 1u);
    const ImageMeasurement& first = s.w.marks().measurements()[0];
    EXPECT_EQ(first.segmentation->seed, (Float3{20, 0, 0}));
    // Numbers are given when a lesion is added and not when its job starts, so the second job
    // takes SEG1 and the first one later takes SEG2.
    EXPECT_EQ(first.label(), QStringLiteral("SEG1"));
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.sourcePane, Pane::emission);
    EXPECT_EQ(first.sourcePlane, Pane::axial);
    EXPECT_EQ(first.a, (Float3{20, 0, 0}));  // no calipers: the seed
    EXPECT_EQ(s.w.sharedCursor()->point, (Float3{20, 0, 0}));  // the PET seed brings the cursor
    EXPECT_EQ(s.w.marks().selectedIDs(), std::vector<QString>{first.id});
    // The finished job clears the status even though the first job is still waiting.
    EXPECT_TRUE(s.w.marks().segmentationStatus().isEmpty());

    s.clock->runWork(0);
    ASSERT_EQ(s.w.marks().measurements().size(), 2u);
    EXPECT_EQ(s.w.marks().measurements()[1].label(), QStringLiteral("SEG2"));
    EXPECT_EQ(s.w.marks().measurements()[1].number, 2);
    EXPECT_TRUE(s.w.marks().segmentationJobs.empty());
}

TEST(WorkspaceSegmentationJob, ACTLineLesionMeetingItsBoundaryKeepsTheCursor)
{
    Jobs s;
    s.mode(SegmentationMode::node);
    // The cursor is put away from the lesion, so that a jump to (0, 0, 5) would show in the last
    // check.
    s.w.setCursor({1, 2, 3}, Pane::fused);
    const LesionLine line{{-10, 0, 5}, {10, 0, 5}};
    s.w.marks().segment(s.camera(Pane::fused), Pane::fused, line, {0, 0, 5});
    s.clock->runAllWork();
    ASSERT_EQ(s.w.marks().measurements().size(), 1u);
    const ImageMeasurement& mark = s.w.marks().measurements()[0];
    // The fake copies the settings it is handed, so this shows that the mode travelled with the
    // job.
    EXPECT_EQ(mark.segmentation->settings.mode, SegmentationMode::node);
    EXPECT_EQ(mark.a, (Float3{0, 0, 5}));  // the middle of the major caliper
    // The sentence comes from the reachedBoundary flag of the fake mask. Meeting the boundary is a
    // notice and not a failure: the mark is added all the same.
    EXPECT_EQ(s.w.marks().segmentationStatus(), QStringLiteral("Contour meets the line\u2019s search boundary."));
    EXPECT_EQ(s.w.sharedCursor()->point, (Float3{1, 2, 3}));
}

TEST(WorkspaceSegmentationJob, ResultsThatNoLongerFitAreDropped)
{
    Jobs s;
    // The pane shows another PET when the job finishes: nothing is added
    // and the status stays.
    s.w.marks().segment(s.camera(Pane::fused), Pane::fused, std::nullopt, {0, 0, 0});
    // The swap must come between the start and the run. The job still carries the PET it began
    // with, which the pane no longer shows.
    s.w.nuclear.set(test::pet());
    s.clock->runAllWork();
    EXPECT_TRUE(s.w.marks().measurements().empty());
    // The record of the job goes even when its result is dropped.
    EXPECT_TRUE(s.w.marks().segmentationJobs.empty());
    EXPECT_EQ(s.w.marks().segmentationStatus(), QStringLiteral("Growing contour\u2026"));

    // A cancelled job changes nothing.
    s.w.marks().segment(s.camera(Pane::fused), Pane::fused, std::nullopt, {0, 0, 0});
    // Going back to the cursor tool cancels the waiting job and, unlike the dropped result above,
    // also clears the status.
    s.w.tools().resetToCursorTool();
    s.clock->runAllWork();
    EXPECT_TRUE(s.w.marks().measurements().empty());
    EXPECT_TRUE(s.w.marks().segmentationStatus().isEmpty());

    // Nor does a job of a workspace that is gone.
    auto gone = std::make_unique<Workspace>();
    gone->loading().install(test::ct(), test::pet(), {0, 0, 0});
    gone->marks().segment(gone->camera(Pane::fused, {1, 1}), Pane::fused, std::nullopt, {0, 0, 0});
    // The workspace ends while its job is still queued on the shared clock. Running the work
    // afterwards has no expectation of its own; the test passes if the late result touches nothing
    // that is gone.
    gone.reset();
    s.clock->runAllWork();
}

TEST(WorkspaceSegmentationJob, AFailureShowsItsSentence)
{
    Jobs s;
    LesionWork failing = fakeWork();
    // The return type has to be spelled out: a lambda that only throws would be deduced as void
    // and would not fit a function that returns a mask.
    failing.fromSeed = [](Float3, const LesionWork::Source&, const StationConfiguration&,
                          const CancellationToken&) -> LesionWork::Mask {
        throw SegmentationError("No focal uptake was found near the seed.");
    };
    // This guard replaces the fakes that Jobs installed and is destroyed before s, so the sets are
    // put back in the right order. It must stand before the call to segment.
    ScopedLesionWork work(failing);
    s.w.marks().segment(s.camera(Pane::fused), Pane::fused, std::nullopt, {0, 0, 0});
    s.clock->runAllWork();
    EXPECT_TRUE(s.w.marks().measurements().empty());
    EXPECT_TRUE(s.w.marks().segmentationJobs.empty());
    EXPECT_EQ(s.w.marks().segmentationStatus(), QStringLiteral("No focal uptake was found near the seed."));
}

TEST(WorkspaceSegmentationJob, ARealSeedJobOnThePool)
{
    test::Phantom phantom;
    phantom.size = {24, 24, 24};
    phantom.value = [](Float3 p) { return test::inBall(p, {}, 8) ? 8.0f : 1.0f; };
    Workspace w;
    // There is no CT here; a seed in the emission pane needs only the PET. With no guards in this
    // test, the real computation and scheduler are used.
    w.loading().install(nullptr, phantom.make(), {0, 0, 0});
    w.marks().segment(w.camera(Pane::emission, {400, 400}), Pane::emission, std::nullopt, {2, 0, 0});
    // The wait keeps the event loop turning for up to ten seconds, so results delivered through it
    // can arrive. The assertion stops the test before an empty list is indexed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.marks().measurements().empty(); }, 10000));
    EXPECT_EQ(w.marks().measurements()[0].segmentation->cells.size(), 257u);
    EXPECT_TRUE(w.marks().segmentationJobs.empty());
    EXPECT_TRUE(w.marks().segmentationStatus().isEmpty());
}

TEST(WorkspaceLesionAxes, TheMarkTurnsOntoThePlaneOfItsCalipers)
{
    Workspace w;
    LesionMask mask;
    ImageMeasurement mark;
    mark.sourcePlane = Pane::coronal;
    mark.sourceRotation = Quaternion::fromAxisAngle({0, 0, 1}, 0.3f);
    w.marks().alignToLesionAxes(mark, mask);  // no calipers: nothing
    EXPECT_EQ(mark.sourcePlane, Pane::coronal);

    // The expected plane is the one both calipers lie in, told by the coordinate they share: z = 5
    // is axial, x = 0 sagittal and y = 0 coronal.
    const struct {
        LesionLine major, minor;
        Pane plane;
    } planes[] = {
        {{{-10, 0, 5}, {10, 0, 5}}, {{0, -4, 5}, {0, 4, 5}}, Pane::axial},
        {{{0, -10, 5}, {0, 10, 5}}, {{0, 0, 1}, {0, 0, 9}}, Pane::sagittal},
        {{{-10, 0, 5}, {10, 0, 5}}, {{0, 0, 1}, {0, 0, 9}}, Pane::coronal},
    };
    for (const auto& c : planes) {
        mask.axes = {c.major, c.minor};
        // The rotation is set anew for each case because aligning resets it to identity; without
        // this the later cases would start with the value they expect.
        mark.sourceRotation = Quaternion::fromAxisAngle({0, 0, 1}, 0.3f);
        w.marks().alignToLesionAxes(mark, mask);
        EXPECT_EQ(mark.sourcePlane, c.plane);
        EXPECT_EQ(mark.sourceRotation, Quaternion::identity());
        // In all three cases the middle of the major caliper is (0, 0, 5).
        EXPECT_EQ(mark.a, (c.major.a + c.major.b) * 0.5f);
    }

    // In the oblique tab the drawing plane turns onto the calipers' plane.
    Workspace tab;
    tab.tabs().isObliqueSession = true;
    mask.axes = {{{-10, 0, 5}, {10, 0, 5}}, {{0, -4, 5}, {0, 4, 5}}};
    mark.sourcePlane = Pane::axial;
    // The start is tilted by 0.4 radians about x, while the calipers lie at z = 5, so the normal
    // has to come back to z.
    mark.sourceRotation = Quaternion::fromAxisAngle({1, 0, 0}, 0.4f);
    tab.marks().alignToLesionAxes(mark, mask);
    EXPECT_EQ(mark.sourcePlane, Pane::axial);
    // Only the normal is compared, not the whole rotation, so a turn within the plane is left
    // open. The length check below makes sure the result is still a unit quaternion.
    const Float3 normal = mark.sourceRotation.act({0, 0, 1});
    EXPECT_NEAR(normal.x, 0, 1e-6);
    EXPECT_NEAR(normal.y, 0, 1e-6);
    EXPECT_NEAR(normal.z, 1, 1e-6);
    EXPECT_NEAR(mark.sourceRotation.lengthSquared(), 1, 1e-6);
}

}  // namespace
}  // namespace cardenor
