#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "WorkspaceTesting.h"
#include "export/BatchPlan.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;

constexpr Size view{500, 500};

TEST(WorkspaceCamera, AxialPaneOfTheAcceptanceCT)
{
    Workspace workspace;
    workspace.layout().gridLayout.set(GridLayout::mpr);
    workspace.anatomy.set(test::ct());
    workspace.sliceLocation.set({0, 0, 50});

    const Camera camera = workspace.camera(Pane::axial, view);
    EXPECT_EQ(camera.right, (Float3{1, 0, 0}));
    EXPECT_EQ(camera.down, (Float3{0, 1, 0}));
    EXPECT_EQ(camera.normal, (Float3{0, 0, 1}));
    EXPECT_EQ(camera.center, (Float3{0, 0, 50}));
    // max(500 / 500, 400 / 500) · 1.06, in single precision.
    EXPECT_EQ(camera.scale, 1.06f);
    EXPECT_EQ(camera.size, view);
    EXPECT_EQ(camera.sliceThickness, 100);  // the voxel depth: no thickness written
    EXPECT_EQ(camera.perspective, 0);
}

TEST(WorkspaceCamera, ProjectionPaneHoldsTheVolumeTurnedAboutZ)
{
    Workspace workspace;
    workspace.anatomy.set(test::ct());

    const Camera camera = workspace.camera(Pane::mip, view);
    // Twice the largest horizontal corner radius √(250² + 200²).
    EXPECT_NEAR(camera.scale, 2 * std::sqrt(250.0 * 250 + 200 * 200) / 500 * 1.06, 1e-5);
    EXPECT_NEAR(camera.scale, 1.357, 5e-4);
    EXPECT_EQ(camera.sliceThickness, 0);
    EXPECT_EQ(camera.right, (Float3{1, 0, 0}));
    EXPECT_EQ(camera.down, (Float3{0, 0, -1}));
    EXPECT_EQ(camera.normal, (Float3{0, 1, 0}));
    EXPECT_EQ(camera.center, (Float3{0, 0, 0}));  // projections keep no depth
}

TEST(WorkspaceCamera, FlipNegatesOnlyItsAxis)
{
    Workspace workspace;
    workspace.layout().gridLayout.set(GridLayout::mpr);
    workspace.anatomy.set(test::ct());
    const Camera plain = workspace.camera(Pane::axial, view);
    workspace.paneFlips.set({{Pane::axial, {-1, 1}}});

    const Camera flipped = workspace.camera(Pane::axial, view);
    EXPECT_EQ(flipped.right, (Float3{-1, 0, 0}));
    EXPECT_EQ(flipped.down, plain.down);
    EXPECT_EQ(flipped.normal, plain.normal);
    // The patient's left (+x) now lands left of the centre.
    EXPECT_GT(plain.viewPoint({100, 0, 0}).x, 250);
    EXPECT_LT(flipped.viewPoint({100, 0, 0}).x, 250);
}

TEST(WorkspaceCamera, WithoutVolumesAndForTinyViews)
{
    Workspace workspace;
    workspace.sliceLocation.set({7, 8, 9});
    workspace.pan.set({{Pane::axial, {3, 4}}});
    // The minimum field of view is 1 × 1 mm around the origin, shifted by
    // the depth of the location and the pan.
    Camera camera = workspace.camera(Pane::fused, view);
    EXPECT_EQ(camera.center, (Float3{3, 4, 9}));
    EXPECT_EQ(camera.scale, 1.0f / 500 * 1.06f);
    EXPECT_EQ(camera.sliceThickness, 0);
    // Views below one point are fitted as one point.
    camera = workspace.camera(Pane::fused, {0.5, 0.25});
    EXPECT_EQ(camera.scale, 1.06f);
    // A projection without volumes frames 2 mm.
    EXPECT_EQ(workspace.camera(Pane::mip, view).scale, 2.0f / 500 * 1.06f);
}

TEST(WorkspaceCamera, SynchronisedSinglePlanePanesShareTheAxialViewEntries)
{
    Workspace workspace;
    workspace.anatomy.set(test::ct());
    workspace.zoom.set({{Pane::axial, 2}});
    workspace.pan.set({{Pane::axial, {10, 0}}});
    workspace.paneRoll.set({{Pane::axial, piFloat / 2}});

    Camera camera = workspace.camera(Pane::fused, view);
    EXPECT_EQ(camera.scale, 0.53f);
    expectNear(camera.right, {0, 1, 0});  // rolled a quarter turn
    expectNear(camera.down, {-1, 0, 0});
    expectNear(camera.center, {0, 10, 0}, 1e-5f);  // the pan follows the rolled axes

    // Unsynchronised, each pane keeps its own entries.
    workspace.linking().synchronized.set(false);
    camera = workspace.camera(Pane::fused, view);
    EXPECT_EQ(camera.scale, 1.06f);
    EXPECT_EQ(camera.right, (Float3{1, 0, 0}));
}

TEST(WorkspaceCamera, SliceThicknessAlongTheStackAndObliquely)
{
    BoxRecipe recipe;
    recipe.spacing = {1, 1, 3};
    recipe.size = {10, 10, 10};
    recipe.sliceThickness = 2.5f;
    Workspace workspace;
    workspace.layout().gridLayout.set(GridLayout::mpr);
    workspace.anatomy.set(box(recipe));

    EXPECT_EQ(workspace.camera(Pane::axial, view).sliceThickness, 2.5f);
    // At 45° the thickness is the geometric voxel depth along the normal.
    workspace.tilt.set(45);
    EXPECT_NEAR(workspace.camera(Pane::axial, view).sliceThickness, 1 / std::sqrt(0.5 + 0.5 / 9), 1e-4);
    // Within about 0.8° of the slice axis (in voxel index space, where this
    // stack's 3 mm slices triple the angle) the written thickness holds.
    workspace.tilt.set(0.2f);
    EXPECT_EQ(workspace.camera(Pane::axial, view).sliceThickness, 2.5f);
}

TEST(WorkspaceCamera, TurningThePlanesOfALongBodyKeepsTheirZoom)
{
    // 200 × 200 × 900 mm: a tilted axial plane would span the body's length.
    BoxRecipe body;
    body.size = {2, 2, 9};
    const float axialScale = std::max(200.0f / 500, 200.0f / 500) * 1.06f;
    const float longScale = std::max(200.0f / 500, 900.0f / 500) * 1.06f;
    // A reference line grab on the coronal pane turns the planes 30° about
    // its normal, written as the grab writes it.
    const Quaternion turn = Quaternion::fromAxisAngle({0, 1, 0}, 30 * piFloat / 180);

    enum class Session { synchronised, unsynchronised, oblique };
    for (const Session session : {Session::synchronised, Session::unsynchronised, Session::oblique}) {
        Workspace workspace;
        workspace.layout().gridLayout.set(GridLayout::mpr);
        workspace.anatomy.set(box(body));
        workspace.linking().synchronized.set(session != Session::unsynchronised);
        workspace.tabs().isObliqueSession = session == Session::oblique;

        // Untilted, the fit is as ever.
        EXPECT_EQ(workspace.camera(Pane::axial, view).scale, axialScale);
        EXPECT_EQ(workspace.camera(Pane::coronal, view).scale, longScale);
        EXPECT_EQ(workspace.camera(Pane::sagittal, view).scale, longScale);

        workspace.setRotation(turn * workspace.rotation(Pane::coronal), Pane::coronal);
        const int label = int(session);
        // The grab turned the axial plane (unless each pane keeps its own).
        const Camera axial = workspace.camera(Pane::axial, view);
        if (session != Session::unsynchronised) expectNear(axial.normal, turn.act({0, 0, 1}));
        expectNear(workspace.camera(Pane::coronal, view).right, turn.act({1, 0, 0}));
        EXPECT_EQ(axial.scale, axialScale) << label;
        EXPECT_EQ(workspace.camera(Pane::coronal, view).scale, longScale) << label;
        EXPECT_EQ(workspace.camera(Pane::sagittal, view).scale, longScale) << label;
    }
}

TEST(WorkspaceCamera, PerspectiveAndCinePreviewOfVolumeRendering)
{
    Workspace workspace;
    workspace.isVRT.set(true);
    workspace.anatomy.set(test::ct());
    VRTLook look;
    look.projection = VRTProjection::perspective;
    workspace.vrt().vrtLook.set(look);

    Camera camera = workspace.camera(Pane::fused, view);
    EXPECT_NEAR(camera.perspective, 1.55 * std::sqrt(500.0 * 500 + 400 * 400 + 300 * 300), 1e-2);
    EXPECT_EQ(camera.sliceThickness, 0);  // every VRT pane is a projection

    // The preview turn applies only while the export panel shows, and not
    // for the caller that turns the camera itself.
    workspace.cine().cinePreview.set(CinePreview{90, false});
    EXPECT_EQ(workspace.camera(Pane::fused, view), camera);
    workspace.vrt().vrtExportPresented.set(true);
    const Camera turned = workspace.camera(Pane::fused, view);
    expectNear(turned.right, {0, 1, 0});
    EXPECT_EQ(workspace.camera(Pane::fused, view, false), camera);
}

TEST(WorkspaceCamera, BatchPreviewUsesItsPlan)
{
    Workspace workspace;
    workspace.exporting().isBatchPreview = true;
    workspace.anatomy.set(test::ct());
    Camera base{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, {1, 2, 3}, 0.25f, {10, 10}, 1, 0};
    workspace.exporting().batchPlan->configure(*workspace.anatomy(), QStringLiteral("CT"), nullptr, {{Pane::sagittal, base}},
                                   workspace.exporting().batchPreferences);
    // The plan's camera keeps the base directions and its height in millimetres.
    const Camera camera = workspace.camera(Pane::sagittal, view);
    EXPECT_EQ(camera.right, base.right);
    EXPECT_EQ(camera.down, base.down);
    EXPECT_EQ(camera.normal, base.normal);
    EXPECT_FLOAT_EQ(camera.scale, float(0.25 * 10 / view.height));
    EXPECT_EQ(camera.size, view);
    EXPECT_EQ(camera.sliceThickness, workspace.exporting().batchPlan->thickness());
}

TEST(WorkspaceCamera, SlotsFollowTheWindowsVolumeAndAlignedRows)
{
    // The window shows a longer CT of the same frame of reference.
    BoxRecipe longer;
    longer.size = {5, 4, 5};
    longer.center = {0, 0, 100};
    Workspace window;
    window.anatomy.set(box(longer));
    const auto slot = window.makeSlot(0);
    slot->anatomy.set(test::ct());
    slot->layout().gridLayout.set(GridLayout::mpr);
    EXPECT_EQ(slot->camera(Pane::coronal, view).center, (Float3{0, 0, 100}));
    EXPECT_EQ(slot->camera(Pane::coronal, view).scale, 1.06f);  // 500 × 500 mm framed
    // Another frame of reference, or an unsynchronised slot: its own volume.
    slot->linking().synchronized.set(false);
    EXPECT_EQ(slot->camera(Pane::coronal, view).center, (Float3{0, 0, 0}));
    slot->linking().synchronized.set(true);
    window.comparison().comparing.set(true);
    EXPECT_EQ(slot->camera(Pane::coronal, view).center, (Float3{0, 0, 0}));

    // Aligned comparison rows are framed by the first slot's volume.
    BoxRecipe prior;
    prior.frame = QStringLiteral("7.7");
    prior.size = {2, 2, 2};
    const auto second = window.makeSlot(1);
    second->anatomy.set(box(prior));
    second->layout().gridLayout.set(GridLayout::mpr);
    window.comparison().scanOffset.set(12);
    const Camera aligned = second->camera(Pane::coronal, view);
    EXPECT_EQ(aligned.center, (Float3{0, 0, 0}));
    EXPECT_EQ(aligned.scale, 1.06f);  // the first slot's 500 mm, not its own 200 mm
}

TEST(WorkspacePlane, PlanesOfTheKindsOfPanes)
{
    Workspace workspace;
    workspace.anatomy.set(test::ct());
    workspace.clinicalPlane.set(Pane::coronal);
    workspace.mprPlanes.set({{Pane::axial, Pane::sagittal}, {Pane::fused, Pane::axial}});

    EXPECT_EQ(workspace.plane(Pane::fused), Pane::coronal);     // synchronised: the clinical plane
    EXPECT_EQ(workspace.plane(Pane::emission), Pane::coronal);
    EXPECT_EQ(workspace.plane(Pane::axial), Pane::sagittal);    // its own entry whatever the sync
    EXPECT_EQ(workspace.plane(Pane::coronal), Pane::coronal);   // no entry: itself
    EXPECT_EQ(workspace.plane(Pane::mip), Pane::mip);           // a projection
    workspace.linking().synchronized.set(false);
    EXPECT_EQ(workspace.plane(Pane::fused), Pane::axial);       // its entry
    EXPECT_EQ(workspace.plane(Pane::anatomy), Pane::coronal);   // else the clinical plane
    workspace.projectionOverrides.set({{Pane::mip, false}});
    EXPECT_EQ(workspace.plane(Pane::mip), Pane::coronal);

    // A planar NM image shows axially everywhere.
    BoxRecipe planar;
    planar.modality = QStringLiteral("NM");
    auto frame = box(planar);
    frame->setDetectorView(Volume::DetectorView{});
    workspace.nuclear.set(frame);
    EXPECT_EQ(workspace.plane(Pane::mip), Pane::axial);
}

TEST(WorkspacePlane, Rotations)
{
    Workspace workspace;
    workspace.anatomy.set(test::ct());
    workspace.cine().angle.set(90);
    // Projection: a turn about z by the projection angle with π = 3.1415925.
    EXPECT_EQ(workspace.rotation(Pane::mip), Quaternion::fromAxisAngle({0, 0, 1}, 90 * piFloat / 180));
    expectNear(workspace.rotation(Pane::mip), {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)});

    // Slices: dragRotation · yaw · tilt.
    workspace.yaw.set(90);
    expectNear(workspace.rotation(Pane::axial), {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)});
    workspace.yaw.set(0);
    EXPECT_EQ(workspace.rotation(Pane::axial), Quaternion::identity());

    // Unsynchronised panes add their own offset.
    const Quaternion offset = Quaternion::fromAxisAngle({1, 0, 0}, 0.5f);
    workspace.unlinkedRotationOffsets.set({{Pane::axial, offset}});
    EXPECT_EQ(workspace.rotation(Pane::axial), Quaternion::identity());
    workspace.linking().synchronized.set(false);
    EXPECT_EQ(workspace.rotation(Pane::axial), offset);

    // VRT: the projection turn after the VRT orientation.
    const Quaternion orientation = Quaternion::fromAxisAngle({0, 1, 0}, 0.25f);
    workspace.isVRT.set(true);
    workspace.vrt().vrtOrientation.set(orientation);
    workspace.cine().projectionAngles.set({{Pane::fused, 30}});
    EXPECT_EQ(workspace.rotation(Pane::fused), Quaternion::fromAxisAngle({0, 0, 1}, 30 * piFloat / 180) * orientation);
}

}  // namespace
}  // namespace cardenor
