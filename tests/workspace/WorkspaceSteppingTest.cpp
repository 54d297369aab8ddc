// Stepping slices and planar frames with the wheel and the arrow keys.
#include <gtest/gtest.h>

#include <QObject>

#include <cmath>

#include "WorkspaceTesting.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {
namespace {

// An axial stack of six slices 2 mm apart on average, stored at
// z = 0, 1, 4, 7, 9 and 10 mm.
std::shared_ptr<Volume> unevenStack()
{
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.study = QStringLiteral("1.2.3");
    p.frame = QStringLiteral("1.2.3.9");
    p.unit = QStringLiteral("HU");
    p.sourceStack = QStringLiteral("1.2.3/CT");
    p.size = {8, 8, 6};
    p.spacing = {1, 1, 2};
    p.origin = {-3.5f, -3.5f, 0};
    p.depths = {0, 0.5f, 2, 3.5f, 4.5f, 5};
    return Volume::make(std::move(p));
}

TEST(WorkspaceStepping, ANativeStepLandsOnTheNextStoredSliceAndStopsAtTheLast)
{
    Workspace w;
    const auto stack = unevenStack();
    w.loading().install(stack, nullptr, {0, 0, 0});
    w.focus(Pane::axial);
    const Float3 normal = w.camera(Pane::axial, {1, 1}).normal;
    const float direction = normal.z > 0 ? 1 : -1;
    const std::vector<float> stored{0, 1, 4, 7, 9, 10};
    std::size_t at = 0;
    for (int step = 0; step < 7; ++step) {
        ASSERT_TRUE(w.stepFocusedPane(int(direction)));
        at = std::min(at + 1, stored.size() - 1);
        EXPECT_NEAR(w.sliceLocation().z, stored[at], 1e-4) << step;
        EXPECT_NEAR(w.sliceLocation().x, 0, 1e-5);
    }
    w.pointerStep(Pane::axial, nullptr, -2 * direction, normal);
    EXPECT_NEAR(w.sliceLocation().z, 7, 1e-4);
    EXPECT_EQ(w.sharedCursor()->point, w.sliceLocation());  // the cursor moves with it
}

TEST(WorkspaceStepping, ObliqueVolumesStepByTheirRowsAndStopAtTheirBox)
{
    // Slices tilted by 30 degrees about x: the inverse axes are no longer
    // symmetric, so rows and columns differ.
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    test::BoxRecipe recipe;
    recipe.size = {10, 10, 10};
    recipe.spacing = {1, 1, 3};
    recipe.axes = Float3x3({1, 0, 0}, {0, c, s}, {0, -s, c});
    const auto tilted = test::box(recipe);
    Workspace w;
    w.loading().install(tilted, nullptr, {0, 0, 0});

    // Along the volume's own slice axis: three millimetres per step.
    const Float3 sliceAxis = recipe.axes.columns[2];
    w.pointerStep(Pane::axial, nullptr, 1, sliceAxis);
    const Float3 once = tilted->voxelCoordinate(w.location(Pane::axial));
    EXPECT_NEAR(once.z, 5.5f, 1e-4);  // from the centre (4.5) to the next slice
    EXPECT_NEAR(once.y, 4.5f, 1e-4);

    // A direction along a row of the axes is no slice axis: one voxel's
    // length along it, not a slice's.
    w.loading().install(tilted, nullptr, {0, 0, 0});
    const Float3 row{0, s, c};
    const float voxelLength = 1 / length((tilted->inverseAxes() * row) / tilted->spacing());
    w.pointerStep(Pane::axial, nullptr, 1, row);
    EXPECT_NEAR(length(w.location(Pane::axial)), voxelLength, 1e-4);
    EXPECT_LT(voxelLength, 2);

    // Along z the plane is oblique: a long step ends on the box.
    w.pointerStep(Pane::axial, nullptr, 1000, {0, 0, 1});
    const Float3 index = tilted->linearVoxelCoordinate(w.location(Pane::axial));
    const Float3 last = tilted->lastVoxelIndex();
    bool onEdge = false;
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(index[k], -1e-3f);
        EXPECT_LE(index[k], last[k] + 1e-3f);
        onEdge = onEdge || std::fabs(index[k]) < 1e-3f || std::fabs(index[k] - last[k]) < 1e-3f;
    }
    EXPECT_TRUE(onEdge);
}

TEST(WorkspaceStepping, PlanarFramesCarryTheFractionOfAStep)
{
    Workspace w;
    w.loading().showPlanarSeries(test::planarSeries(5, true), 1);
    ASSERT_EQ(w.referenceFrame(), 1);
    const Float3 normal{0, 0, 1};
    for (int i = 0; i < 3; ++i) w.pointerStep(Pane::emission, nullptr, 0.3f, normal);
    EXPECT_EQ(w.referenceFrame(), 1);
    w.pointerStep(Pane::emission, nullptr, 0.3f, normal);
    EXPECT_EQ(w.referenceFrame(), 2);
    EXPECT_NEAR(w.planarScrollRemainder, 0.2f, 1e-6);
    w.pointerStep(Pane::emission, nullptr, -0.5f, normal);
    EXPECT_EQ(w.referenceFrame(), 2);
    EXPECT_NEAR(w.planarScrollRemainder, -0.3f, 1e-6);
    w.pointerStep(Pane::emission, nullptr, NAN, normal);
    EXPECT_NEAR(w.planarScrollRemainder, -0.3f, 1e-6);
    w.pointerStep(Pane::emission, nullptr, 10, normal);
    EXPECT_EQ(w.referenceFrame(), 4);  // the last frame

    // Not while a mark is drawn.
    w.tools().tool.set(DrawTool::roi);
    const Camera view = w.camera(Pane::emission, {400, 400});
    ASSERT_TRUE(w.marks().beginMeasurementDrag(Pane::emission, std::nullopt, {200, 200}, view, true));
    w.pointerStep(Pane::emission, nullptr, -3, normal);
    EXPECT_EQ(w.referenceFrame(), 4);
}

TEST(WorkspaceStepping, WhatTheStepLeavesAlone)
{
    Workspace w;
    w.loading().install(unevenStack(), nullptr, {0, 0, 4});
    w.focus(Pane::axial);

    // A CT line being drawn holds every pane.
    QObject lineView;
    w.marks().claimLineInput(&lineView);
    w.stepFocusedPane(1);
    EXPECT_EQ(w.sliceLocation(), (Float3{0, 0, 4}));
    w.marks().releaseLineInput(&lineView);

    // Nor does the keyboard step a projection or a pane being drawn on.
    w.focus(Pane::mip);
    EXPECT_FALSE(w.stepFocusedPane(1));
    w.focus(Pane::axial);
    w.tools().tool.set(DrawTool::measure);
    const Camera view = w.camera(Pane::axial, {400, 400});
    ASSERT_TRUE(w.marks().beginMeasurementDrag(Pane::axial, std::nullopt, {200, 200}, view, true));
    EXPECT_FALSE(w.stepFocusedPane(1));
    EXPECT_EQ(w.sliceLocation(), (Float3{0, 0, 4}));

    // A reference capture series pages its frames, and says so.
    Workspace captures;
    ReferenceSeries series = test::planarSeries(3, false);
    for (ReferenceCapture& frame : series.frames) frame.planarVolume = nullptr;
    captures.referenceSeries.set(series);
    EXPECT_TRUE(captures.stepFocusedPane(5));
    EXPECT_EQ(captures.referenceFrame(), 2);
    series.frames.clear();
    captures.referenceSeries.set(series);
    EXPECT_FALSE(captures.stepFocusedPane(1));
}

}  // namespace
}  // namespace cardenor
