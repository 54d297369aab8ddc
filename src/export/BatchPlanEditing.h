#pragma once

#include <QString>

#include <cstdint>

#include "core/Vector.h"
#include "export/ExportStack.h"

namespace cardenor {

class BatchPlan;

// How the export preview edits a plan while the user works on it: the ends
// of the target's slice range, the whole range, the shown slices and the
// crop edges, and the spoken geometry of the target. Each leaves the plan
// unchanged when it cannot apply (no stack, nothing to change). Main thread.

// Moves one end of the target's range to a slice, kept within 1 … the
// other end (lower) or the other end … count (upper), and shows that slice
// (also when the end stays).
void setRangeBound(BatchPlan& plan, std::int64_t slice, bool lower);
// The same with the target slice nearest a world point.
void setRangeBound(BatchPlan& plan, Float3 point, bool lower);
// Slides the range a drag began with (lower … upper, showing `current`) by
// `delta` slices, cut so it keeps its length within the stack.
void shiftRange(BatchPlan& plan, std::int64_t lower, std::int64_t upper, std::int64_t delta, std::int64_t current);
// The target shows a slice; the other panes cross it at the crop centre.
void showSlice(BatchPlan& plan, std::int64_t slice);
// Drags an edge of the target's crop to a world point: left or right
// (`horizontal`), top or bottom, the low (left, top) or the high edge; at
// least three points (at most 5 % of the side) stay between the edges. A new
// width is remembered as the window's crop width.
void setCropEdge(BatchPlan& plan, bool horizontal, bool low, Float3 point);

// The shown slice, the frame count, the crop origin, the row and column
// directions and the field of view of the target; only the pane title for
// the 3D MIP or a plan that cannot export.
QString geometryDescription(const BatchPlan& plan);
// A patient point as "x, y, z" with six decimals and a point, whatever the
// user's locale.
QString lpsText(Float3 point);

// The level of a slice, the index brought into the stack first.
float clampedLevel(const ExportStack& stack, std::int64_t slice);

}  // namespace cardenor
