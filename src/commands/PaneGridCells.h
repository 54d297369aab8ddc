#pragma once

#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "scene/GridLayout.h"
#include "scene/Pane.h"
#include "scene/PaneGridPreset.h"

namespace cardenor {

class Workspace;

// One cell of the pane grid: which slot it is, what it shows and which of
// the layers over its content it draws. The grid widget only places and
// paints what this says.
struct PaneGridCell {
    // What fills the cell: a viewport of an oblique tab inside its fusion
    // drop target, a viewport of a VRT tab (no drop target), or a slot
    // stack inside a series drop target that holds the slot workspace's
    // view, a viewport of the grid's own pane, or nothing.
    enum class Content { obliqueViewport, vrtViewport, assigned, viewport, empty };

    int slot = 0;
    std::optional<Pane> pane;     // the solo pane, else the arrangement's pane at this slot
    int number = 1;               // the position in `paneOrder` plus 1 (slot + 1 when not there)
    Content content = Content::empty;
    Workspace* child = nullptr;   // the slot workspace of an `assigned` cell
    std::optional<int> scanBadge;  // the comparison row whose badge the content's corners show
    // Layers over the content (slot stacks only).
    bool emptySlotBadge = false;  // the row badge of an empty comparison slot, top left
    bool outline = false;         // dashed accent outline of a marked or linked slot
    bool swapHandle = false;

    QString swapHandleLabel() const { return QStringLiteral("Swap pane ") + QString::number(number); }
    QString dragName() const { return QStringLiteral("Pane ") + QString::number(number); }
};

// The cells of the grid of `m`, in display order, and the preset they are
// laid out in: the enlarged slot alone, else the solo pane alone (in the
// slot of its place in the arrangement, 0 when it has none there), else
// the visible slots in the workspace's preset. `textVisible` is the
// window's viewport-text switch: without it no handle, outline or empty
// slot badge is drawn (drops still work).
struct PaneGridCells {
    PaneGridPreset preset;
    std::vector<PaneGridCell> cells;
};
PaneGridCells paneGridCells(const Workspace& m, bool textVisible);

// The window's own pane at a slot: the pane at that position of the
// arrangement's `layoutPanes`; none beyond them. A series assigned to the
// slot goes with this pane (slot 1 of the clinical arrangement: emission).
std::optional<Pane> arrangementPane(const Workspace& m, int slot);

// The rectangle of cell `index` of `preset` in an area of `size` pixels,
// in whole pixels: its edges are the rounded edges of the cell frame, so
// neighbours keep the gap and the last column and row end at the edges.
QRect pixelCellFrame(const PaneGridPreset& preset, int index, QSize size, double gap);

// The frame of a reference series a slot shows: `referenceFrame` kept
// within the series' frames (a negative, restored value shows the first).
// `count` must be at least 1.
int shownReferenceFrame(int referenceFrame, int count);

// The height of the "Assign series to pane" popover for `series` choices.
int assignPopoverHeight(int series);

// ---- Layout picker rules ------------------------------------------------------

// The comparison grids the picker offers, in order: 2×4, 2×3, 3×2, 4×2.
const std::vector<PaneGridPreset>& comparisonGrids();
// A custom grid may be applied up to 12 panes; a comparison needs an even
// total of at most 12.
bool canApplyCustomGrid(int rows, int columns);
bool canApplyCustomComparison(int rows, int columns);
// Whether the picker marks the tile of `preset` (exactly the 1×1 tile while
// a pane or slot is enlarged; none while comparing).
bool presetTileSelected(const Workspace& m, const PaneGridPreset& preset);
// Whether the picker marks the row of `layout`: the 2×2 grid of that
// arrangement, nothing enlarged and no comparison.
bool arrangementSelected(const Workspace& m, GridLayout layout);

// The arrangement row under the pointer, from enter and leave events in
// any order: a leave clears only the row it names.
struct HoveredArrangement {
    std::optional<QString> title;
    void enter(const QString& row) { title = row; }
    void leave(const QString& row)
    {
        if (title == row) title.reset();
    }
};

}  // namespace cardenor
