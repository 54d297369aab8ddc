// The pane grid on the offscreen platform: cells in their slots and
// places, pane swaps and series drops through the cells' drop targets,
// badges, outlines and handles, and cells kept across refreshes.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QMimeData>

#include "browser/BrowserSeries.h"
#include "browser/PaneDrag.h"
#include "browser/views/ObliqueFusionDropTarget.h"
#include "browser/views/PaneDropTarget.h"
#include "browser/views/WorkstationDragSource.h"
#include "commands/views/AssignedPane.h"
#include "commands/views/ViewportGridLayout.h"
#include "commands/views/WorkstationGrid.h"
#include "support/StationEnvironment.h"
#include "viewport/ViewportTesting.h"
#include "volume/views/DICOMCorners.h"
#include "volume/views/ScanBadge.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

// The fixture puts this colour into the environment and the painting test compares pixels with it
// exactly, so both must use this one constant.
const QColor accent(0, 200, 120);

// Reads the name as assistive technology would. A widget without an accessible interface gives an
// empty string, so the comparison fails with a message and no null pointer is followed.
QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// A test changes the workspace first and calls show() afterwards; until then grid is null. The
// grid is declared last so that it is destroyed first, while the workspace and the canvas log it
// was built over still exist.
struct GridFixture {
    std::shared_ptr<test::CanvasLog> log = std::make_shared<test::CanvasLog>();
    std::unique_ptr<Workspace> m = test::petCTWorkspace();
    std::unique_ptr<WorkstationGrid> grid;

    // The fake canvases report into the fixture's log, which lets a test count how many canvases
    // the grid asked for.
    Viewport::Environment environment() const
    {
        Viewport::Environment environment;
        environment.accent = accent;
        environment.canvases = test::fakeCanvases(log);
        return test::stationEnvironment(environment);
    }
    // The grid must be stored before settle(), which reaches it through the member. A second call
    // would replace the first grid and end the references taken to it.
    WorkstationGrid& show(QSize size = {800, 600})
    {
        grid = std::make_unique<WorkstationGrid>(*m, *m, environment());
        grid->resize(size);
        grid->show();
        settle();
        return *grid;
    }
    // The order matters: the refresh brings the cells in line with the workspace, activate() gives
    // them their geometry now and not at a later event, and only then do the panes refresh, at
    // their final sizes.
    void settle()
    {
        grid->refreshNow();
        grid->gridLayout()->activate();
        for (Viewport* pane : grid->panes()) pane->refreshNow();
    }
    // The index in the result is the place on the screen and the value is the slot there, so {2,
    // 0, 1, 3} means slot 0 stands in the second place.
    std::vector<int> shownSlots() const
    {
        std::vector<int> result;
        for (WorkstationGridCell* cell : grid->cells()) result.push_back(cell->slot());
        return result;
    }
    // The map is copied, changed and set as a whole, so the change goes through set(). Without a
    // volume the slot gets a workspace of its own but no series, which the comparison test uses
    // for its empty slot.
    std::shared_ptr<Workspace> assign(int slot, const std::shared_ptr<Volume>& volume = nullptr)
    {
        auto child = m->makeSlot(slot, volume);
        auto map = m->assignedPanes();
        map[slot] = child;
        m->assignedPanes.set(map);
        return child;
    }
};

// Builds the same payload a swap handle offers. Callers pass .get() of the temporary, which lives
// until the end of the full expression and so outlasts the drop call.
std::unique_ptr<QMimeData> paneDragData(const QString& session, int slot)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(PaneDrag::dragType, PaneDrag{session, slot}.json());
    return data;
}

TEST(WorkstationGrid, SlotsInPaneOrderSwapByTheirHandles)
{
    GridFixture f;
    // The order lists slots by place. Twelve are listed, but the grid shows four, so places 5 to
    // 12 (slots 4 to 11) have no cell.
    f.m->layout().paneOrder.set({2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    WorkstationGrid& grid = f.show();
    ASSERT_EQ(f.shownSlots(), (std::vector<int>{2, 0, 1, 3}));
    EXPECT_EQ(grid.cells()[0]->viewport()->pane(), Pane::fused);
    EXPECT_EQ(grid.cells()[0]->geometry().topLeft(), QPoint(0, 0));

    // Slot 0's handle: its number is its place, 2.
    WorkstationGridCell* slot0 = grid.cell(0);
    ASSERT_TRUE(slot0->swapHandle()->isVisible());
    EXPECT_EQ(accessibleName(slot0->swapHandle()), "Swap pane 2");
    EXPECT_EQ(slot0->swapHandle()->toolTip(), "Drag onto another pane to swap positions");
    const auto& drag = slot0->swapDragSource()->configuration();
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->name, "Pane 2");
    EXPECT_EQ(drag->type, PaneDrag::dragType);
    EXPECT_EQ(drag->operation, Qt::MoveAction);
    // The name a reader sees is the place, 2, while the payload carries the slot, 0. A drop
    // therefore still means the same pane if the order has changed since.
    EXPECT_EQ(PaneDrag::fromJSON(drag->item), (PaneDrag{f.m->study().browserSession, 0}));

    // Refused: another window's drag, a drop onto its own slot, onto a
    // slot that is not visible.
    const std::vector<int> before = f.m->layout().paneOrder();
    // The change count is compared as well as the order, because a refused drop must not announce
    // a change either.
    const std::uint64_t changes = f.m->changeCount();
    EXPECT_EQ(slot0->dropTarget()->enterDrag(true, paneDragData("6D7A0E43-0000-4000-8000-000000000001", 3).get()),
              Qt::IgnoreAction);
    EXPECT_FALSE(slot0->dropTarget()->dropDrag(true, paneDragData("6D7A0E43-0000-4000-8000-000000000001", 3).get()));
    EXPECT_FALSE(grid.cell(3)->dropTarget()->dropDrag(true, paneDragData(f.m->study().browserSession, 3).get()));
    // Slot 7 is in the order, but at the eighth place, beyond the four that are shown.
    EXPECT_FALSE(slot0->dropTarget()->dropDrag(true, paneDragData(f.m->study().browserSession, 7).get()));
    EXPECT_EQ(f.m->layout().paneOrder(), before);
    EXPECT_EQ(f.m->changeCount(), changes);

    // Slot 3's handle dropped onto slot 0: only their places change, and
    // both cells keep their viewports.
    Viewport* three = grid.cell(3)->viewport();
    // Both viewports are remembered before the drop, so the checks after settle() compare
    // identity: a viewport made anew would fail even if it showed the same pane.
    Viewport* zero = slot0->viewport();
    EXPECT_EQ(slot0->dropTarget()->enterDrag(true, paneDragData(f.m->study().browserSession, 3).get()), Qt::MoveAction);
    EXPECT_TRUE(slot0->dropTarget()->dropDrag(true, paneDragData(f.m->study().browserSession, 3).get()));
    // In {2, 0, 1, 3, ...} slot 0 is at index 1 and slot 3 at index 3. Exchanging the two gives
    // {2, 3, 1, 0, ...} and leaves the rest alone.
    std::vector<int> swapped = before;
    swapped[1] = 3;
    swapped[3] = 0;
    EXPECT_EQ(f.m->layout().paneOrder(), swapped);
    f.settle();
    EXPECT_EQ(f.shownSlots(), (std::vector<int>{2, 3, 1, 0}));
    EXPECT_EQ(grid.cell(3)->viewport(), three);
    EXPECT_EQ(grid.cell(0)->viewport(), zero);
    // Slot 0 now stands at index 3, and the spoken number counts from 1, hence 4.
    EXPECT_EQ(accessibleName(grid.cell(0)->swapHandle()), "Swap pane 4");
    EXPECT_EQ(grid.cells()[3], grid.cell(0));
}

TEST(WorkstationGrid, EnlargedSlotAndSoloPaneFillTheGrid)
{
    GridFixture f;
    // Two rows of three give slots 0 to 5, so slot 5 is one of the grid's own before it is
    // enlarged.
    f.m->layout().preset.set({2, 3, false});
    f.assign(5, test::ct());
    f.m->maximizedAssignment.set(5);
    WorkstationGrid& grid = f.show({600, 400});
    ASSERT_EQ(f.shownSlots(), std::vector<int>{5});
    EXPECT_EQ(grid.cells()[0]->geometry(), grid.rect());
    ASSERT_TRUE(grid.cells()[0]->assignedPane());
    // Compares addresses: the pane must work on the very workspace in the map, not on another one
    // with the same volume.
    EXPECT_EQ(&grid.cells()[0]->assignedPane()->slot(), f.m->assignedPanes().at(5).get());
    EXPECT_FALSE(grid.cells()[0]->swapHandle()->isVisible());

    // The enlarged slot is cleared before the solo pane is set, so the second half tests the solo
    // pane alone. The emission pane belongs to slot 1, which is the one slot left.
    f.m->maximizedAssignment.set(std::nullopt);
    f.m->layout().singlePane.set(Pane::emission);
    f.settle();
    ASSERT_EQ(f.shownSlots(), std::vector<int>{1});
    ASSERT_TRUE(grid.cells()[0]->viewport());
    EXPECT_EQ(grid.cells()[0]->viewport()->pane(), Pane::emission);
    EXPECT_EQ(grid.cells()[0]->geometry(), grid.rect());
}

TEST(WorkstationGrid, AnEmptySlotTakesSeriesAndShowsItsHandle)
{
    GridFixture f;
    f.m->layout().preset.set({2, 3, false});
    // The drag below names the CT by its id and does not carry the volume, so the workspace lists
    // the volume under volumes.
    f.m->volumes.set({f.m->anatomy(), f.m->nuclear()});
    WorkstationGrid& grid = f.show();
    WorkstationGridCell* four = grid.cell(4);
    ASSERT_TRUE(four);
    EXPECT_FALSE(four->viewport());
    EXPECT_FALSE(four->assignedPane());
    EXPECT_TRUE(four->swapHandle()->isVisible());
    const BrowserSeries ct{f.m->study().browserSession, BrowserSeries::Kind::volume, f.m->anatomy()->id(), false};
    QMimeData data;
    data.setData(BrowserSeries::dragType, ct.json());
    // Any action but IgnoreAction counts as accepted; the test does not fix which one is offered.
    EXPECT_NE(four->dropTarget()->enterDrag(true, &data), Qt::IgnoreAction);
    EXPECT_TRUE(four->dropTarget()->dropDrag(true, &data));
    // The CT lands in slot 4's own workspace, which the cell then shows
    // (not in the window's anatomy pane, which shows the same CT).
    ASSERT_TRUE(f.m->assignedPanes().contains(4));
    EXPECT_EQ(f.m->assignedPanes().at(4)->anatomy(), f.m->anatomy());
    f.settle();
    EXPECT_TRUE(grid.cell(4)->assignedPane());
}

TEST(WorkstationGrid, ComparisonBadgesAndTheTextSwitch)
{
    GridFixture f;
    f.m->layout().preset.set({2, 3, false});
    f.m->comparison().comparing.set(true);
    // Slots 0 to 2 form the upper row and 3 to 5 the lower one. Slot 3 gets a workspace without a
    // volume, so the lower row begins with an empty slot.
    for (int s = 0; s < 6; ++s) f.assign(s, s == 3 ? nullptr : test::ct());
    f.m->linking().markedPanes.set({1});
    WorkstationGrid& grid = f.show();
    for (WorkstationGridCell* cell : grid.cells()) {
        SCOPED_TRACE(cell->slot());
        AssignedPane* pane = cell->assignedPane();
        ASSERT_TRUE(pane);
        // settle() refreshes the grid and its viewports; the assigned pane is refreshed here
        // before its badge row is read.
        pane->refreshNow();
        // A row's badge goes to its first slot only: slot 0 gives row 0, slot 3 gives row 1, and
        // the other four give none.
        EXPECT_EQ(pane->scanBadgeRow(), cell->slot() == 0   ? std::optional<int>(0)
                                        : cell->slot() == 3 ? std::optional<int>(1)
                                                            : std::nullopt);
        EXPECT_EQ(cell->emptySlotBadge() != nullptr, cell->slot() == 3);
        EXPECT_EQ(cell->outline()->isVisible(), cell->slot() == 1);
        EXPECT_TRUE(cell->swapHandle()->isVisible());
    }
    ASSERT_TRUE(grid.cell(0)->assignedPane()->viewport());
    // A filled slot carries its badge in the viewport's corner overlay. The empty slot's badge
    // comes from the cell itself, as read below for slot 3.
    ScanBadge* current = grid.cell(0)->assignedPane()->viewport()->cornerOverlay()->scanBadge();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->row(), 0);
    ScanBadge* prior = grid.cell(3)->emptySlotBadge();
    EXPECT_EQ(prior->row(), 1);
    EXPECT_EQ(prior->pos(), QPoint(8, 8));

    // Text hidden: no handle, outline or empty-slot badge; drops still work.
    f.m->viewportTextVisible.set(false);
    f.settle();
    for (WorkstationGridCell* cell : grid.cells()) {
        EXPECT_FALSE(cell->swapHandle()->isVisible());
        EXPECT_FALSE(cell->outline()->isVisible());
        // The badge is gone as an object, while the handle and the outline still exist and are
        // merely hidden.
        EXPECT_FALSE(cell->emptySlotBadge());
    }
    EXPECT_TRUE(grid.cell(4)->dropTarget()->dropDrag(true, paneDragData(f.m->study().browserSession, 1).get()));
    // Slot 1 was dropped onto slot 4, so the second place, index 1, now holds slot 4.
    EXPECT_EQ(f.m->layout().paneOrder()[1], 4);
}

TEST(WorkstationGrid, ObliqueTabsTakeSeriesOnlyAsFusion)
{
    GridFixture f;
    // The flag is assigned and not passed through set(), so the change is announced by hand
    // further down, before the grid is built.
    f.m->tabs().isObliqueSession = true;
    f.m->layout().preset.set({1, 3, false});
    f.m->announceChange();
    WorkstationGrid& grid = f.show();
    ASSERT_EQ(grid.cells().size(), 3u);
    for (WorkstationGridCell* cell : grid.cells()) {
        EXPECT_TRUE(qobject_cast<ObliqueFusionDropTarget*>(cell->dropTarget()));
        // In an oblique tab the handle is a null pointer, not a hidden widget. The swap binding
        // refuses too, even for a drag from this window's own session.
        EXPECT_FALSE(cell->swapHandle());
        EXPECT_FALSE(cell->dropTarget()->bindings().swap(PaneDrag{f.m->study().browserSession, 0}));
    }
}

TEST(WorkstationGrid, CellsKeepTheGapOnTheGroundAndMarksAreDashedOutlines)
{
    GridFixture f;
    f.m->layout().preset.set({2, 3, false});
    f.m->linking().markedPanes.set({4});
    f.m->linking().linkedSelection.set({0});
    // With a gap of 1 px, 1001 is three cells of 333 and two gaps, and 667 is two cells of 333 and
    // one gap.
    WorkstationGrid& grid = f.show({1001, 667});
    ASSERT_EQ(grid.cells().size(), 6u);
    const PaneGridPreset preset{2, 3, false};
    for (std::size_t i = 0; i < 6; ++i) {
        const Rect frame = preset.cellFrame(int(i), {1001, 667}, 1);
        const QRect cell = grid.cells()[i]->geometry();
        EXPECT_LE(std::abs(cell.left() - frame.x), 1.0);
        EXPECT_LE(std::abs(cell.top() - frame.y), 1.0);
        // x() + width() is used because QRect::right() is one less than the true right edge;
        // bottom() behaves alike.
        EXPECT_LE(std::abs(cell.x() + cell.width() - (frame.x + frame.width)), 1.0);
        EXPECT_LE(std::abs(cell.y() + cell.height() - (frame.y + frame.height)), 1.0);
    }
    const QImage picture = grid.grab().toImage();
    // The first pixel past the cell's right edge lies in the gap between columns, and y = 100 is
    // well inside the upper row.
    const QColor ground = picture.pixelColor(grid.cells()[0]->geometry().right() + 1, 100);
    // rgb() brings both colours down to 8 bits a channel, where 0.22 becomes 56. Comparing the
    // QColor objects would also compare the finer values fromRgbF keeps.
    EXPECT_EQ(ground.rgb(), QColor::fromRgbF(0.22f, 0.22f, 0.22f).rgb());
    // Marked (4) and linked (0) slots: the accent, 2 px, dashes of 5 and 3.
    for (const int slot : {0, 4}) {
        const QRect cell = grid.cell(slot)->geometry();
        // Scans 16 px along the second pixel row of the outline. Two dashes of 5 would ink 10; the
        // limits of 6 and 12 leave room for blended dash ends, yet exclude both a missing outline
        // and a solid one.
        int inked = 0;
        for (int x = cell.left() + 1; x < cell.left() + 17; ++x)
            inked += picture.pixelColor(x, cell.top() + 1) == accent ? 1 : 0;
        EXPECT_GE(inked, 6) << slot;
        EXPECT_LE(inked, 12) << slot;  // 16 px hold two dashes of 5 and two gaps of 3
    }
    // The empty slot 5 is neither marked nor linked.
    const QRect five = grid.cell(5)->geometry();
    for (int x = five.left() + 1; x < five.left() + 17; ++x) EXPECT_NE(picture.pixelColor(x, five.top() + 1), accent);
}

TEST(WorkstationGrid, ViewChangesNeverMakeAViewport)
{
    GridFixture f;
    f.m->layout().preset.set({2, 3, false});
    f.m->comparison().comparing.set(true);
    for (int s = 0; s < 6; ++s) f.assign(s, test::ct());
    WorkstationGrid& grid = f.show();
    // The counter is static, so earlier tests may have raised it. The baseline is taken after
    // show(), when the grid has made what it needs.
    const int made = WorkstationGrid::viewportsMade();
    const auto canvases = f.log->gpuMade + f.log->cpuMade;
    // The zoom runs from 1.0 to 2.9 and the mark goes round slots 0 to 5, with the grid settled
    // after each step, so a viewport rebuilt at any step would show in the counts.
    for (int step = 0; step < 20; ++step) {
        for (const auto& [slot, child] : f.m->assignedPanes()) {
            child->setZoom(1 + step * 0.1f, child->focusedPane());
            child->shareCursor(Float3{float(step), 0, 0}, *child->anatomy());
        }
        f.m->linking().markedPanes.set({step % 6});
        f.settle();
    }
    EXPECT_EQ(WorkstationGrid::viewportsMade(), made);
    // The sum of both kinds is compared, so a canvas made anew counts whether it is a GPU or a CPU
    // one.
    EXPECT_EQ(f.log->gpuMade + f.log->cpuMade, canvases);
    EXPECT_EQ(grid.cells().size(), 6u);
}

}  // namespace
}  // namespace cardenor
