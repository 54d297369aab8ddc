#pragma once

#include <vector>

#include <QString>

#include "core/Geometry.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

// A pane grid: rows × columns, or the "2+1" split grid (two stacked cells
// on the left, one full-height cell on the right). Presets the system makes
// have at least one row and column and at most 12 panes.
struct PaneGridPreset {
    int rows = 1;
    int columns = 1;
    bool splitLeft = false;

    friend bool operator==(const PaneGridPreset&, const PaneGridPreset&) = default;

    static constexpr PaneGridPreset single() { return {1, 1, false}; }
    static constexpr PaneGridPreset quad() { return {2, 2, false}; }  // the workspace's default grid

    // The fourteen built-in grids, in the order of the layout picker and
    // the Layout menu.
    static const std::vector<PaneGridPreset>& presets();

    // "2+1" for a split grid, else rows "×" columns ("2×3": two rows, three
    // columns). Also the stored form of a grid in the settings.
    QString title() const;
    int paneCount() const { return splitLeft ? 3 : rows * columns; }

    // The rectangle of cell `index` (filled row by row) in an area of
    // `size` points with `gap` points between cells; not rounded.
    Rect cellFrame(int index, Size size, double gap) const;

    // {"rows", "columns", "splitLeft"}, all required; a grid without cells
    // or with more than 12 panes is refused.
    PlistValue encode() const;
    static PaneGridPreset decode(const PlistValue& value);
};

}  // namespace cardenor
