/*
 * Checks the fusion switch, the focus and the arrangement of panes and slots in a workspace. The
 * fusion tests toggle a pane and follow its role, the blend and the saved blend, including an
 * oblique session and its preview, which act as one. The layout tests check how focusing or
 * maximizing a slot reports to the window that owns it, which slots are visible, and when panes
 * may change places. Several tests count change notifications, because a refused or repeated
 * action must leave the state untouched.
 */
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "browser/PaneDrag.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;
using test::ChangeCounter;

// Sets a CT and a PET that overlap, which is what a pane needs before it can be fused.
void loadPair(Workspace& w)
{
    w.anatomy.set(test::ct());
    w.nuclear.set(test::pet());
}

TEST(WorkspaceFusion, ToggleTwiceRestoresTheSavedBlend)
{
    Workspace w;
    loadPair(w);
    w.windowing().alpha.set(0.4f);
    w.focus(Pane::anatomy);
    EXPECT_TRUE(w.toggleFusion(Pane::fused));
    EXPECT_EQ(w.focusedPane(), Pane::fused);
    EXPECT_TRUE(w.isFusionCleared(Pane::fused));
    EXPECT_FALSE(w.isFused(Pane::fused));
    EXPECT_EQ(w.role(Pane::fused), Pane::anatomy);
    EXPECT_EQ(w.windowing().alpha(), 0.4f);  // clearing keeps the blend

    // The blend is moved while the fusion is off. Switching it on again brings back the 0.4 saved
    // at clearing, not this 0.9, and uses up the saved value.
    w.windowing().alpha.set(0.9f);
    EXPECT_TRUE(w.toggleFusion(Pane::fused));
    EXPECT_EQ(w.windowing().alpha(), 0.4f);
    EXPECT_TRUE(w.isFused(Pane::fused));
    EXPECT_TRUE(w.windowing().savedBalances.empty());
}

TEST(WorkspaceFusion, AddingFusionToAnAnatomyPane)
{
    // A blend of 0 would leave the added PET invisible, so it becomes 0.5. A blend of 0.3 already
    // shows both volumes and is kept.
    for (float blend : {0.0f, 0.3f}) {
        Workspace w;
        loadPair(w);
        w.windowing().alpha.set(blend);
        EXPECT_TRUE(w.toggleFusion(Pane::anatomy));
        EXPECT_EQ(w.addedFusion(), (std::set<Pane>{Pane::anatomy}));
        EXPECT_EQ(w.role(Pane::anatomy), Pane::fused);
        EXPECT_EQ(w.windowing().alpha(), blend == 0 ? 0.5f : 0.3f);
    }

    // Volumes that do not overlap cannot be fused.
    Workspace apart;
    apart.anatomy.set(test::ct());
    BoxRecipe far;
    far.modality = QStringLiteral("PT");
    // The centre lies 5000 away along z, far outside the CT, so the two boxes have no common
    // region.
    far.center = {0, 0, 5000};
    apart.nuclear.set(box(far));
    EXPECT_FALSE(apart.toggleFusion(Pane::anatomy));
}

TEST(WorkspaceFusion, RefusedWithoutAPairOrWhileAReferenceSeriesShowsOrInVRT)
{
    Workspace ctOnly;
    ctOnly.anatomy.set(test::ct());
    ChangeCounter changes(ctOnly);
    EXPECT_FALSE(ctOnly.toggleFusion(Pane::anatomy));
    EXPECT_FALSE(ctOnly.toggleFusion(Pane::fused));
    // A refusal must not touch anything, not even the focus, so the total over the workspace's
    // changes is checked.
    EXPECT_EQ(changes.total(), 0);

    Workspace reference;
    loadPair(reference);
    reference.referenceSeries.set(ReferenceSeries{});
    EXPECT_FALSE(reference.toggleFusion(Pane::fused));
    EXPECT_FALSE(reference.toggleFusion(Pane::anatomy));
    EXPECT_TRUE(reference.clearedFusion().empty());

    Workspace vrt;
    loadPair(vrt);
    vrt.isVRT.set(true);
    EXPECT_FALSE(vrt.toggleFusion(Pane::anatomy));
}

TEST(WorkspaceFusion, ObliqueSessionAndItsPreviewShareOneSwitch)
{
    Workspace oblique;
    oblique.tabs().isObliqueSession = true;
    loadPair(oblique);
    oblique.windowing().alpha.set(0.6f);
    // The session and its preview are linked by hand in both directions: the session holds the
    // preview, and the preview points back to its host.
    oblique.tabs().exportOverOblique.set(std::make_shared<Workspace>());
    Workspace& preview = *oblique.tabs().exportOverOblique();
    preview.exporting().isBatchPreview = true;
    preview.tabs().obliqueExportHost = &oblique;
    loadPair(preview);

    // Clearing one pane of the session clears its three panes, and the preview follows.
    oblique.clearFusion(Pane::coronal);
    for (Pane pane : Workspace::obliquePanes) {
        EXPECT_FALSE(oblique.isFused(pane));
        EXPECT_TRUE(preview.isFusionCleared(pane));
        EXPECT_EQ(preview.role(pane), Pane::anatomy);
    }
    // The blend is saved once under the axial pane, although the coronal one was named.
    EXPECT_EQ(preview.windowing().savedBalances.at(Pane::axial), 0.6f);

    // The session's blend is changed while the fusion is off. Toggling any pane in the preview
    // then restores the saved 0.6 on both sides.
    oblique.windowing().alpha.set(0.1f);
    EXPECT_TRUE(preview.toggleFusion(Pane::sagittal));
    EXPECT_EQ(preview.windowing().alpha(), 0.6f);
    EXPECT_EQ(oblique.windowing().alpha(), 0.6f);  // the blend mirrors back
    EXPECT_TRUE(oblique.clearedFusion().empty());
    EXPECT_TRUE(oblique.windowing().savedBalances.empty());
}

TEST(WorkspaceFusion, ObliqueSessionFusesItsCandidate)
{
    Workspace oblique;
    oblique.tabs().isObliqueSession = true;
    oblique.anatomy.set(test::ct());
    EXPECT_EQ(oblique.role(Pane::axial), Pane::anatomy);
    EXPECT_FALSE(oblique.toggleFusion(Pane::axial));  // no candidate

    // The session has no emission volume yet. The toggle takes the candidate as its emission
    // volume and fuses the other panes too, not just the sagittal one that was named.
    oblique.obliqueFusionCandidate = test::pet();
    EXPECT_TRUE(oblique.toggleFusion(Pane::sagittal));
    EXPECT_EQ(oblique.nuclear(), oblique.obliqueFusionCandidate);
    EXPECT_EQ(oblique.focusedPane(), Pane::sagittal);
    EXPECT_EQ(oblique.role(Pane::axial), Pane::fused);

    // Not in an ordinary workspace.
    Workspace plain;
    plain.anatomy.set(test::ct());
    EXPECT_FALSE(plain.fuseOblique(test::pet(), Pane::axial));
}

TEST(WorkspaceLayout, FocusClearsTheActiveSlotAndTellsTheSlot)
{
    Workspace window;
    int told = 0;
    window.didFocus = [&] { ++told; };
    window.activeAssignment.set(2);
    // Focusing the pane that is already focused is not skipped: it still clears the active slot
    // and runs the callback.
    window.focus(Pane::fused);  // the pane that already has the focus
    EXPECT_FALSE(window.activeAssignment());
    EXPECT_EQ(told, 1);
    window.focusedPane.set(Pane::emission);  // the property's setter is the same
    EXPECT_EQ(told, 2);

    // Focusing inside a slot marks the slot in its owner.
    const auto slot = window.makeSlot(3);
    slot->focus(Pane::axial);
    EXPECT_EQ(window.activeAssignment(), 3);
    // Counting starts once slot 3 is active, so a second focus inside it should leave the window's
    // active slot unwritten.
    ChangeCounter changes(window);
    slot->focus(Pane::sagittal);  // already the active slot
    EXPECT_EQ(changes.of(&window.activeAssignment), 0);
}

TEST(WorkspaceLayout, LayoutPanesAndVisibleSlots)
{
    Workspace w;
    EXPECT_EQ(std::vector<Pane>(w.layout().layoutPanes().begin(), w.layout().layoutPanes().end()),
              (std::vector<Pane>{Pane::anatomy, Pane::emission, Pane::fused, Pane::mip}));
    w.layout().gridLayout.set(GridLayout::mpr);
    EXPECT_EQ(w.layout().layoutPanes()[0], Pane::axial);
    w.layout().gridLayout.set(GridLayout::clinical);

    // The order is a permutation of the twelve slots, and a 2 × 2 grid shows its first four.
    w.layout().paneOrder.set({3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_EQ(w.layout().visibleSlots(), (std::vector<int>{3, 0, 1, 2}));
    // A single pane is shown by its place in the layout, so the emission pane is slot 1 whatever
    // the pane order says. presetSlots ignores this choice.
    w.layout().singlePane.set(Pane::emission);
    EXPECT_EQ(w.layout().visibleSlots(), (std::vector<int>{1}));
    EXPECT_EQ(w.layout().presetSlots(), (std::vector<int>{3, 0, 1, 2}));
    // A maximized slot takes precedence over the single pane, which is still set here.
    w.maximizedAssignment.set(5);
    EXPECT_EQ(w.layout().visibleSlots(), (std::vector<int>{5}));

    Workspace split;
    // This split preset shows three slots, not the nine that 3 × 3 would give.
    split.layout().preset.set(PaneGridPreset{3, 3, true});
    EXPECT_EQ(split.layout().visibleSlots(), (std::vector<int>{0, 1, 2}));
}

TEST(WorkspaceLayout, DroppingPanes)
{
    Workspace w;
    const PaneDrag drag{w.study().browserSession, 2};
    // The two panes trade places and the others stay: 0, 1, 2, 3 becomes 2, 1, 0, 3. An insertion
    // would have given 2, 0, 1, 3.
    EXPECT_TRUE(w.layout().dropPane(drag, 0));
    EXPECT_EQ(w.layout().paneOrder(), (std::vector<int>{2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    ChangeCounter changes(w);
    EXPECT_FALSE(w.layout().dropPane(PaneDrag{QStringLiteral("other window"), 2}, 0));
    EXPECT_FALSE(w.layout().dropPane(PaneDrag{w.study().browserSession, 1}, 1));  // onto itself
    EXPECT_FALSE(w.layout().dropPane(PaneDrag{w.study().browserSession, 1}, 4));  // beyond the 2 × 2 cells
    // With one pane on screen there is nothing to trade places with, so even the drag that worked
    // before is refused.
    w.layout().singlePane.set(Pane::fused);
    EXPECT_FALSE(w.layout().canReorderPanes());
    EXPECT_FALSE(w.layout().dropPane(drag, 0));
    EXPECT_EQ(changes.of(&w.layout().paneOrder), 0);

    Workspace vrt;
    vrt.isVRT.set(true);
    EXPECT_FALSE(vrt.layout().canReorderPanes());
    Workspace single;
    single.layout().preset.set(PaneGridPreset::single());
    EXPECT_FALSE(single.layout().canReorderPanes());
}

TEST(WorkspaceLayout, MaximizeSlotAction)
{
    Workspace window;
    const auto slot = window.makeSlot(4);
    // Called on the slot but carried out in its owner, where the slot also becomes active. A
    // second call restores the grid.
    slot->maximizeSlot();
    EXPECT_EQ(window.maximizedAssignment(), 4);
    EXPECT_EQ(window.activeAssignment(), 4);
    slot->maximizeSlot();
    EXPECT_FALSE(window.maximizedAssignment());
    // In a slot workspace a pane answers with the slot's own index. In the window it answers with
    // its place in the layout, and with nothing if the layout does not contain it, as for the
    // axial pane here.
    EXPECT_EQ(slot->gridIndex(Pane::fused), 4);
    EXPECT_EQ(window.gridIndex(Pane::fused), 2);
    EXPECT_FALSE(window.gridIndex(Pane::axial));
}

}  // namespace
}  // namespace cardenor
