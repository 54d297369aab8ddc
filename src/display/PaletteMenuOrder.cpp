/*
 * Puts favourites ahead of the other palettes without disturbing case order, and computes the
 * scroll offset that centres a row.
 */
#include "display/PaletteMenuOrder.h"

#include <algorithm>

namespace cardenor {

std::vector<Palette> paletteMenuOrder(const std::set<QString>& favorites)
{
    std::vector<Palette> first;
    std::vector<Palette> rest;
    for (Palette palette : allCases<Palette>())
        (favorites.count(rawValue(palette)) ? first : rest).push_back(palette);
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

int centredScrollOffset(int index, int rowHeight, int rowCount, int viewportHeight)
{
    // At least 0, so that clamp gets a valid range when the rows are shorter than the viewport.
    const int maximum = std::max(rowCount * rowHeight - viewportHeight, 0);
    const int centred = index * rowHeight + rowHeight / 2 - viewportHeight / 2;
    return std::clamp(centred, 0, maximum);
}

}  // namespace cardenor
