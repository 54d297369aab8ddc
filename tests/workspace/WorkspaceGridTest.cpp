// The grid preset switch, the views brought into line after it, one volume
// shown alone, and the walks over linked and visible panes.
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;

using Slots = std::map<int, std::shared_ptr<Workspace>>;

std::shared_ptr<Volume> mr()
{
    // Only the modality differs from the default recipe, which is enough for showVolume to be
    // checked with a second anatomical kind besides CT.
    BoxRecipe recipe;
    recipe.modality = QStringLiteral("MR");
    return box(recipe);
}

// A one by one request works as a maximisation laid over the grid in force. An active slot takes
// precedence over the focused pane, and the next request for several panes undoes the enlargement.
TEST(WorkspaceGridPreset, OneByOneEnlargesTheActiveSlotOrTheFocusedPane)
{
    Workspace w;
    w.loading().install(test::ct(), test::pet(), {0, 0, 0});
    const auto five = w.makeSlot(5, test::ct());
    w.comparison().comparing.set(true);
    // The first two entries are swapped so that the later check on front() can tell a kept order
    // from one reset to 0, 1, 2.
    w.layout().paneOrder.set({1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    w.layout().preset.set(PaneGridPreset{2, 3, false});
    w.activeAssignment.set(5);
    // A pane is already maximised here, so the switch has to clear it when slot 5 takes over; the
    // two kinds of maximisation do not stay set together.
    w.layout().maximizedPane.set(Pane::mip);

    w.layout().applyGridPreset(PaneGridPreset::single());
    EXPECT_EQ(w.maximizedAssignment(), 5);
    EXPECT_FALSE(w.layout().maximizedPane());
    // The stored preset remains 2 × 3, which is what lets the same grid be recognised as still in
    // force further down.
    EXPECT_EQ(w.layout().preset(), (PaneGridPreset{2, 3, false}));
    EXPECT_EQ(w.layout().paneOrder().front(), 1);
    EXPECT_TRUE(w.comparison().comparing());
    // Enlarging creates no slots: the map still holds just the one made by hand.
    EXPECT_EQ(w.assignedPanes(), (Slots{{5, five}}));

    w.focus(Pane::emission);  // clears the active slot
    w.layout().applyGridPreset(PaneGridPreset::single());
    EXPECT_FALSE(w.maximizedAssignment());
    EXPECT_EQ(w.layout().maximizedPane(), Pane::emission);

    // The grid in force again: un-maximised, the comparison ended, the
    // orthogonal rows kept; another grid drops them.
    w.layout().orthogonalRows.set(true);
    // Set beforehand so that its clearing by the grid switch can be seen, next to that of the
    // maximised pane.
    w.layout().singlePane.set(Pane::fused);
    w.layout().applyGridPreset(PaneGridPreset{2, 3, false});
    EXPECT_FALSE(w.layout().maximizedPane());
    EXPECT_FALSE(w.layout().singlePane());
    EXPECT_FALSE(w.comparison().comparing());
    EXPECT_TRUE(w.layout().orthogonalRows());
    // Slot 5 exists again after the switch but is a different workspace, so a pointer taken during
    // a comparison must not be expected to stay in the map.
    EXPECT_TRUE(w.assignedPanes().at(5) != five);  // the comparison's slots went with it
    w.linking().linkedSelection.set({0, 1});
    w.layout().applyGridPreset(PaneGridPreset::quad());
    EXPECT_FALSE(w.layout().orthogonalRows());
    EXPECT_EQ(w.layout().preset(), PaneGridPreset::quad());
    EXPECT_EQ(w.linking().linkedSelection(), (std::set<int>{0, 1}));  // no comparison to end
}

// The window's own panes fill the first four cells, so a grid needs slots only from index 4 on: 2
// × 3 gives 6 - 4 = 2 slots, and 3 × 4 gives 12 - 4 = 8.
TEST(WorkspaceGridPreset, NewSlotsShowTheWindowsVolumeAndAreKeptWhileHidden)
{
    const auto ct = test::ct();
    Workspace w;
    w.loading().install(ct, nullptr, {0, 0, 0});
    w.layout().applyGridPreset(PaneGridPreset{2, 3, false});
    ASSERT_EQ(w.assignedPanes().size(), 2u);
    const auto four = w.assignedPanes().at(4);
    const auto five = w.assignedPanes().at(5);
    for (const auto& slot : {four, five}) {
        // The pointers are compared, so the slot shares the window's volume object instead of
        // holding a copy.
        EXPECT_EQ(slot->anatomy(), ct);
        EXPECT_FALSE(slot->nuclear());
        EXPECT_EQ(slot->focusedPane(), Pane::anatomy);
        EXPECT_EQ(slot->primaryOwner, &w);
    }
    // Four cells hide slots 4 and 5. Coming back must find the same workspaces, since the map
    // comparison below goes by pointer and replacements would fail it.
    w.layout().applyGridPreset(PaneGridPreset::quad());
    w.layout().applyGridPreset(PaneGridPreset{2, 3, false});
    EXPECT_EQ(w.assignedPanes(), (Slots{{4, four}, {5, five}}));

    // Only an emission volume: the slots show it; nothing: they stay empty.
    const auto pet = test::pet();
    Workspace emission;
    emission.loading().install(nullptr, pet, {0, 0, 0});
    emission.layout().applyGridPreset(PaneGridPreset{3, 4, false});
    EXPECT_EQ(emission.assignedPanes().size(), 8u);
    EXPECT_EQ(emission.assignedPanes().at(11)->nuclear(), pet);
    EXPECT_EQ(emission.assignedPanes().at(11)->focusedPane(), Pane::emission);
    Workspace empty;
    empty.layout().applyGridPreset(PaneGridPreset{2, 3, false});
    // The slot is present in the map even with nothing to show; at() would throw if it had not
    // been created.
    EXPECT_FALSE(empty.assignedPanes().at(4)->primaryVolume());
}

// Nine cells receive a series of four frames. Slot 4 already shows frame 1, so frames 0, 2 and 3
// go in order to the empty slots 0, 1 and 2. The CT in slot 3 is left alone, and slots 5 to 8 stay
// empty because the frames have run out.
TEST(WorkspaceGridPreset, APlanarSeriesSpreadsItsOtherFramesOverEmptySlots)
{
    const ReferenceSeries series = test::planarSeries(4, false);
    Workspace w;
    w.layout().preset.set(PaneGridPreset{2, 3, false});
    const auto three = w.makeSlot(3, test::ct());
    const auto four = w.makeSlot(4);
    four->loading().showPlanarSeries(series, 1);
    w.activeAssignment.set(4);

    w.layout().applyGridPreset(PaneGridPreset{3, 3, false});
    // Each pair is a slot and the frame expected in it; the numbers part after the first pair
    // because frame 1 is skipped.
    for (const auto& [slot, frame] : std::vector<std::pair<int, int>>{{0, 0}, {1, 2}, {2, 3}}) {
        const auto& child = w.assignedPanes().at(slot);
        EXPECT_EQ(child->nuclear(), series.frames[std::size_t(frame)].planarVolume) << slot;
        EXPECT_EQ(child->referenceFrame(), frame);
    }
    EXPECT_EQ(w.assignedPanes().at(3), three);
    EXPECT_EQ(four->nuclear(), series.frames[1].planarVolume);
    for (int slot : {5, 6, 7, 8}) EXPECT_FALSE(w.assignedPanes().at(slot)->primaryVolume()) << slot;
}

// Focus moves only if the cell holding it drops out of the new grid. It then goes to cell 0, which
// is either the window's own pane, leaving no active assignment, or an assigned slot, which
// becomes active.
TEST(WorkspaceGridPreset, TheFocusMovesToTheFirstSlotWhenItsSlotIsHidden)
{
    Workspace w;
    w.loading().install(test::ct(), test::pet(), {0, 0, 0});
    w.layout().applyGridPreset(PaneGridPreset{2, 3, false});
    w.activeAssignment.set(5);
    w.layout().applyGridPreset(PaneGridPreset::quad());
    EXPECT_FALSE(w.activeAssignment());
    EXPECT_EQ(w.focusedPane(), Pane::anatomy);  // slot 0 is the window's own first pane

    const auto first = w.makeSlot(0, test::ct());
    w.focus(Pane::mip);  // slot 3
    // Two cells show slots 0 and 1, so the focused pane in slot 3 is hidden. Slot 0 now has its
    // own workspace and therefore becomes the active assignment.
    w.layout().applyGridPreset(PaneGridPreset{1, 2, false});
    EXPECT_EQ(w.activeAssignment(), 0);
    EXPECT_EQ(w.activeSlotWorkspace().focusedPane(), first->focusedPane());

    w.focus(Pane::emission);  // slot 1, still visible
    w.layout().applyGridPreset(PaneGridPreset{2, 1, false});
    EXPECT_FALSE(w.activeAssignment());
    EXPECT_EQ(w.focusedPane(), Pane::emission);
}

// Zoom stands in for the view state that a resync copies. Slots visible in the new grid take the
// window's value, hidden ones keep their old value until a grid shows them again, and without
// synchronisation nothing is copied.
TEST(WorkspaceGridPreset, SynchronisedSwitchesToSeveralPanesBringTheViewsInLine)
{
    Workspace w;
    w.loading().install(test::ct(), nullptr, {0, 0, 0});
    w.focus(Pane::anatomy);
    const auto two = w.makeSlot(2, test::ct());
    const auto four = w.makeSlot(4, test::ct());
    // Synchronised slice panes share the axial entry, so the zoom is written there even though the
    // anatomy pane has the focus.
    w.zoom.set({{Pane::axial, 2}});

    w.layout().applyGridPreset(PaneGridPreset{2, 3, false});
    EXPECT_EQ(four->zoom(), (PaneMap<float>{{Pane::axial, 2}}));
    EXPECT_EQ(w.assignedPanes().at(5)->zoom(), (PaneMap<float>{{Pane::axial, 2}}));

    w.zoom.set({{Pane::axial, 3}});
    w.layout().applyGridPreset(PaneGridPreset::single());  // one pane: no resync
    EXPECT_EQ(two->zoom().at(Pane::axial), 2);
    w.layout().applyGridPreset(PaneGridPreset{2, 2, true});  // split-left: three panes
    EXPECT_EQ(two->zoom().at(Pane::axial), 3);
    EXPECT_EQ(four->zoom().at(Pane::axial), 2);  // hidden
    w.layout().applyGridPreset(PaneGridPreset{2, 3, false});
    EXPECT_EQ(four->zoom().at(Pane::axial), 3);

    w.linking().synchronized.set(false);
    // Without synchronisation a pane keeps its zoom under its own key, so the anatomy entry is the
    // one that a mistaken resync would spread.
    w.zoom.set({{Pane::anatomy, 4}});
    w.layout().applyGridPreset(PaneGridPreset{3, 3, false});
    EXPECT_EQ(four->zoom().at(Pane::axial), 3);
}

TEST(WorkspaceGridPreset, ResyncTakesEachComparisonRowFromItsActiveOrFirstSlot)
{
    Workspace owner;
    owner.comparison().comparing.set(true);
    owner.layout().preset.set(PaneGridPreset{2, 3, false});
    std::shared_ptr<Workspace> cells[6];
    for (int i = 0; i < 6; ++i) {
        cells[i] = owner.makeSlot(i, test::ct());
        // Zooms 1 to 6 differ from slot to slot, so each result shows which slot its row was taken
        // from.
        cells[i]->zoom.set({{Pane::axial, float(i + 1)}});
    }
    const auto zooms = [&] {
        std::vector<float> values;
        // Read through the local pointers and not the owner's map, so a slot erased from the map
        // still reports its last zoom.
        for (const auto& cell : cells) values.push_back(cell->zoom().at(Pane::axial));
        return values;
    };
    owner.activeAssignment.set(1);
    owner.linking().resyncLinkedViews();
    EXPECT_EQ(zooms(), (std::vector<float>{2, 2, 2, 4, 4, 4}));  // row 0 from slot 1, row 1 from slot 3

    // An active slot that is gone hands its row over to the row's first slot.
    owner.activeAssignment.set(4);
    owner.assignedPanes.modify([](Slots& cellMap) { cellMap.erase(4); });
    cells[3]->zoom.set({{Pane::axial, 7}});
    owner.linking().resyncLinkedViews();
    // Row 0 takes slot 0's zoom, already 2. Row 1 takes 7 from slot 3, which reaches slot 5, while
    // the erased slot 4 keeps its 4.
    EXPECT_EQ(zooms(), (std::vector<float>{2, 2, 2, 7, 4, 7}));
}

// showVolume replaces everything the slot showed: the reference series goes, and the volume lands
// in either nuclear or anatomy with the other one emptied. The focused pane follows that choice.
TEST(WorkspaceGridPreset, ShowingOneVolumeAlone)
{
    Workspace slot;
    slot.referenceSeries.set(test::planarSeries(1, false, 0));
    const auto pet = test::pet();
    slot.loading().showVolume(pet);
    EXPECT_FALSE(slot.referenceSeries());
    EXPECT_FALSE(slot.anatomy());
    EXPECT_EQ(slot.nuclear(), pet);
    EXPECT_EQ(slot.focusedPane(), Pane::emission);
    EXPECT_EQ(slot.sliceLocation(), pet->worldCenter());

    const auto volume = mr();
    slot.loading().showVolume(volume);
    EXPECT_EQ(slot.anatomy(), volume);
    EXPECT_FALSE(slot.nuclear());
    EXPECT_EQ(slot.focusedPane(), Pane::anatomy);
}

// ---- Linked and visible panes --------------------------------------------------

// A 2 × 3 grid of six CT slots; slot 5 optionally empty.
struct SixSlots {
    // Declared before cells, so it is destroyed after the array has released its references to the
    // slots.
    Workspace owner;
    std::shared_ptr<Workspace> cells[6];

    explicit SixSlots(bool lastEmpty = false)
    {
        owner.layout().preset.set(PaneGridPreset{2, 3, false});
        for (int i = 0; i < 6; ++i) {
            cells[i] = owner.makeSlot(i);
            // With lastEmpty, slot 5 still exists and gets the focus below, but has no volume.
            if (i < 5 || !lastEmpty) cells[i]->loading().install(test::ct(), nullptr, {0, 0, 0});
            cells[i]->focus(Pane::anatomy);
        }
    }
    std::vector<float> zooms() const
    {
        std::vector<float> values;
        for (const auto& cell : cells) {
            // The key depends on the slot's synchronisation, so it is looked up for each cell; a
            // missing entry counts as the neutral zoom of 1.
            const auto found = cell->zoom().find(cell->syncedPlane(Pane::anatomy));
            values.push_back(found == cell->zoom().end() ? 1.0f : found->second);
        }
        return values;
    }
};

// A zoom set in one slot spreads along its comparison row, then over both rows once a scan offset
// aligns them. With synchronisation off, only the slots in linkedSelection follow each other, even
// across rows.
TEST(WorkspaceLinkedSelection, LinksFollowRowsAlignmentAndTheReadersLinks)
{
    SixSlots grid;
    grid.owner.comparison().comparing.set(true);
    grid.cells[1]->setZoom(2, Pane::anatomy);
    EXPECT_EQ(grid.zooms(), (std::vector<float>{2, 2, 2, 1, 1, 1}));
    grid.owner.comparison().scanOffset.set(12.0f);
    grid.cells[1]->setZoom(3, Pane::anatomy);
    EXPECT_EQ(grid.zooms(), (std::vector<float>{3, 3, 3, 3, 3, 3}));

    SixSlots loose;
    loose.owner.linking().synchronized.set(false);
    // The flag is held by each workspace, so clearing the owner's alone would leave the slots' own
    // flags set.
    for (const auto& cell : loose.cells) cell->linking().synchronized.set(false);
    loose.owner.linking().linkedSelection.set({2, 3});
    loose.cells[2]->setZoom(5, Pane::anatomy);
    EXPECT_EQ(loose.zooms(), (std::vector<float>{1, 1, 5, 5, 1, 1}));
    loose.owner.linking().linkedSelection.set({2, 4});
    loose.cells[2]->setZoom(6, Pane::anatomy);
    // Slot 3 left the selection, so it keeps the 5 from the earlier link while slots 2 and 4 move
    // to 6.
    EXPECT_EQ(loose.zooms(), (std::vector<float>{1, 1, 6, 5, 6, 1}));
}

TEST(WorkspaceLinkedSelection, VisiblePanesAreWalkedOnceLeavingOutEmptySlots)
{
    SixSlots grid(true);
    const auto walk = [&] {
        std::vector<std::pair<Workspace*, Pane>> seen;
        // The walk starts from a slot, yet reaches the panes of the whole window.
        grid.cells[0]->linking().applyToVisiblePanes([&](Workspace& w, Pane pane) { seen.emplace_back(&w, pane); });
        return seen;
    };
    EXPECT_EQ(walk().size(), 5u);  // slot 5 shows nothing

    grid.owner.maximizedAssignment.set(1);
    auto seen = walk();
    // Slot 1 is both a grid cell and the maximised slot, but must be visited once, or a relative
    // change would be applied to it twice.
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::pair(grid.cells[1].get(), Pane::anatomy)), 1);

    // Slot 7 lies outside the six cells of the grid, so it joins the walk only by being maximised,
    // and comes last.
    const auto hidden = grid.owner.makeSlot(7, test::ct());
    grid.owner.maximizedAssignment.set(7);
    seen = walk();
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen.back().first, hidden.get());
}

TEST(WorkspaceLinkedSelection, CursorViewportTextAndPlanarFrame)
{
    Workspace owner;
    const auto slot = owner.makeSlot(4, test::ct());
    slot->sliceLocation.set({1, 2, 3});
    owner.sharedCursor.set(PatientCursor{{7, 8, 9}, QStringLiteral("1.2.3.9")});
    EXPECT_EQ(slot->cursorPoint(Pane::anatomy), (Float3{7, 8, 9}));
    owner.comparison().comparing.set(true);
    // During a comparison the slot ignores the window's shared cursor and falls back to its own
    // slice location.
    EXPECT_EQ(slot->cursorPoint(Pane::anatomy), (Float3{1, 2, 3}));

    owner.viewportTextVisible.set(false);
    EXPECT_FALSE(slot->viewportTextShown());
    // The slot's own flag is untouched; what is shown also depends on the owner's flag.
    EXPECT_TRUE(slot->viewportTextVisible());

    EXPECT_FALSE(slot->planarFramePosition());
    const ReferenceSeries series = test::planarSeries(4, false);
    slot->loading().showPlanarSeries(series, 0);
    // Positions are counted from one for display, so frame index 0 of 4 reads (1, 4) and index 3
    // reads (4, 4).
    EXPECT_EQ(slot->planarFramePosition(), std::pair(1, 4));
    slot->selectPlanarFrame(3);
    EXPECT_EQ(slot->planarFramePosition(), std::pair(4, 4));
    // Ending the comparison would bring the shared cursor back into force, which makes the planar
    // exception below visible.
    owner.comparison().comparing.set(false);
    EXPECT_EQ(slot->cursorPoint(Pane::emission), slot->location(Pane::emission));  // planar: its own place
}

}  // namespace
}  // namespace cardenor
