/*
 * Runs the layout commands of a workspace on small volumes and compares the state they leave
 * behind with exact values. Most tests set the properties directly, give one command through
 * layout() and read the properties back, both those it must change and those it must leave alone.
 * The orthogonal layout fills a root with slots that are workspaces of their own, so root and
 * slots are checked separately. In an export preview the same commands must also reach the batch
 * plan.
 */
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "export/BatchPlan.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;
using test::ChangeCounter;

std::shared_ptr<Volume> smallPET()
{
    BoxRecipe recipe;
    recipe.modality = QStringLiteral("PT");
    recipe.spacing = {50, 50, 50};  // ±125 × ±100 × ±75 mm, inside the CT
    return box(recipe);
}

// ---- Orthogonal rows ----------------------------------------------------------------

TEST(WorkspaceCommands, OrthogonalLayoutOfAPETCTStudy)
{
    Workspace root;
    root.anatomy.set(test::ct());
    root.nuclear.set(smallPET());
    // The windows, the palette and the blend are set on the root before the command, because the
    // slots take them over when they are filled. The loop below looks for them there.
    root.windowing().setAnatomicalWindow(1500, -600, QStringLiteral("Lung"));
    root.windowing().setEmission({Decimal(1), Decimal(9)});
    root.setStandardPalette(Palette::iron);
    root.windowing().alpha.set(1);
    root.tabs().showingVRT.set(true);
    // The PET ends at x = 125, so 200 has no emission data. The layout must move the location to
    // where both volumes have something to show.
    root.sliceLocation.set({200, 0, 0});  // in the CT, outside the PET

    // The root is passed to its own command: it receives the slots and is also the source of their
    // volumes and settings.
    root.layout().applyOrthogonalLayout(root);
    EXPECT_FALSE(root.tabs().showingVRT());
    EXPECT_TRUE(root.layout().orthogonalRows());
    EXPECT_EQ(root.layout().preset(), (PaneGridPreset{2, 3, false}));
    EXPECT_EQ(root.activeAssignment(), 0);
    EXPECT_TRUE(root.layout().orthogonalLayoutActive());
    ASSERT_EQ(root.assignedPanes().size(), 6u);

    const Pane planes[] = {Pane::axial, Pane::sagittal, Pane::coronal};
    // Slots are numbered row by row. The first three are fused, the next three anatomy, and i % 3
    // picks the plane: slot 4 is the anatomy pane in the sagittal plane.
    for (int i = 0; i < 6; ++i) {
        const Workspace& slot = *root.assignedPanes().at(i);
        const Pane role = i < 3 ? Pane::fused : Pane::anatomy;
        EXPECT_EQ(slot.focusedPane(), role) << i;
        EXPECT_EQ(slot.anatomy(), root.anatomy());
        EXPECT_EQ(slot.nuclear(), root.nuclear());
        EXPECT_EQ(slot.clinicalPlane(), planes[i % 3]);
        // Each slot has a single override, for the pane it shows, and that override names the same
        // plane as clinicalPlane.
        EXPECT_EQ(slot.mprPlanes(), (PaneMap<Pane>{{role, planes[i % 3]}}));
        EXPECT_EQ(slot.palettes().standard, Palette::iron);
        EXPECT_EQ(slot.windowing().alpha(), 0.5f);  // a blend of 1 shows no fusion
        // The anatomy slots are compared with the root's fused windows too, so both rows start
        // with the same display.
        EXPECT_EQ(slot.windowing().intensity(role), root.windowing().intensity(Pane::fused));
        EXPECT_FALSE(slot.oblique());
        expectNear(slot.sliceLocation(), {0, 0, 0}, 1e-3f);  // moved into the overlap
    }
    ASSERT_TRUE(root.sharedCursor());
    expectNear(root.sharedCursor()->point, {0, 0, 0}, 1e-3f);

    // The slots and the row flag are still in place here. A maximized pane alone is enough for the
    // layout to count as inactive.
    root.layout().maximizedPane.set(Pane::fused);
    EXPECT_FALSE(root.layout().orthogonalLayoutActive());
}

TEST(WorkspaceCommands, OrthogonalLayoutWithoutAnAnatomy)
{
    // PET alone: the emission row on top, empty slots below.
    Workspace petOnly;
    petOnly.nuclear.set(test::pet());
    petOnly.layout().applyOrthogonalLayout(petOnly);
    for (int i = 0; i < 6; ++i) {
        // All six slots exist even when half of them have nothing to show. The lower row keeps its
        // anatomy role and holds neither volume.
        const Workspace& slot = *petOnly.assignedPanes().at(i);
        EXPECT_EQ(slot.anatomy(), nullptr);
        EXPECT_EQ(slot.nuclear(), i < 3 ? petOnly.nuclear() : nullptr) << i;
        EXPECT_EQ(slot.focusedPane(), i < 3 ? Pane::emission : Pane::anatomy);
    }

    // A PET shown alone, with CTs of its study among the volumes: the
    // fusable CT with the most slices takes the anatomy rows.
    Workspace root;
    const auto pet = test::pet();
    BoxRecipe thin;
    thin.size = {5, 4, 6};
    thin.spacing = {100, 100, 50};
    const auto thinCT = box(thin);
    BoxRecipe otherStudy = thin;
    // Nine slices would beat the six of the thin CT, but this volume carries another study id and
    // must be passed over. Choosing by slice count alone would pick it.
    otherStudy.size = {5, 4, 9};
    otherStudy.study = QStringLiteral("7.7");
    root.volumes.set({test::ct(), thinCT, box(otherStudy), pet});
    // No anatomy is set on the root, so the CT can come only from the volumes listed above.
    root.nuclear.set(pet);
    root.layout().applyOrthogonalLayout(root);
    EXPECT_EQ(root.assignedPanes().at(0)->anatomy(), thinCT);
    EXPECT_EQ(root.assignedPanes().at(4)->anatomy(), thinCT);
    EXPECT_EQ(root.assignedPanes().at(4)->nuclear(), pet);
    EXPECT_EQ(root.assignedPanes().at(0)->focusedPane(), Pane::fused);
    // Windows of a volume the source did not show are not copied.
    EXPECT_EQ(root.assignedPanes().at(0)->windowing().intensity(Pane::fused).anatomicalSetting, PaneIntensity{}.anatomicalSetting);

    Workspace nothing;
    nothing.layout().applyOrthogonalLayout(nothing);
    // With no volume at all the command makes no slots, instead of six empty ones.
    EXPECT_TRUE(nothing.assignedPanes().empty());
}

// ---- Maximised and single panes ----------------------------------------------------------

TEST(WorkspaceCommands, MaximisingAndRestoring)
{
    Workspace w;
    w.focus(Pane::anatomy);
    // Maximizing moves the focus along, from anatomy to fused. Toggling the same pane again
    // restores the grid but leaves the focus where it is.
    w.layout().toggleMaximized(Pane::fused);
    EXPECT_EQ(w.layout().maximizedPane(), Pane::fused);
    EXPECT_EQ(w.focusedPane(), Pane::fused);
    w.layout().toggleMaximized(Pane::fused);
    EXPECT_EQ(w.layout().maximizedPane(), std::nullopt);
    EXPECT_EQ(w.focusedPane(), Pane::fused);

    // A single pane not in the clinical grid gives the focus to its first pane.
    w.mprPlanes.set({{Pane::axial, Pane::coronal}, {Pane::fused, Pane::sagittal}});
    w.layout().showSinglePane(Pane::axial);
    EXPECT_EQ(w.layout().singlePane(), Pane::axial);
    EXPECT_EQ(w.mprPlanes(), (PaneMap<Pane>{{Pane::fused, Pane::sagittal}}));
    EXPECT_FALSE(w.layout().showsClinicalGrid());
    // Toggling the pane shown alone leaves the single view. Axial has no place in the clinical
    // grid, so the focus cannot stay on it and goes to anatomy.
    w.layout().toggleMaximized(Pane::axial);
    EXPECT_EQ(w.layout().singlePane(), std::nullopt);
    EXPECT_EQ(w.focusedPane(), Pane::anatomy);

    // A slot asks its owner instead.
    Workspace root;
    const auto slot = root.makeSlot(2);
    // The slot's own maximizedPane must stay empty. The root records the slot's number, 2, because
    // it is the root that lays out the slots.
    slot->layout().toggleMaximized(Pane::fused);
    EXPECT_EQ(root.maximizedAssignment(), 2);
    EXPECT_EQ(slot->layout().maximizedPane(), std::nullopt);
}

// ---- Reset and fit --------------------------------------------------------------------------

TEST(WorkspaceCommands, ResetPutsBackTheOrientationOnly)
{
    Workspace root;
    root.anatomy.set(test::ct());
    root.nuclear.set(test::pet());
    const auto slot = root.makeSlot(0);
    // A slot gets a rotation as well, to show that the reset given to the root reaches its slots.
    slot->yaw.set(15);
    // One override is true and one false, and both must survive. The reset stops the playback of
    // the projection without switching the projection off.
    root.projectionOverrides.set({{Pane::sagittal, true}, {Pane::axial, false}});
    root.cine().projectionPlaying.set({{Pane::sagittal, true}});
    root.cine().angle.set(40);
    root.yaw.set(10);
    root.tilt.set(5);
    root.mprPlanes.set({{Pane::axial, Pane::coronal}});
    root.clinicalPlane.set(Pane::sagittal);
    root.paneRoll.set({{Pane::axial, 0.5f}});
    root.paneFlips.set({{Pane::fused, {-1, 1}}});
    root.zoom.set({{Pane::axial, 2}});
    root.cine().cinePreview.set(CinePreview{30, false});
    root.sliceLocation.set({5, 6, 7});
    root.setStandardPalette(Palette::iron);
    root.slabs.set({{Pane::axial, SlabSettings{}}});
    // The windows are stored just before the command and compared as a whole afterwards.
    const auto windows = root.windowing().windows();

    root.layout().resetViews();
    EXPECT_EQ(root.projectionOverrides(), (PaneMap<bool>{{Pane::sagittal, true}, {Pane::axial, false}}));
    EXPECT_FALSE(root.cine().isPlaying(Pane::sagittal));
    EXPECT_FALSE(root.cine().isPlaying(Pane::mip));
    EXPECT_EQ(root.cine().angle(), 0);
    // Yaw was 10 and tilt 5. The identity rotation shows that both are undone, not just one of
    // them.
    EXPECT_EQ(root.sharedRotation(), Quaternion::identity());
    EXPECT_TRUE(root.mprPlanes().empty());
    EXPECT_EQ(root.clinicalPlane(), Pane::axial);
    EXPECT_TRUE(root.paneRoll().empty());
    EXPECT_TRUE(root.paneFlips().empty());
    EXPECT_TRUE(root.zoom().empty());
    EXPECT_FALSE(root.cine().cinePreview());
    EXPECT_EQ(slot->yaw(), 0);
    // Untouched: place, windows, colour tables, slabs.
    EXPECT_EQ(root.sliceLocation(), (Float3{5, 6, 7}));
    EXPECT_EQ(root.windowing().windows(), windows);
    EXPECT_EQ(root.palettes().standard, Palette::iron);
    EXPECT_EQ(root.slabs().size(), 1u);
}

TEST(WorkspaceCommands, FitDropsZoomAndPanOfTheVisiblePanes)
{
    Workspace w;
    w.anatomy.set(test::ct());
    // The axial and mip entries belong to what is on screen and go. Sagittal is not shown, so its
    // zoom of 4 and its pan must remain for the next time it is.
    w.zoom.set({{Pane::axial, 2}, {Pane::mip, 3}, {Pane::sagittal, 4}});
    w.pan.set({{Pane::axial, {1, 1}}, {Pane::sagittal, {2, 2}}});
    w.layout().fitViews();
    // The clinical panes share `axial` while synchronised; sagittal is not shown.
    EXPECT_EQ(w.zoom(), (PaneMap<float>{{Pane::sagittal, 4}}));
    EXPECT_EQ(w.pan(), (PaneMap<Float2>{{Pane::sagittal, {2, 2}}}));

    // Only the maximised pane is visible.
    Workspace single;
    // Without synchronisation each pane keeps an entry of its own, so fused can be fitted while
    // anatomy, hidden behind the maximized pane, keeps its zoom of 2.
    single.linking().synchronized.set(false);
    single.zoom.set({{Pane::anatomy, 2}, {Pane::fused, 3}});
    single.layout().maximizedPane.set(Pane::fused);
    single.layout().fitViews();
    EXPECT_EQ(single.zoom(), (PaneMap<float>{{Pane::anatomy, 2}}));
}

TEST(WorkspaceCommands, ObliqueResetKeepsLocationsAlreadyOnTheCursor)
{
    Workspace oblique;
    oblique.tabs().isObliqueSession = true;
    oblique.linking().synchronized.set(false);
    oblique.anatomy.set(test::ct());
    oblique.focus(Pane::axial);
    // The cursor gives the reset its target: all three panes must end up with a location, and the
    // coronal one is checked to be exactly {1, 2, 3}.
    oblique.shareCursor({1, 2, 3}, *oblique.anatomy());
    oblique.planeRotations.set({{Pane::axial, Quaternion::fromAxisAngle({1, 0, 0}, 0.3f)}});
    oblique.layout().resetOrientation();
    EXPECT_EQ(oblique.paneLocations().size(), 3u);
    EXPECT_EQ(oblique.location(Pane::coronal), (Float3{1, 2, 3}));
    EXPECT_TRUE(oblique.planeRotations().empty());

    // The counter is created after the reset, so it sees nothing but the second alignment. As the
    // locations already agree with the cursor, that call must not write them again and notify
    // observers for nothing.
    ChangeCounter changes(oblique);
    oblique.layout().realignObliqueLocations();
    EXPECT_EQ(changes.of(&oblique.paneLocations), 0);
}

TEST(WorkspaceCommands, ResetAndFitOfAnExportPreviewReachItsPlan)
{
    Workspace preview;
    // The flag is set before any edit, because the edits that follow are expected to show up in
    // the batch plan.
    preview.exporting().isBatchPreview = true;
    preview.anatomy.set(test::ct());
    preview.setZoom(2, Pane::axial);
    preview.setPan({3, 4}, Pane::coronal);
    preview.cine().setProjectionAngle(40, Pane::mip);
    preview.flip(Pane::axial, true);
    // The roll is set on the property itself and not through a function such as setZoom, and it
    // must reach the plan all the same.
    preview.paneRoll.set({{Pane::axial, 0.2f}});
    EXPECT_EQ(preview.exporting().batchPlan->zoom(), (PaneMap<float>{{Pane::axial, 2}}));
    EXPECT_EQ(preview.exporting().batchPlan->pan(), (PaneMap<Float2>{{Pane::coronal, {3, 4}}}));
    EXPECT_EQ(preview.exporting().batchPlan->roll(), (PaneMap<float>{{Pane::axial, 0.2f}}));

    // Fitting clears zoom and pan in the plan, while angle, roll and flips are left to the
    // orientation reset below.
    preview.layout().fitViews();
    EXPECT_TRUE(preview.exporting().batchPlan->zoom().empty());
    EXPECT_TRUE(preview.exporting().batchPlan->pan().empty());
    preview.layout().resetOrientation();
    // The projection was turned to 40 above, so 0 shows that the plan's start angle follows the
    // reset.
    EXPECT_EQ(preview.exporting().batchPlan->startAngle(), 0);
    EXPECT_TRUE(preview.exporting().batchPlan->roll().empty());
    EXPECT_TRUE(preview.exporting().batchPlan->flips().empty());
}

}  // namespace
}  // namespace cardenor
