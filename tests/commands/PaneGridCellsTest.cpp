// The grid's decisions over a workspace (which cells, which slot, pane,
// number, badge and handle) and the layout picker's rules, without widgets.
#include <gtest/gtest.h>

#include "commands/PaneGridCells.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTesting.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using Content = PaneGridCell::Content;

std::vector<int> slotsOf(const PaneGridCells& grid)
{
    std::vector<int> result;
    for (const PaneGridCell& cell : grid.cells) result.push_back(cell.slot);
    return result;
}

// Works on a copy of the slot map and sets the whole map back, because changing the copy alone
// would leave the workspace as it was. Slots already assigned are kept, so calls add up. Without a
// volume the slot still has a workspace, just one with nothing loaded.
std::shared_ptr<Workspace> assign(Workspace& m, int slot, const std::shared_ptr<Volume>& volume = nullptr)
{
    auto child = m.makeSlot(slot, volume);
    auto map = m.assignedPanes();
    map[slot] = child;
    m.assignedPanes.set(map);
    return child;
}

TEST(PaneGridCells, VisibleSlotsInPaneOrderWithTheirNumbersAndHandles)
{
    Workspace m;
    // The list holds a slot for each grid position. The 2×2 preset takes the first four entries,
    // so position 0 shows slot 2 and position 1 shows slot 0; the later entries wait for larger
    // grids.
    m.layout().paneOrder.set({2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    const PaneGridCells grid = paneGridCells(m, true);
    EXPECT_EQ(grid.preset, PaneGridPreset::quad());
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas of the list would otherwise split the macro's arguments.
    ASSERT_EQ(slotsOf(grid), (std::vector<int>{2, 0, 1, 3}));
    const PaneGridCell& topLeft = grid.cells[0];
    EXPECT_EQ(topLeft.number, 1);
    // The pane follows the slot, not the position: slot 2 is the third pane of the arrangement
    // even when it is drawn top left.
    EXPECT_EQ(topLeft.pane, Pane::fused);  // clinical: anatomy, emission, fused, MIP
    const PaneGridCell& slot0 = grid.cells[1];
    EXPECT_EQ(slot0.number, 2);
    // Label and drag name use the number on screen, position plus one. Slot 0 sits at position 1
    // here, so it reads "Pane 2" and not "Pane 1".
    EXPECT_EQ(slot0.swapHandleLabel(), "Swap pane 2");
    EXPECT_EQ(slot0.dragName(), "Pane 2");
    for (const PaneGridCell& cell : grid.cells) {
        EXPECT_EQ(cell.content, Content::viewport);
        EXPECT_TRUE(cell.swapHandle);
        EXPECT_FALSE(cell.scanBadge || cell.emptySlotBadge || cell.outline);
    }
}

TEST(PaneGridCells, EnlargedSlotAndSoloPaneFillTheGrid)
{
    Workspace m;
    m.layout().preset.set({2, 3, false});
    auto five = assign(m, 5);
    // The stored preset stays 2×3, yet the grid reports 1×1 with this slot as its one cell. Slot 5
    // lies past the four panes of the arrangement, so its content can only come from the workspace
    // assigned above.
    m.maximizedAssignment.set(5);
    PaneGridCells grid = paneGridCells(m, true);
    EXPECT_EQ(grid.preset, PaneGridPreset::single());
    ASSERT_EQ(slotsOf(grid), std::vector<int>{5});
    EXPECT_EQ(grid.cells[0].content, Content::assigned);
    EXPECT_EQ(grid.cells[0].child, five.get());
    // A lone cell has no neighbour to trade places with, so the handle is off although viewport
    // text is on.
    EXPECT_FALSE(grid.cells[0].swapHandle);

    // The emission pane alone in the clinical arrangement: its own slot 1.
    Workspace clinical;
    clinical.layout().singlePane.set(Pane::emission);
    grid = paneGridCells(clinical, true);
    EXPECT_EQ(grid.preset, PaneGridPreset::single());
    ASSERT_EQ(slotsOf(grid), std::vector<int>{1});
    EXPECT_EQ(grid.cells[0].pane, Pane::emission);
    EXPECT_EQ(grid.cells[0].content, Content::viewport);

    // A solo pane the arrangement lacks: slot 0 shows it, unless a slot
    // workspace serves slot 0.
    clinical.layout().singlePane.set(std::nullopt);
    // The other solo setting was cleared first, so this one alone decides. The clinical
    // arrangement has no axial pane and therefore no slot of its own to offer, which is what leads
    // to slot 0.
    clinical.layout().maximizedPane.set(Pane::axial);
    grid = paneGridCells(clinical, true);
    ASSERT_EQ(slotsOf(grid), std::vector<int>{0});
    EXPECT_EQ(grid.cells[0].pane, Pane::axial);
    EXPECT_EQ(grid.cells[0].content, Content::viewport);
    assign(clinical, 0);
    EXPECT_EQ(paneGridCells(clinical, true).cells[0].content, Content::assigned);
}

TEST(PaneGridCells, SlotsBeyondTheArrangementWithoutAWorkspaceAreEmptyButKeepTheirHandle)
{
    Workspace m;
    m.layout().preset.set({2, 3, false});
    const PaneGridCells grid = paneGridCells(m, true);
    ASSERT_EQ(slotsOf(grid), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // These numbers serve both as slots and as indexes into the cells, which holds because the
    // assertion above has fixed the order as 0 to 5.
    for (int i : {4, 5}) {
        EXPECT_EQ(grid.cells[std::size_t(i)].content, Content::empty);
        EXPECT_FALSE(grid.cells[std::size_t(i)].pane);
        EXPECT_TRUE(grid.cells[std::size_t(i)].swapHandle);
    }
    EXPECT_EQ(grid.cells[3].pane, Pane::mip);
}

TEST(PaneGridCells, ComparisonRowBadgesOutlinesAndTheTextSwitch)
{
    Workspace m;
    m.layout().preset.set({2, 3, false});
    m.comparison().comparing.set(true);
    // Slot 3 gets a workspace without a volume. It still counts as assigned content, but is the
    // one cell that should carry the empty-slot badge.
    for (int s = 0; s < 6; ++s) assign(m, s, s == 3 ? nullptr : test::ct());
    // Two separate sources of an outline, set on different slots so that each has to work by
    // itself: slot 1 is marked, slot 4 belongs to the linked selection.
    m.linking().markedPanes.set({1});
    m.linking().linkedSelection.set({4});

    PaneGridCells grid = paneGridCells(m, true);
    ASSERT_EQ(grid.cells.size(), 6u);
    for (const PaneGridCell& cell : grid.cells) {
        SCOPED_TRACE(cell.slot);
        EXPECT_EQ(cell.content, Content::assigned);
        // The badge value is the index of the scan, 0 or 1, and sits on the first slot of each
        // half. Six slots split at 6 / 2 = 3, which in a 2×3 grid is also the start of the second
        // row.
        EXPECT_EQ(cell.scanBadge, cell.slot == 0   ? std::optional<int>(0)
                                  : cell.slot == 3 ? std::optional<int>(1)
                                                   : std::nullopt);
        EXPECT_EQ(cell.emptySlotBadge, cell.slot == 3);  // no volume, no reference series
        EXPECT_EQ(cell.outline, cell.slot == 1 || cell.slot == 4);
        EXPECT_TRUE(cell.swapHandle);
    }

    // Viewport text hidden: the corner badges stay with the corners, the
    // layers over the content go.
    grid = paneGridCells(m, false);
    for (const PaneGridCell& cell : grid.cells) {
        EXPECT_FALSE(cell.emptySlotBadge || cell.outline || cell.swapHandle);
        EXPECT_EQ(cell.scanBadge.has_value(), cell.slot == 0 || cell.slot == 3);
    }

    // A 3×2 comparison splits the slot list in halves: the prior badge
    // lands on slot 3, mid-row.
    m.layout().preset.set({3, 2, false});
    grid = paneGridCells(m, true);
    // With two columns, slots 2 and 3 form the middle row. A rule that badged the start of a row
    // would pick slot 2, so the check on that slot guards the split by halves.
    EXPECT_EQ(grid.cells[3].scanBadge, 1);
    EXPECT_FALSE(grid.cells[2].scanBadge);
}

TEST(PaneGridCells, ObliqueAndVRTTabsShowBareViewportsWithoutHandles)
{
    Workspace oblique;
    oblique.tabs().isObliqueSession = true;
    oblique.layout().preset.set({1, 3, false});
    PaneGridCells grid = paneGridCells(oblique, true);
    ASSERT_EQ(grid.cells.size(), 3u);
    for (const PaneGridCell& cell : grid.cells) {
        EXPECT_EQ(cell.content, Content::obliqueViewport);
        EXPECT_FALSE(cell.swapHandle);
    }
    // The first pane is sagittal here, whereas slot 0 of the clinical arrangement is anatomy, so
    // the session type changes the panes as well as the content.
    EXPECT_EQ(grid.cells[0].pane, Pane::sagittal);

    Workspace vrt;
    vrt.isVRT.set(true);
    vrt.layout().preset.set({1, 3, false});
    grid = paneGridCells(vrt, true);
    for (const PaneGridCell& cell : grid.cells) {
        EXPECT_EQ(cell.content, Content::vrtViewport);
        EXPECT_FALSE(cell.swapHandle);
    }
}

TEST(PaneGridCells, PixelCellsKeepTheGapAndEndAtTheEdges)
{
    // With one-pixel gaps this size suits some grids and not others. 2×3 gives whole cells, (1001
    // - 2) / 3 = 333 by (667 - 1) / 2 = 333, while four columns would need (1001 - 3) / 4 = 249.5
    // and force rounding.
    const QSize size(1001, 667);
    for (const PaneGridPreset& preset : PaneGridPreset::presets()) {
        SCOPED_TRACE(preset.title().toStdString());
        QRect bounds;
        for (int i = 0; i < preset.paneCount(); ++i) {
            const QRect cell = pixelCellFrame(preset, i, size, 1);
            const Rect exact = preset.cellFrame(i, {1001, 667}, 1);
            // Rounding an edge to the nearest pixel moves it by at most half a pixel. A width or
            // height lies between two such edges, so its error can reach a whole pixel.
            EXPECT_LE(std::abs(cell.x() - exact.x), 0.5);
            EXPECT_LE(std::abs(cell.y() - exact.y), 0.5);
            EXPECT_LE(std::abs(cell.width() - exact.width), 1.0);
            EXPECT_LE(std::abs(cell.height() - exact.height), 1.0);
            bounds |= cell;
            for (int j = 0; j < i; ++j) EXPECT_FALSE(cell.intersects(pixelCellFrame(preset, j, size, 1)));
        }
        // The union of the cells has to be the full area, so rounding may not leave a spare strip
        // at the right or bottom edge, nor push a cell beyond it.
        EXPECT_EQ(bounds, QRect(QPoint(0, 0), size));
    }
    // Two neighbours of 2×3 with exactly one pixel between them.
    const PaneGridPreset grid{2, 3, false};
    // QRect::right() is the last pixel inside, left + width - 1, so touching cells would differ by
    // 1 and a gap of one pixel gives 2. Here cell 0 covers 0 to 332 and cell 1 starts at 334. Cell
    // 3 lies directly below cell 0, and bottom() counts the same way.
    EXPECT_EQ(pixelCellFrame(grid, 1, size, 1).left() - pixelCellFrame(grid, 0, size, 1).right(), 2);
    EXPECT_EQ(pixelCellFrame(grid, 3, size, 1).top() - pixelCellFrame(grid, 0, size, 1).bottom(), 2);
}

TEST(PaneGridCells, ShownFrameAndPopoverHeight)
{
    // The reference frame is clamped to 0 … count - 1: frame 7 of 5 shows 4, any negative one
    // shows 0, and a single-frame series shows 0 whatever is asked.
    const struct {
        int reference, count, shown;
    } frames[] = {{7, 5, 4}, {4, 5, 4}, {0, 5, 0}, {-1, 5, 0}, {-40, 1, 0}, {3, 1, 0}};
    for (const auto& row : frames)
        EXPECT_EQ(shownReferenceFrame(row.reference, row.count), row.shown) << row.reference << " of " << row.count;
    // The heights fit 64 + 30 per row up to a ceiling of 320: three rows give 154, eight give 304,
    // and nine would need 334 and are cut to 320.
    EXPECT_EQ(assignPopoverHeight(0), 64);
    EXPECT_EQ(assignPopoverHeight(3), 154);
    EXPECT_EQ(assignPopoverHeight(8), 304);
    EXPECT_EQ(assignPopoverHeight(9), 320);
    EXPECT_EQ(assignPopoverHeight(12), 320);
}

TEST(LayoutPickerRules, ApplyButtonsFollowTheTotals)
{
    // Totals of up to 12 cells pass as a layout, while 15 and 24 fail. A comparison also needs an
    // even total, since both scans get half the slots: 3×3 is a valid layout but cannot be split,
    // and neither can 1×1.
    const struct {
        int rows, columns;
        bool layout, comparison;
    } table[] = {{5, 3, false, false}, {3, 3, true, false}, {1, 1, true, false}, {2, 4, true, true},
                 {2, 6, true, true},   {12, 1, true, true}, {12, 2, false, false}, {1, 2, true, true}};
    for (const auto& row : table) {
        SCOPED_TRACE(std::to_string(row.rows) + " x " + std::to_string(row.columns));
        EXPECT_EQ(canApplyCustomGrid(row.rows, row.columns), row.layout);
        EXPECT_EQ(canApplyCustomComparison(row.rows, row.columns), row.comparison);
    }
    ASSERT_EQ(comparisonGrids().size(), 4u);
    EXPECT_EQ(comparisonGrids()[2], (PaneGridPreset{3, 2, false}));
}

TEST(LayoutPickerRules, SelectionMarks)
{
    Workspace m;
    // Reads the workspace afresh on each call and collects every marked tile, so comparing with a
    // one-title list also proves that no second tile is marked.
    const auto selectedTiles = [&] {
        std::vector<QString> titles;
        for (const PaneGridPreset& p : PaneGridPreset::presets())
            if (presetTileSelected(m, p)) titles.push_back(p.title());
        return titles;
    };
    EXPECT_EQ(selectedTiles(), std::vector<QString>{"2×2"});
    EXPECT_TRUE(arrangementSelected(m, GridLayout::clinical));
    EXPECT_FALSE(arrangementSelected(m, GridLayout::mpr));

    m.layout().preset.set({2, 3, false});
    EXPECT_EQ(selectedTiles(), std::vector<QString>{"2×3"});
    // The arrangement itself has not been changed; its row loses the mark because the grid is no
    // longer 2×2.
    EXPECT_FALSE(arrangementSelected(m, GridLayout::clinical));

    m.layout().preset.set(PaneGridPreset::quad());
    m.layout().maximizedPane.set(Pane::fused);
    EXPECT_EQ(selectedTiles(), std::vector<QString>{"1×1"});
    EXPECT_FALSE(arrangementSelected(m, GridLayout::clinical));
    // Each cause of a 1×1 mark is cleared before the next is set. Otherwise a leftover one could
    // satisfy the check, or hide what comparing does at the end.
    m.layout().maximizedPane.set(std::nullopt);
    m.maximizedAssignment.set(6);
    EXPECT_EQ(selectedTiles(), std::vector<QString>{"1×1"});
    m.maximizedAssignment.set(std::nullopt);

    m.comparison().comparing.set(true);
    EXPECT_TRUE(selectedTiles().empty());
    EXPECT_FALSE(arrangementSelected(m, GridLayout::clinical));
}

TEST(LayoutPickerRules, HoverFollowsTheLastRowEnteredWhateverTheOrder)
{
    const QString clinical = "CT / PET / Fusion / MIP", mpr = "Axial / Sagittal / Coronal / MIP";
    HoveredArrangement leaveFirst;
    leaveFirst.enter(clinical);
    // Leaving clears the title only if it is still that row's own. In the second sequence the late
    // leave of the first row finds the other title and changes nothing; only the leave of the
    // current row empties it.
    leaveFirst.leave(clinical);
    leaveFirst.enter(mpr);
    EXPECT_EQ(leaveFirst.title, mpr);
    HoveredArrangement enterFirst;
    enterFirst.enter(clinical);
    enterFirst.enter(mpr);
    enterFirst.leave(clinical);
    EXPECT_EQ(enterFirst.title, mpr);
    enterFirst.leave(mpr);
    EXPECT_FALSE(enterFirst.title);
}

}  // namespace
}  // namespace cardenor
