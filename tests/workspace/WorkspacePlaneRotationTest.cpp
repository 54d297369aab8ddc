// Plane rotation, projection drags, reference lines and locating clicks.
#include <gtest/gtest.h>

#include <cmath>

#include "WorkspaceTesting.h"
#include "workspace/IntersectionLimb.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceCine.h"

namespace cardenor {
namespace {

// An axial camera of 200 × 100 points, 1 mm per point, centred on `center`.
Camera axialCamera(Float3 center = {0, 0, 0})
{
    Camera camera;
    camera.right = {1, 0, 0};
    camera.down = {0, 1, 0};
    camera.normal = {0, 0, 1};
    camera.center = center;
    camera.scale = 1;
    camera.size = {200, 100};
    return camera;
}

TEST(WorkspacePlaneRotation, PlaneRotations)
{
    Workspace w;
    EXPECT_EQ(w.planeRotation(Pane::axial), Quaternion::identity());
    const Quaternion r = Quaternion::fromAxisAngle({0, 0, 1}, 0.5f);
    const Quaternion base = Quaternion::fromAxisAngle({1, 0, 0}, 0.25f);
    w.planeRotations.set({{Pane::coronal, base}});
    w.applyPlaneRotation(r, {{Pane::axial, base}, {Pane::sagittal, Quaternion{0, 0, 0, 0}}});
    EXPECT_EQ(w.planeRotations().at(Pane::axial), (r * base).normalized());
    EXPECT_EQ(w.planeRotations().at(Pane::sagittal), Quaternion::identity());
    EXPECT_EQ(w.planeRotations().at(Pane::coronal), base);
}

TEST(WorkspacePlaneRotation, ProjectionDrags)
{
    struct Case {
        float from, dx, dy, expected;
    };
    for (const Case& c : {Case{358, 5, 0, 3}, Case{2, -5, 0, 357}, Case{10, 3, -4, 6}, Case{10, -4, 4, 6}}) {
        Workspace w;
        w.cine().angle.set(c.from);
        w.focusedPane.set(Pane::axial);
        w.cine().rotateProjection(Pane::mip, c.dx, c.dy);
        EXPECT_EQ(w.cine().projectionAngle(Pane::mip), c.expected) << c.from << " " << c.dx << " " << c.dy;
        EXPECT_FALSE(w.cine().rotating());
        EXPECT_EQ(w.focusedPane(), Pane::mip);
    }
    Workspace still;
    still.cine().angle.set(40);
    still.cine().rotateProjection(Pane::mip, 0, 0);
    EXPECT_TRUE(still.cine().rotating());
    EXPECT_EQ(still.cine().angle(), 40);
}

TEST(WorkspacePlaneRotation, OwnLinesAndTheirHitTest)
{
    Workspace w;
    w.anatomy.set(test::ct());
    const Camera camera = axialCamera();
    const auto limbs = w.intersections(Pane::axial, camera);
    ASSERT_EQ(limbs.size(), 2u);
    EXPECT_EQ(limbs[0].direction, (Point{1, 0}));
    EXPECT_EQ(limbs[1].direction, (Point{std::cos(M_PI / 2), 1}));
    EXPECT_TRUE(limbs[0].grips.empty());
    EXPECT_TRUE(limbs[1].grips.empty());

    const Point c = camera.viewPoint(w.cursorPoint(Pane::axial));
    ASSERT_EQ(c, (Point{100, 50}));
    const auto hit = w.limb({c.x + 30, c.y + 12.0}, Pane::axial, camera);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->direction, (Point{1, 0}));
    EXPECT_FALSE(w.limb({c.x + 30, c.y + 12.01}, Pane::axial, camera));
    EXPECT_FALSE(w.limb({c.x + 9, c.y + 12}, Pane::axial, camera));  // 15 points from the cursor

    w.referenceLines.set(false);
    EXPECT_TRUE(w.intersections(Pane::axial, camera).empty());
    EXPECT_FALSE(w.limb({c.x + 30, c.y + 12.0}, Pane::axial, camera));
}

TEST(WorkspacePlaneRotation, ObliqueLinesAndGrips)
{
    Workspace w;
    w.tabs().isObliqueSession = true;
    w.anatomy.set(test::ct());
    const Camera camera = axialCamera();
    auto limbs = w.intersections(Pane::axial, camera);
    ASSERT_EQ(limbs.size(), 2u);
    EXPECT_EQ(limbs[0].target, Pane::sagittal);
    EXPECT_EQ(limbs[1].target, Pane::coronal);
    // The sagittal plane runs down the pane, reaching 38 points each way;
    // the coronal one across it, 88 points each way.
    ASSERT_EQ(limbs[0].grips.size(), 2u);
    ASSERT_EQ(limbs[1].grips.size(), 2u);
    for (const Point& grip : limbs[0].grips) {
        EXPECT_DOUBLE_EQ(grip.x, 100);
        EXPECT_NEAR(std::abs(grip.y - 50), 25.84, 1e-9);
    }
    for (const Point& grip : limbs[1].grips) {
        EXPECT_NEAR(std::abs(grip.x - 100), 59.84, 1e-9);
        EXPECT_DOUBLE_EQ(grip.y, 50);
    }

    // The cursor 10 points higher: the upper grip is too near the edge.
    w.sliceLocation.set({0, -10, 0});
    limbs = w.intersections(Pane::axial, camera);
    ASSERT_EQ(limbs[0].grips.size(), 1u);
    EXPECT_NEAR(limbs[0].grips[0].y, 72.64, 1e-9);

    // In grip mode a grip 8 points away is hit.
    w.tools().tool.set(DrawTool::pan);
    const Point grip = limbs[1].grips[0];
    const auto hit = w.limb({grip.x, grip.y + 8}, Pane::axial, camera);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target, Pane::coronal);

    w.projectionOverrides.set({{Pane::sagittal, true}});
    limbs = w.intersections(Pane::axial, camera);
    ASSERT_EQ(limbs.size(), 1u);
    EXPECT_EQ(limbs[0].target, Pane::coronal);
}

TEST(WorkspacePlaneRotation, LocatingClicks)
{
    // A projection pane over uniform values takes the first sample inside
    // the volume counted from the far side.
    test::BoxRecipe recipe;
    recipe.size = {4, 4, 4};
    recipe.spacing = {1, 1, 1};
    recipe.voxels.assign(64, 5.0f);
    Workspace w;
    w.anatomy.set(test::box(recipe));
    const Camera camera = axialCamera();
    w.locate({0, 0, 0}, Pane::mip, camera);
    const Float3 found = w.sliceLocation();
    EXPECT_EQ(found.x, 0);
    EXPECT_EQ(found.y, 0);
    EXPECT_LT(found.z, -1.5f);
    EXPECT_GE(found.z, -2.0f);

    // A slice pane takes a point inside its volume and ignores one outside.
    w.locate({1, 1, 1}, Pane::axial, camera);
    EXPECT_EQ(w.sliceLocation(), (Float3{1, 1, 1}));
    w.locate({9, 1, 1}, Pane::axial, camera);
    EXPECT_EQ(w.sliceLocation(), (Float3{1, 1, 1}));

    // Onto the shown plane.
    w.placeCursorOnPlane(axialCamera({0, 0, -1}), Pane::axial);
    EXPECT_EQ(w.sliceLocation(), (Float3{1, 1, -1}));
}

}  // namespace
}  // namespace cardenor
