/*
 * Builds the list of cells that a pane grid draws from a workspace's layout, tab, assignment,
 * comparison and linking state. The visible slots and their preset are settled first, then each
 * slot is turned into a cell on its own. Nothing is cached or written back, so a caller asks again
 * after the workspace changes. The remaining functions are small rules for pixel frames, popover
 * size and the layout picker's choices and marks.
 */
#include "commands/PaneGridCells.h"

#include <algorithm>
#include <cmath>

#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

bool contains(const std::set<int>& set, int value) { return set.find(value) != set.end(); }

}  // namespace

PaneGridCells paneGridCells(const Workspace& m, bool textVisible)
{
    PaneGridCells result;
    const auto layout = m.layout().layoutPanes();
    std::optional<Pane> solo;
    std::vector<int> shown;
    // An enlarged slot wins over a solo pane. The solo pane is then never read, so `solo` stays
    // empty and the cell's pane comes from the arrangement instead.
    if (const auto enlarged = m.maximizedAssignment()) {
        shown = {*enlarged};
        result.preset = PaneGridPreset::single();
    } else if ((solo = m.layout().soloPane())) {
        const auto found = std::find(layout.begin(), layout.end(), *solo);
        shown = {found != layout.end() ? int(found - layout.begin()) : 0};
        result.preset = PaneGridPreset::single();
    } else {
        shown = m.layout().presetSlots();
        result.preset = m.layout().preset();
    }

    const auto& order = m.layout().paneOrder();
    const auto& assigned = m.assignedPanes();
    const bool handles = textVisible && m.layout().canReorderPanes();
    const int perRow = m.comparison().panesPerComparisonRow();
    for (const int s : shown) {
        PaneGridCell cell;
        cell.slot = s;
        cell.pane = solo ? solo : arrangementPane(m, s);
        const auto place = std::find(order.begin(), order.end(), s);
        // With a pane order of 2, 0, 1 slot 0 stands at index 1 and gets number 2.
        cell.number = place != order.end() ? int(place - order.begin()) + 1 : s + 1;

        // The oblique and VRT branches leave the badges, outline and handle at their defaults. A
        // slot with no pane fails both tests and becomes a slot stack even in such a tab.
        if (m.tabs().isObliqueSession && cell.pane) {
            cell.content = PaneGridCell::Content::obliqueViewport;
        } else if (m.isVRT() && cell.pane) {
            cell.content = PaneGridCell::Content::vrtViewport;
        } else {
            const auto child = assigned.find(s);
            // An entry whose pointer is null counts as unassigned.
            if (child != assigned.end() && child->second) {
                cell.content = PaneGridCell::Content::assigned;
                // A borrowed pointer: the assignment map holds the smart pointer, so a cell must
                // not be used after its slot's workspace is gone.
                cell.child = child->second.get();
            } else {
                cell.content = cell.pane ? PaneGridCell::Content::viewport : PaneGridCell::Content::empty;
            }
            // Comparison rows are the two halves of the slot list.
            const bool rowStart = m.comparison().comparing() && s >= 0 && s % perRow == 0 && s / perRow < 2;
            // With 4 panes per row slot 0 gets badge 0 and slot 4 gets badge 1, while slot 8 gets
            // none. The comparing test stands first, so the modulo by `perRow` runs only during a
            // comparison.
            if (rowStart) cell.scanBadge = s / perRow;
            // Needs a slot workspace that holds neither a volume nor a reference series; a slot
            // with no workspace at all gets no such badge.
            cell.emptySlotBadge = textVisible && rowStart && cell.child && !cell.child->primaryVolume() &&
                                  !cell.child->referenceSeries();
            cell.outline = textVisible &&
                           (contains(m.linking().markedPanes(), s) || contains(m.linking().linkedSelection(), s));
            cell.swapHandle = handles;
        }
        result.cells.push_back(cell);
    }
    return result;
}

std::optional<Pane> arrangementPane(const Workspace& m, int slot)
{
    const auto layout = m.layout().layoutPanes();
    if (slot < 0 || std::size_t(slot) >= layout.size()) return std::nullopt;
    return layout[std::size_t(slot)];
}

// Rounds the edges and takes the size from their difference. A cell at x 33.4 with width 33.4 runs
// from 33 to 67 and is 34 wide; rounding the width by itself would give 33 and miss the right edge
// by a pixel.
QRect pixelCellFrame(const PaneGridPreset& preset, int index, QSize size, double gap)
{
    const Rect frame = preset.cellFrame(index, {double(size.width()), double(size.height())}, gap);
    const int left = int(std::lround(frame.x));
    const int top = int(std::lround(frame.y));
    const int right = int(std::lround(frame.x + frame.width));
    const int bottom = int(std::lround(frame.y + frame.height));
    return {left, top, right - left, bottom - top};
}

// Frame 7 of 5 becomes 4. The inner maximum keeps the upper bound from falling below 0, which
// `std::clamp` does not allow.
int shownReferenceFrame(int referenceFrame, int count) { return std::clamp(referenceFrame, 0, std::max(count - 1, 0)); }

// Grows by 30 per series up to the cap: 3 series give 154, 8 give 304, and 9 would give 334 but
// stop at 320.
int assignPopoverHeight(int series) { return std::min(30 * series + 64, 320); }

const std::vector<PaneGridPreset>& comparisonGrids()
{
    static const std::vector<PaneGridPreset> grids{{2, 4, false}, {2, 3, false}, {3, 2, false}, {4, 2, false}};
    return grids;
}

bool canApplyCustomGrid(int rows, int columns) { return rows * columns <= 12; }

// The product is formed before the remainder, so 3 × 4 passes with 12 and 3 × 3 fails with 9.
bool canApplyCustomComparison(int rows, int columns) { return rows * columns <= 12 && rows * columns % 2 == 0; }

bool presetTileSelected(const Workspace& m, const PaneGridPreset& preset)
{
    // Tested before the comparison state, so an enlarged pane or slot marks the 1×1 tile even
    // while comparing.
    if (m.layout().soloPane() || m.maximizedAssignment()) return preset == PaneGridPreset::single();
    return !m.comparison().comparing() && m.layout().preset() == preset;
}

bool arrangementSelected(const Workspace& m, GridLayout layout)
{
    return !m.comparison().comparing() && m.layout().gridLayout() == layout && m.layout().preset() == PaneGridPreset::quad() && !m.layout().soloPane() &&
           !m.maximizedAssignment();
}

}  // namespace cardenor
