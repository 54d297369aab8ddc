/*
 * Drives workspaces directly, without any view, to check how a change in one pane or grid cell
 * spreads to others. The cases move from cycling planes inside one workspace, through switching
 * synchronisation off and on, to handing locations and whole views between workspaces. Some build
 * a root workspace and take numbered slots from it, because settings such as the scan offset and
 * the comparison state live on the root yet steer what its slots do. Most cases give source and
 * target different values first, so that a value carried over can be told from one left alone.
 */
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;
using test::ChangeCounter;

// Frame and centre are the two inputs that decide how a location is carried over: volumes with one
// frame can share a point as it is, while a different centre shows whether the place was mapped
// through the boxes instead.
std::shared_ptr<Volume> volumeOf(const char* modality, const char* frame, Float3 center = {0, 0, 0})
{
    BoxRecipe recipe;
    recipe.modality = QString::fromLatin1(modality);
    recipe.frame = QString::fromLatin1(frame);
    recipe.center = center;
    return box(recipe);
}

// A comparison of two rows of two cells: row 0 shows `current`, row 1 `prior`.
struct Comparison {
    // Declared before the cells, so that on destruction the cells' references are released first
    // and the root goes last.
    Workspace root;
    std::shared_ptr<Workspace> cells[4];

    Comparison(const std::shared_ptr<Volume>& current, const std::shared_ptr<Volume>& prior)
    {
        root.layout().preset.set(PaneGridPreset::quad());
        root.comparison().comparing.set(true);
        root.comparison().rowSources.set({QStringLiteral("Current"), QStringLiteral("Prior")});
        for (int i = 0; i < 4; ++i) {
            cells[i] = root.makeSlot(i);
            // Cells 0 and 1 form the current row, 2 and 3 the prior one; the tests below rely on
            // this numbering when they expect a row to follow or stay put.
            cells[i]->anatomy.set(i < 2 ? current : prior);
            cells[i]->focus(Pane::anatomy);
        }
    }
};

// ---- Plane cycling ---------------------------------------------------------------

TEST(WorkspacePlanes, CyclingAnMPRPaneOfASynchronisedGridTurnsAllThree)
{
    Workspace w;
    w.layout().gridLayout.set(GridLayout::mpr);
    w.anatomy.set(test::ct());
    w.yaw.set(20);
    w.tilt.set(5);
    // Two rolls are set so the cycle can be seen to drop the one of a turned MPR pane and keep
    // that of the projection.
    w.paneRoll.set({{Pane::axial, 0.3f}, {Pane::mip, 0.2f}});

    w.cyclePlane(Pane::axial);
    // Nothing was stored before, so each pane counts as showing the plane it is named after, and
    // each moves one on in the order axial, sagittal, coronal and back to axial.
    EXPECT_EQ(w.mprPlanes(), (PaneMap<Pane>{{Pane::axial, Pane::sagittal},
                                            {Pane::sagittal, Pane::coronal},
                                            {Pane::coronal, Pane::axial}}));
    EXPECT_EQ(w.yaw(), 0);
    EXPECT_EQ(w.tilt(), 0);
    EXPECT_EQ(w.dragRotation(), Quaternion::identity());
    EXPECT_EQ(w.paneRoll(), (PaneMap<float>{{Pane::mip, 0.2f}}));

    // The second turn starts from the stored planes, not from the pane names: axial showed
    // sagittal and now gets coronal, while sagittal showed coronal and wraps round to axial.
    w.cyclePlane(Pane::axial);
    EXPECT_EQ(w.mprPlanes(), (PaneMap<Pane>{{Pane::axial, Pane::coronal},
                                            {Pane::sagittal, Pane::axial},
                                            {Pane::coronal, Pane::sagittal}}));
    EXPECT_EQ(w.plane(Pane::axial), Pane::coronal);
    w.cyclePlane(Pane::axial);  // the next plane of coronal is axial
    EXPECT_EQ(w.plane(Pane::axial), Pane::axial);
}

TEST(WorkspacePlanes, ClinicalPaneCyclesTheSharedPlaneAndRefusalsChangeNothing)
{
    Workspace w;
    w.anatomy.set(test::ct());
    w.nuclear.set(test::pet());
    // One cycle on the fused pane changes the plane shared by the three clinical panes and also
    // takes the focus; the projection keeps its own plane.
    w.cyclePlane(Pane::fused);
    EXPECT_EQ(w.clinicalPlane(), Pane::sagittal);
    for (Pane pane : {Pane::anatomy, Pane::emission, Pane::fused}) EXPECT_EQ(w.plane(pane), Pane::sagittal);
    EXPECT_EQ(w.plane(Pane::mip), Pane::mip);
    EXPECT_EQ(w.focusedPane(), Pane::fused);

    // Attached after the successful cycle, so the total covers the two refused calls alone.
    ChangeCounter changes(w);
    w.cyclePlane(Pane::mip);  // a projection
    QObject line;
    // A non-null line input stands for a line being drawn, which refuses the cycle on a pane that
    // accepted it a moment ago.
    w.marks().ctLineInput = &line;
    w.cyclePlane(Pane::fused);
    EXPECT_EQ(changes.total(), 0);
}

// Without synchronisation the planes are kept pane by pane: the map gains one entry for the cycled
// pane, and the other MPR panes keep both plane and roll.
TEST(WorkspacePlanes, UnsynchronisedCycleResetsOnlyThatPanesRotation)
{
    Workspace w;
    w.layout().gridLayout.set(GridLayout::mpr);
    w.linking().synchronized.set(false);
    w.anatomy.set(test::ct());
    w.yaw.set(30);
    w.paneRoll.set({{Pane::sagittal, 0.5f}, {Pane::coronal, 0.4f}});

    w.cyclePlane(Pane::sagittal);
    EXPECT_EQ(w.mprPlanes(), (PaneMap<Pane>{{Pane::sagittal, Pane::coronal}}));
    // The pane ends up unrotated although the shared yaw stays at 30, so the reset has to be made
    // for this pane alone; clearing the yaw would turn its neighbours too.
    expectNear(w.rotation(Pane::sagittal), Quaternion::identity());
    EXPECT_EQ(w.rotation(Pane::axial), w.sharedRotation());
    EXPECT_EQ(w.yaw(), 30);
    EXPECT_EQ(w.paneRoll(), (PaneMap<float>{{Pane::coronal, 0.4f}}));
}

TEST(WorkspacePlanes, OrthogonalRowsShiftTheAdoptedPlaneByColumn)
{
    Workspace root;
    root.anatomy.set(test::ct());
    root.nuclear.set(test::pet());
    root.layout().applyOrthogonalLayout(root);
    const auto& cells = root.assignedPanes();
    ASSERT_EQ(cells.size(), 6u);

    // Slot 0 shows axial; sagittal chosen there moves every other column on.
    cells.at(0)->cyclePlane(cells.at(0)->focusedPane());
    // Two rows of three columns: the plane chosen in slot 0 sets column 0, and each further column
    // takes the next plane in the cycle. Slots 3 to 5 repeat the sequence, so slot 3 shows
    // sagittal like slot 0.
    const Pane expected[] = {Pane::sagittal, Pane::coronal, Pane::axial, Pane::sagittal, Pane::coronal, Pane::axial};
    for (int i = 0; i < 6; ++i) {
        const Workspace& slot = *cells.at(i);
        EXPECT_EQ(slot.plane(slot.focusedPane()), expected[i]) << i;
    }
}

// ---- Synchronisation ----------------------------------------------------------------

TEST(WorkspaceSync, SwitchingHandsTheViewOverBothWays)
{
    Workspace w;
    w.anatomy.set(test::ct());
    w.nuclear.set(test::pet());
    // While synchronised, the clinical panes share the zoom and pan stored under axial. Switching
    // off has to copy these to each pane's own key, or the picture would jump.
    w.zoom.set({{Pane::axial, 2}});
    w.pan.set({{Pane::axial, {10, 0}}});
    // Marks, linked selection and scan offset are filled in just to show that the switch clears
    // them.
    w.linking().markedPanes.set({1});
    w.linking().linkedSelection.set({0, 1});
    w.comparison().scanOffset.set(4.0f);

    w.linking().toggleSynchronization();
    EXPECT_FALSE(w.linking().synchronized());
    for (Pane pane : {Pane::anatomy, Pane::emission, Pane::fused}) {
        EXPECT_EQ(w.zoom().at(pane), 2);
        EXPECT_EQ(w.pan().at(pane), (Float2{10, 0}));
        EXPECT_EQ(w.mprPlanes().at(pane), Pane::axial);
    }
    EXPECT_TRUE(w.linking().markedPanes().empty());
    EXPECT_TRUE(w.linking().linkedSelection().empty());
    EXPECT_FALSE(w.comparison().scanOffset());
    EXPECT_EQ(w.paneLocations().size(), 7u);

    // Back on, from the fused pane zoomed to 3 and showing coronal, turned.
    w.focus(Pane::fused);
    // The fused pane now differs from the others in zoom, plane and rotation, so the values found
    // after the switch tell which pane served as reference.
    w.zoom.modify([](PaneMap<float>& z) { z[Pane::fused] = 3; });
    w.mprPlanes.modify([](PaneMap<Pane>& p) { p[Pane::fused] = Pane::coronal; });
    const Quaternion turn = Quaternion::fromAxisAngle({0, 0, 1}, 0.5f);
    w.unlinkedRotationOffsets.set({{Pane::fused, turn}});
    // Read before switching, because the offset that produces this rotation is emptied by the
    // switch; the turn must survive in the shared rotation instead.
    const Quaternion shown = w.rotation(Pane::fused);
    w.linking().linkedSelection.set({2});
    w.linking().toggleSynchronization();
    EXPECT_TRUE(w.linking().synchronized());
    // The fused pane's zoom of 3 goes back under the shared axial key and replaces the 2 left from
    // before.
    EXPECT_EQ(w.zoom().at(Pane::axial), 3);
    EXPECT_EQ(w.clinicalPlane(), Pane::coronal);
    expectNear(w.rotation(Pane::fused), shown, 1e-5f);
    EXPECT_TRUE(w.unlinkedRotationOffsets().empty());
    EXPECT_TRUE(w.linking().linkedSelection().empty());
}

TEST(WorkspaceSync, SwitchingOnUnifiesTheWindows)
{
    Workspace w;
    w.linking().synchronized.set(false);
    w.anatomy.set(test::ct());
    w.nuclear.set(test::pet());
    w.windowing().setAnatomicalWindow(1500, -600, QStringLiteral("Lung"), Pane::anatomy);
    w.windowing().setAnatomicalWindow(80, 40, std::nullopt, Pane::fused);
    // The focused emission pane is no source for a CT window, so the last anatomy pane decides
    // between the two set above: 1500/-600 wins over the fused pane's 80/40. The emission range
    // comes from the focused pane itself.
    w.windowing().lastAnatomyPane = Pane::anatomy;
    w.windowing().setEmission({Decimal(2), Decimal(8)}, Pane::emission);
    w.focus(Pane::emission);

    w.linking().toggleSynchronization();
    const PaneIntensity expected{{{1500, -600}, QStringLiteral("Lung")}, {Decimal(2), Decimal(8)}};
    ASSERT_EQ(w.windowing().windows().size(), 7u);
    for (const auto& [pane, setting] : w.windowing().windows()) EXPECT_EQ(setting, expected) << rawValue(pane).toStdString();
}

// A projection has no slice plane or slice location to hand over, so the fused pane's values
// become the shared ones although the focus is on the projection.
TEST(WorkspaceSync, ProjectionFocusTakesTheFusedPaneAsReference)
{
    Workspace w;
    w.linking().synchronized.set(false);
    w.anatomy.set(test::ct());
    w.nuclear.set(test::pet());
    w.mprPlanes.set({{Pane::fused, Pane::sagittal}});
    w.paneLocations.set({{Pane::fused, {10, 20, 30}}});
    w.focus(Pane::mip);
    w.linking().toggleSynchronization();
    EXPECT_EQ(w.clinicalPlane(), Pane::sagittal);
    EXPECT_EQ(w.sliceLocation(), (Float3{10, 20, 30}));
}

// The root's switch reaches a slot that was in the same state as the root. The other slot was
// already unsynchronised; its single stored location would have grown to seven had it been
// switched as well.
TEST(WorkspaceSync, SlotsInTheOtherStateAreLeftAlone)
{
    Workspace root;
    root.anatomy.set(test::ct());
    const auto same = root.makeSlot(0);
    const auto other = root.makeSlot(1);
    same->anatomy.set(test::ct());
    other->anatomy.set(test::ct());
    other->linking().synchronized.set(false);
    other->paneLocations.set({{Pane::fused, {1, 2, 3}}});

    root.linking().toggleSynchronization();
    EXPECT_FALSE(root.linking().synchronized());
    EXPECT_FALSE(same->linking().synchronized());
    EXPECT_EQ(same->paneLocations().size(), 7u);
    EXPECT_EQ(other->paneLocations(), (PaneMap<Float3>{{Pane::fused, {1, 2, 3}}}));
}

// ---- Following a location ------------------------------------------------------------

TEST(WorkspaceSync, LocationsFollowBetweenVolumes)
{
    const Float3 point{100, -50, 20};
    {
        // One frame of reference: the point itself; else the same place in
        // the other volume's box.
        Workspace source;
        source.anatomy.set(volumeOf("CT", "A"));
        Workspace same;
        same.nuclear.set(volumeOf("PT", "A"));
        same.linking().followLocation(point, Pane::emission, source, Pane::anatomy, *source.anatomy(), false);
        EXPECT_EQ(same.sliceLocation(), point);

        Workspace moved;
        // Unsynchronised, so the result is read from the pane's own location instead of the shared
        // slice location.
        moved.linking().synchronized.set(false);
        moved.nuclear.set(volumeOf("PT", "B", {1000, 0, 0}));
        moved.linking().followLocation(point, Pane::emission, source, Pane::anatomy, *source.anatomy(), false);
        // The point lies 100 mm to the side of the source's centre at 0, and so lands 100 mm
        // beside the target's centre at 1000, at 1100.
        expectNear(moved.paneLocations().at(Pane::emission), {1100, -50, 20}, 1e-3f);
    }
    {
        // Two MR series: only with the setting on and a shared frame, unless
        // the source's window compares.
        test::SettingsStore store;
        Workspace source(store.source());
        source.anatomy.set(volumeOf("MR", "A"));
        // Each run uses a fresh target whose slice location starts at the origin, so the origin in
        // the result means that it did not follow. Its box is centred at z = 1000, which keeps the
        // two ways of following apart: z = 20 is the point itself, 1020 the same place in the box.
        const auto run = [&](const Workspace& from, const char* frame) {
            Workspace target;
            target.anatomy.set(volumeOf("MR", frame, {0, 0, 1000}));
            target.linking().followLocation(point, Pane::anatomy, from, Pane::anatomy, *from.anatomy(), false);
            return target.sliceLocation();
        };
        EXPECT_EQ(run(source, "B"), (Float3{0, 0, 0}));
        EXPECT_EQ(run(source, "A"), point);
        store.change([](StationConfiguration& s) { s.mrSync = false; });
        EXPECT_EQ(run(source, "A"), (Float3{0, 0, 0}));
        store.change([](StationConfiguration& s) { s.mrSync = true; });
        Workspace comparingRoot;
        comparingRoot.comparison().comparing.set(true);
        // The slot has the same volume as the source above; what differs is that its root
        // compares. That is enough for frames A and B to follow through the boxes, giving z = 20 +
        // 1000.
        const auto slot = comparingRoot.makeSlot(0);
        slot->anatomy.set(source.anatomy());
        expectNear(run(*slot, "B"), {100, -50, 1020}, 1e-3f);
    }
}

TEST(WorkspaceSync, AlignedComparisonRowsCarryTheScanOffset)
{
    Comparison c(volumeOf("CT", "A"), volumeOf("CT", "B"));
    // The offset is added going from the current row to the prior one and subtracted on the way
    // back: 100 + 12 = 112, and 112 - 12 = 100. Cells within one row exchange the location
    // unchanged.
    c.root.comparison().scanOffset.set(12.0f);
    c.cells[0]->setCursor({0, 0, 100}, Pane::anatomy);
    EXPECT_EQ(c.cells[2]->sliceLocation().z, 112);
    EXPECT_EQ(c.cells[1]->sliceLocation().z, 100);

    c.cells[3]->setCursor({0, 0, 112}, Pane::anatomy);
    EXPECT_EQ(c.cells[0]->sliceLocation().z, 100);
    EXPECT_EQ(c.cells[2]->sliceLocation().z, 112);
}

// ---- Pushing a view --------------------------------------------------------------------

TEST(WorkspaceSync, PushedViewReachesTheRowUntilTheRowsAreAligned)
{
    // Both rows share one frame of reference, so it is the missing scan offset, not the frame,
    // that holds the push inside the row.
    Comparison c(volumeOf("CT", "A"), volumeOf("CT", "A"));
    c.cells[0]->zoom.set({{Pane::axial, 2}});
    c.cells[0]->linking().pushViewToLinkedPanes(Pane::anatomy);
    EXPECT_EQ(c.cells[1]->zoom().at(Pane::axial), 2);
    EXPECT_FALSE(c.cells[2]->zoom().contains(Pane::axial));

    // An offset of zero still counts as aligned; what matters is that a value is present, not how
    // large it is.
    c.root.comparison().scanOffset.set(0.0f);
    c.cells[0]->zoom.set({{Pane::axial, 3}});
    c.cells[0]->linking().pushViewToLinkedPanes(Pane::anatomy);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(c.cells[i]->zoom().at(Pane::axial), 3) << i;
}

TEST(WorkspaceSync, PushedViewLeavesProjectionPanesTheirPlaneAndRotation)
{
    Workspace root;
    root.layout().preset.set(PaneGridPreset{1, 3, false});
    std::shared_ptr<Workspace> cells[3];
    for (int i = 0; i < 3; ++i) {
        cells[i] = root.makeSlot(i);
        cells[i]->anatomy.set(test::ct());
    }
    cells[0]->focus(Pane::fused);
    cells[0]->clinicalPlane.set(Pane::coronal);
    cells[0]->yaw.set(10);
    cells[0]->paneRoll.set({{Pane::axial, 0.25f}});
    cells[1]->focus(Pane::mip);
    cells[1]->yaw.set(30);
    cells[2]->focus(Pane::fused);
    cells[2]->yaw.set(50);
    // Taken before the push as the reference for both the target and the source, whose own picture
    // must not move.
    const Quaternion rotation = cells[0]->rotation(Pane::fused);

    cells[0]->linking().pushViewToLinkedPanes(Pane::fused);
    EXPECT_EQ(cells[1]->yaw(), 30);
    EXPECT_TRUE(cells[1]->mprPlanes().empty());
    EXPECT_EQ(cells[1]->clinicalPlane(), Pane::axial);
    // The target's yaw is cleared because the source's complete rotation, its yaw of 10 included,
    // arrives as the drag rotation; leaving the 50 in place would turn the view twice.
    EXPECT_EQ(cells[2]->yaw(), 0);
    EXPECT_EQ(cells[2]->dragRotation(), rotation);
    EXPECT_EQ(cells[2]->clinicalPlane(), Pane::coronal);
    EXPECT_EQ(cells[2]->paneRoll().at(Pane::axial), 0.25f);
    expectNear(cells[0]->rotation(Pane::fused), rotation);  // the source keeps what it showed
}

}  // namespace
}  // namespace cardenor
