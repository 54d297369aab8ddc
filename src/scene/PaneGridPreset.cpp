/*
 * Describes pane grids and computes where each pane lies in an area. Ordinary grids are filled by
 * index arithmetic, while the split grid has its own fixed placement of three cells. Stored grids
 * are range-checked when decoded.
 */
#include "scene/PaneGridPreset.h"

#include <algorithm>

namespace cardenor {

const std::vector<PaneGridPreset>& PaneGridPreset::presets()
{
    static const std::vector<PaneGridPreset> list = {
        {1, 1, false}, {1, 2, false}, {2, 1, false}, {2, 2, false}, {2, 2, true}, {1, 3, false}, {2, 3, false},
        {3, 3, false}, {3, 1, false}, {3, 2, false}, {1, 4, false}, {2, 4, false}, {2, 5, false}, {2, 6, false},
    };
    return list;
}

QString PaneGridPreset::title() const
{
    // The split grid also has two rows and two columns, so it must be told apart before the size
    // is written.
    if (splitLeft) return QStringLiteral("2+1");
    return QString::number(rows) + QChar(0x00D7) + QString::number(columns);
}

Rect PaneGridPreset::cellFrame(int index, Size size, double gap) const
{
    const double r = rows;
    const double c = columns;
    // Only the gaps between cells are taken off: 3 rows in a height of 320 with gaps of 10 give
    // (320 − 20) / 3 = 100. The clamp keeps an area smaller than its gaps from giving negative
    // sizes.
    const double h = std::max(0.0, (size.height - (r - 1) * gap) / r);
    const double w = std::max(0.0, (size.width - (c - 1) * gap) / c);
    if (!splitLeft) {
        // A grid without columns exists only by mistake; keep it from dividing by zero.
        const int row = columns > 0 ? index / columns : 0;
        // In a 2×3 grid, index 4 lands in row 1, column 1, counted from zero.
        const int column = columns > 0 ? index % columns : 0;
        return {(w + gap) * column, (h + gap) * row, w, h};
    }
    switch (index) {
    case 1:
        return {0, h + gap, w, h};
    case 2:
        // Takes the whole height, including the gap between the two left cells.
        return {w + gap, 0, w, size.height};
    default:
        return {0, 0, w, h};
    }
}

PlistValue PaneGridPreset::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("rows", rows);
    encoder.encode("columns", columns);
    encoder.encode("splitLeft", splitLeft);
    return std::move(encoder).finish();
}

PaneGridPreset PaneGridPreset::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    const PaneGridPreset preset{decoder.decode<int>("rows"), decoder.decode<int>("columns"),
                                decoder.decode<bool>("splitLeft")};
    // The grid and its slots assume at least one cell and at most 12 panes.
    if (preset.rows < 1 || preset.columns < 1 || preset.rows > 12 || preset.columns > 12 || preset.paneCount() > 12)
        throw CodingError("Invalid pane grid " + std::to_string(preset.rows) + " x " + std::to_string(preset.columns));
    return preset;
}

}  // namespace cardenor
