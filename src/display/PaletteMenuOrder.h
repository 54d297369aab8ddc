#pragma once

#include <QString>

#include <set>
#include <vector>

#include "scene/Palette.h"

namespace cardenor {

// The rows of the palette menu: the favourite tables first, then all the
// others, each group in case order; every table once. Names in `favorites`
// that are no table are passed over.
std::vector<Palette> paletteMenuOrder(const std::set<QString>& favorites);

// The scroll offset that puts the middle of row `index` (rows of equal
// height, from offset 0) in the middle of a viewport, as far as the scroll
// range allows.
int centredScrollOffset(int index, int rowHeight, int rowCount, int viewportHeight);

}  // namespace cardenor
