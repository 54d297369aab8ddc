#pragma once

#include <optional>
#include <span>

#include "core/Geometry.h"

namespace cardenor {

// A free place for a card or callout of `size` beside `anchor`, at least
// `gap` + 8 points from it, clear of `obstacles` and 4 points inside a pane
// of `paneSize`: with `sidesFirst` right, then left of the anchor; else the
// place nearest the preferred point (fractions `fx`, `fy` of the pane).
// Without a clear place, the least crowded one when `allowOverlap`, else
// nothing; nothing also when the box does not fit the pane or the anchor
// lies more than `gap` outside it.
std::optional<Rect> calloutFrame(Size size, Point anchor, double gap, std::span<const Rect> obstacles, Size paneSize,
                                 double fx, double fy, bool sidesFirst, bool allowOverlap);

}  // namespace cardenor
