// Moving panes: the location with the whole grid, a mark's point, the
// orientation, and the gate of a CT line being drawn.
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using test::ChangeCounter;

// A claim on the line input blocks setCursor and setRotation without an error, so a caller gets no
// sign that nothing moved. setLocation does not pass through that gate: it still moves the pane
// and, as the workspace is synchronized here, the shared cursor with it.
TEST(WorkspaceNavigation, ALineBeingDrawnFreezesCursorAndRotationButNotTheLocation)
{
    Workspace w;
    w.loading().install(test::ct(), test::pet(), {0, 0, 0});
    QObject line;
    w.marks().claimLineInput(&line);
    // The counter starts after install and the claim, so its total covers just the two blocked
    // calls.
    ChangeCounter changes(w);
    w.setCursor({10, 0, 0}, Pane::fused);
    w.setRotation(Quaternion::fromAxisAngle({0, 0, 1}, 0.5f), Pane::fused);
    EXPECT_EQ(changes.total(), 0);

    w.setLocation({20, 0, 0}, Pane::fused);
    EXPECT_EQ(w.location(Pane::fused), (Float3{20, 0, 0}));
    EXPECT_EQ(w.sharedCursor()->point, (Float3{20, 0, 0}));
}

// With synchronization off, setCursor moves the pane to {7, 0, 0} but publishes {5, 5, 5}, the
// point the pane held before the call.
TEST(WorkspaceNavigation, AnUnsynchronizedPaneFirstPublishesItsOldLocation)
{
    Workspace w;
    w.loading().install(test::ct(), test::pet(), {0, 0, 0});
    w.linking().synchronized.set(false);
    w.paneLocations.set({{Pane::fused, {5, 5, 5}}});
    // Emptying the shared cursor makes sure the point read below was put there by setCursor and
    // not left over from install.
    w.sharedCursor.set(std::nullopt);
    w.setCursor({7, 0, 0}, Pane::fused);
    ASSERT_TRUE(w.sharedCursor());
    EXPECT_EQ(w.sharedCursor()->point, (Float3{5, 5, 5}));
    EXPECT_EQ(w.location(Pane::fused), (Float3{7, 0, 0}));

    // A synchronized workspace publishes the new point.
    Workspace synced;
    synced.loading().install(test::ct(), test::pet(), {0, 0, 0});
    synced.setCursor({7, 0, 0}, Pane::fused);
    EXPECT_EQ(synced.sharedCursor()->point, (Float3{7, 0, 0}));
}

// setLocation writes to the whole grid even when panes are unsynchronized, so a point set on the
// anatomy pane also lands in the owner's mip pane and in the focused pane of slot 1.
TEST(WorkspaceNavigation, TheLocationReachesEveryGridPaneThatShowsAVolume)
{
    Workspace w;
    w.loading().install(test::ct(), test::pet(), {0, 0, 0});
    w.linking().synchronized.set(false);
    const auto shown = w.makeSlot(1, test::ct());
    // Slot 2 has no volume and slot 7 lies outside the grid. Each must keep its own location,
    // which tests both conditions separately.
    const auto empty = w.makeSlot(2);
    const auto hidden = w.makeSlot(7, test::ct());  // not in the quad grid

    w.setLocation({3, 4, 5}, Pane::anatomy);
    EXPECT_EQ(w.location(Pane::anatomy), (Float3{3, 4, 5}));
    EXPECT_EQ(w.location(Pane::mip), (Float3{3, 4, 5}));
    EXPECT_EQ(shown->location(shown->focusedPane()), (Float3{3, 4, 5}));
    EXPECT_NE(empty->sliceLocation(), (Float3{3, 4, 5}));
    EXPECT_NE(hidden->location(hidden->focusedPane()), (Float3{3, 4, 5}));

    // A pane without a volume moves nothing.
    Workspace bare;
    ChangeCounter changes(bare);
    bare.setLocation({1, 1, 1}, Pane::fused);
    EXPECT_EQ(changes.total(), 0);
}

// navigate has two conditions, a slice pane and a volume the mark belongs to. The emission pane is
// the one tried here that meets both.
TEST(WorkspaceNavigation, NavigateMovesOnlySlicePanesOfTheMarksVolume)
{
    // A CT of another frame of reference, which the PET's marks do not belong to.
    test::BoxRecipe other;
    other.frame = QStringLiteral("1.2.3.10");
    Workspace w;
    w.loading().install(test::box(other), test::pet(), {0, 0, 0});
    // Unsynchronized panes keep their points in paneLocations, so the map shows exactly which
    // calls took effect.
    w.linking().synchronized.set(false);
    ImageMeasurement mark;
    mark.targetVolume = w.nuclear();
    // Neither call may leave an entry: mip is not a slice pane, and anatomy shows the CT, whose
    // frame of reference differs from that of the mark's PET.
    w.navigate(Pane::mip, mark, {9, 9, 9});
    w.navigate(Pane::anatomy, mark, {9, 9, 9});
    EXPECT_TRUE(w.paneLocations().empty());
    w.navigate(Pane::emission, mark, {9, 9, 9});
    EXPECT_EQ(w.paneLocations(), (PaneMap<Float3>{{Pane::emission, {9, 9, 9}}}));
}

// Turning one oblique plane carries the others along rigidly. If sagittal goes from before to
// wanted, another plane goes from old to wanted * before.inverse() * old, which keeps its rotation
// relative to sagittal.
TEST(WorkspaceNavigation, TheObliquePlanesTurnTogether)
{
    Workspace tab;
    tab.tabs().isObliqueSession = true;
    tab.loading().install(test::ct(), nullptr, {0, 0, 0});
    const Quaternion axial = Quaternion::fromAxisAngle({1, 0, 0}, 0.3f);
    const Quaternion coronal = Quaternion::fromAxisAngle({0, 1, 0}, -0.2f);
    tab.planeRotations.set({{Pane::axial, axial}, {Pane::coronal, coronal}});
    // Sagittal has no entry in planeRotations, so its starting rotation is read through
    // planeRotation before the turn. Read afterwards, it would already be the new one.
    const Quaternion before = tab.planeRotation(Pane::sagittal);

    const Quaternion wanted = Quaternion::fromAxisAngle(normalize(Float3{1, 2, 3}), 0.7f);
    tab.setRotation(wanted, Pane::sagittal);
    // The turned plane takes the normalized input directly and can be compared exactly. The others
    // are products of quaternions and need a tolerance.
    EXPECT_EQ(tab.planeRotation(Pane::sagittal), wanted.normalized());
    // The other two keep their angle to it.
    expectNear(wanted.inverse() * tab.planeRotation(Pane::axial), before.inverse() * axial, 1e-5f);
    expectNear(wanted.inverse() * tab.planeRotation(Pane::coronal), before.inverse() * coronal, 1e-5f);

    // Its own rotation again changes nothing but the rounding.
    const PaneMap<Quaternion> turned = tab.planeRotations();
    tab.setRotation(wanted, Pane::sagittal);
    for (const auto& [pane, rotation] : turned) expectNear(tab.planeRotation(pane), rotation, 1e-5f);
}

// One call, setRotation, writes to different places: dragRotation when synchronized,
// unlinkedRotationOffsets per pane when not, and the plane rotations in an oblique session.
TEST(WorkspaceNavigation, SynchronizedAndOwnRotations)
{
    Workspace w;
    w.loading().install(test::ct(), test::pet(), {0, 0, 0});
    // A yaw already in place must not add to the result: rotation() has to give back wanted
    // itself.
    w.yaw.set(30);
    const Quaternion wanted = Quaternion::fromAxisAngle({0, 0, 1}, 1.0f);
    w.setRotation(wanted, Pane::fused);
    expectNear(w.rotation(Pane::fused), wanted, 1e-5f);
    expectNear(w.rotation(Pane::anatomy), wanted, 1e-5f);

    w.linking().synchronized.set(false);
    const Quaternion own = Quaternion::fromAxisAngle({1, 0, 0}, 0.4f);
    w.setRotation(own, Pane::emission);
    expectNear(w.rotation(Pane::emission), own, 1e-5f);
    // The anatomy pane keeps the rotation it had while linked; neither switching synchronization
    // off nor turning the emission pane may disturb it.
    expectNear(w.rotation(Pane::anatomy), wanted, 1e-5f);

    // A product of squared length 0 is stored as the identity.
    w.setRotation({0, 0, 0, 0}, Pane::emission);
    EXPECT_EQ(w.unlinkedRotationOffsets().at(Pane::emission), Quaternion::identity());
    w.linking().synchronized.set(true);
    w.setRotation({0, 0, 0, 0}, Pane::fused);
    EXPECT_EQ(w.dragRotation(), Quaternion::identity());
    Workspace tab;
    tab.tabs().isObliqueSession = true;
    tab.setRotation({0, 0, 0, 0}, Pane::axial);
    for (Pane pane : Workspace::obliquePanes) EXPECT_EQ(tab.planeRotation(pane), Quaternion::identity());
}

// Maximizing a pane also focuses it and drops the maximized assignment and the plane overrides,
// all of which are set beforehand so that the clearing shows.
TEST(WorkspaceNavigation, MaximizingAPaneAndWalkingTheGrid)
{
    Workspace w;
    w.loading().install(test::ct(), test::pet(), {0, 0, 0});
    const auto slot = w.makeSlot(1, test::ct());
    slot->focus(Pane::anatomy);
    w.mprPlanes.set({{Pane::emission, Pane::coronal}});
    w.maximizedAssignment.set(1);
    w.layout().maximizePane(Pane::emission);
    EXPECT_EQ(w.layout().maximizedPane(), Pane::emission);
    EXPECT_FALSE(w.maximizedAssignment());
    EXPECT_EQ(w.focusedPane(), Pane::emission);
    EXPECT_TRUE(w.mprPlanes().empty());

    // The preset's slots and the visible one, each once, ascending.
    std::vector<std::pair<Workspace*, Pane>> walked;
    slot->forEachGridPane([&](Workspace& target, Pane pane) { walked.emplace_back(&target, pane); });
    // The walk starts from the slot yet begins with the owner's panes. Slot 1 takes the second
    // place, and the owner's emission pane is absent although it is the maximized one.
    const std::vector<std::pair<Workspace*, Pane>> expected{
        {&w, Pane::anatomy}, {slot.get(), Pane::anatomy}, {&w, Pane::fused}, {&w, Pane::mip}};
    EXPECT_EQ(walked, expected);
}

}  // namespace
}  // namespace cardenor
