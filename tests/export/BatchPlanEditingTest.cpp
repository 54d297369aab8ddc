// How the export preview edits a plan: range ends, sliding, scrolling, crop
// edges and the spoken geometry.
#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>

#include "export/BatchPlan.h"
#include "export/BatchPlanEditing.h"

namespace cardenor {
namespace {

using Range = ClosedRange<std::int64_t>;

// An axial target over a stack of `count` 1-mm slices from level 0, framed
// by a 0.5 mm/point base camera at level 10 in a square preview.
void setUp(BatchPlan& plan, std::int64_t count, double side = 100)
{
    plan.stacks[Pane::axial] = ExportStack{{0, 0, 1}, 0, 1, count, {}};
    plan.bases[Pane::axial] = Camera{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 10}, 0.5f, {side, side}};
    plan.previewSizes.set({{Pane::axial, {side, side}}});
    plan.crops.set({{Pane::axial, {0, 0, 1, 1}}});
}

TEST(BatchPlanEditing, RangeEnds)
{
    struct Case {
        std::int64_t value;
        bool lower;
        Range range;
        std::int64_t shown;
    };
    const Case cases[] = {
        {0, true, {1, 8}, 1}, {9, true, {8, 8}, 8}, {100, false, {3, 40}, 40}, {2, false, {3, 3}, 3}, {3, true, {3, 8}, 3},
    };
    for (const Case& c : cases) {
        BatchPlan plan;
        setUp(plan, 40);
        plan.ranges.set({{Pane::axial, {3, 8}}});
        int rangeWrites = 0;
        QObject::connect(&plan, &BatchPlan::changed, [&](const void* p) { rangeWrites += p == &plan.ranges; });
        plan.setRangeBound(c.value, c.lower);
        EXPECT_EQ(plan.targetRange(), c.range) << c.value;
        EXPECT_EQ(plan.slices().at(Pane::axial), c.shown) << c.value;
        // An unchanged end stores nothing.
        EXPECT_EQ(rangeWrites, (c.range == Range{3, 8}) ? 0 : 1) << c.value;
    }

    // By point: the nearest slice of the target stack; no stack, nothing.
    BatchPlan plan;
    setUp(plan, 40);
    plan.setRangeBound(Float3{5, 5, 19.2f}, false);
    EXPECT_EQ(plan.targetRange(), (Range{1, 20}));
    plan.target.set(Pane::mip);
    plan.setRangeBound(Float3{0, 0, 2}, true);
    EXPECT_TRUE(plan.ranges().size() == 1);
}

TEST(BatchPlanEditing, SlidingTheRangeKeepsItsLength)
{
    struct Case {
        std::int64_t delta;
        Range range;
        std::int64_t shown;
    };
    for (const Case& c : {Case{5, {7, 12}, 9}, Case{-10, {1, 6}, 3}, Case{1, {6, 11}, 8}}) {
        BatchPlan plan;
        setUp(plan, 12);
        plan.ranges.set({{Pane::axial, {5, 10}}});
        plan.shiftRange(5, 10, c.delta, 7);
        EXPECT_EQ(plan.targetRange(), c.range) << c.delta;
        EXPECT_EQ(plan.slices().at(Pane::axial), c.shown) << c.delta;
    }
}

TEST(BatchPlanEditing, ScrollStepsWholeSlicesAlongTheViewNormal)
{
    BatchPlan plan;
    setUp(plan, 40);
    plan.slices.set({{Pane::axial, 20}});
    for (int i = 0; i < 3; ++i) plan.scroll(Pane::axial, 0.4f);
    EXPECT_EQ(plan.slices().at(Pane::axial), 21);
    EXPECT_NEAR(plan.wheelRemainders.at(Pane::axial), 0.2f, 1e-5f);
    plan.wheelRemainders.clear();
    plan.scroll(Pane::axial, -1.5f);
    EXPECT_EQ(plan.slices().at(Pane::axial), 20);
    plan.scroll(Pane::axial, -0.5f);
    EXPECT_EQ(plan.slices().at(Pane::axial), 19);

    // A view looking against the stack axis steps the other way.
    plan.bases[Pane::axial].normal = {0, 0, -1};
    plan.scroll(Pane::axial, 2);
    EXPECT_EQ(plan.slices().at(Pane::axial), 17);
}

TEST(BatchPlanEditing, FollowingAPointOutsideTheVolume)
{
    BatchPlan plan;
    plan.stacks[Pane::axial] = ExportStack{{0, 0, 1}, 0, 1, 40, {}};
    plan.stacks[Pane::sagittal] = ExportStack{{1, 0, 0}, -50, 1, 100, {}};
    plan.syncSlices({1000, 0, -1000});
    EXPECT_EQ(plan.slices(), (PaneMap<std::int64_t>{{Pane::axial, 1}, {Pane::sagittal, 100}}));
}

TEST(BatchPlanEditing, CropEdges)
{
    // In 600 points three points stay between the edges; in 40 points 5 %.
    for (const auto& [side, least] : {std::pair{600.0, 0.005}, std::pair{40.0, 0.05}}) {
        BatchPlan plan;
        setUp(plan, 40, side);
        plan.crops.set({{Pane::axial, {0.2, 0.2, 0.6, 0.6}}});
        const Camera view = plan.camera(Pane::axial, std::nullopt, plan.previewSize());
        plan.setCropEdge(true, true, view.worldPoint({side * 0.99, side / 2}));
        const Rect crop = plan.crops().at(Pane::axial);
        EXPECT_NEAR(crop.width, least, 1e-6) << side;
        EXPECT_NEAR(crop.x + crop.width, 0.8, 1e-6) << side;
        plan.setCropEdge(true, false, view.worldPoint({side * 3, side / 2}));
        EXPECT_NEAR(plan.crops().at(Pane::axial).x + plan.crops().at(Pane::axial).width, 1.0, 1e-9) << side;
    }

    // The remembered crop width follows left and right edges only; the
    // other panes cross the new crop centre.
    BatchPlan plan;
    setUp(plan, 40);
    plan.stacks[Pane::sagittal] = ExportStack{{1, 0, 0}, -25, 1, 51, {}};
    plan.preferences = std::make_shared<BatchPreferences>();
    const Camera view = plan.camera(Pane::axial, std::nullopt, plan.previewSize());
    plan.setCropEdge(false, true, view.worldPoint({50, 40}));
    EXPECT_EQ(plan.preferences->cropWidth, std::nullopt);
    EXPECT_NEAR(plan.crops().at(Pane::axial).y, 0.4, 1e-6);
    plan.setCropEdge(true, true, view.worldPoint({60, 40}));
    EXPECT_NEAR(plan.preferences->cropWidth.value_or(0), 0.4, 1e-6);
    // Crop centre x = 80 points → 15 mm right of the centre.
    EXPECT_EQ(plan.slices().at(Pane::sagittal), 41);
}

TEST(BatchPlanEditing, GeometryDescription)
{
    BatchPlan plan;
    setUp(plan, 40);
    EXPECT_EQ(plan.geometryDescription(),
              QStringLiteral("Slice 10. 14 export frames. Crop origin LPS mm -25.000000, -25.000000, 9.000000. "
                             "Row direction 1.000000, 0.000000, 0.000000. Column direction 0.000000, 1.000000, "
                             "0.000000. Field of view mm 50.0 × 50.0."));
    // The export-orientation badge speaks it; its title stands for the MIP.
    EXPECT_EQ(plan.orientationDescription(QStringLiteral("Axial pane")), plan.geometryDescription());
    plan.namePattern.set(QStringLiteral("  "));
    EXPECT_EQ(plan.geometryDescription(), QStringLiteral("Axial"));
    plan.namePattern.set(QStringLiteral("Series"));
    plan.target.set(Pane::mip);
    EXPECT_EQ(plan.geometryDescription(), QStringLiteral("3D MIP"));
    EXPECT_EQ(plan.orientationDescription(QStringLiteral("MIP pane")), QStringLiteral("MIP pane"));

    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(lpsText({-250, -180.5f, 42}), QStringLiteral("-250.000000, -180.500000, 42.000000"));
    QLocale::setDefault(previous);
}

}  // namespace
}  // namespace cardenor
