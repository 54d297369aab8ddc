#pragma once

#include "core/Geometry.h"

namespace cardenor {

// Where a value label of `size` goes beside a segment from `start` (the
// mark's anchor) to `end`: just beyond the end in the segment's direction,
// kept inside a view of `bounds`; when that would cover the segment, the
// nearest free place to the side, along an axis or in a corner; when none
// is free, the first place even if it leaves the view.
Rect segmentLabelFrame(Point start, Point end, Size size, Size bounds);

}  // namespace cardenor
