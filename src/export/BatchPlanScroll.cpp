/*
 * Turns wheel movement over a pane into whole slice steps, carrying the unused fraction per pane
 * to the next call, and publishes the clamped slice only when the slice map changes.
 */
#include <algorithm>
#include <cmath>

#include "export/BatchPlan.h"

namespace cardenor {

void BatchPlan::scroll(Pane pane, float delta)
{
    const auto found = stacks.find(pane);
    if (found == stacks.end() || !std::isfinite(delta)) return;
    const ExportStack& stack = found->second;
    const auto remainder = wheelRemainders.find(pane);
    const float sum = delta + (remainder != wheelRemainders.end() ? remainder->second : 0.0f);
    const float whole = std::trunc(sum);
    // Deltas of 0.6 and 0.6 first store 0.6 without moving, then sum to 1.2: one slice, with 0.2
    // kept. Truncation treats negative sums alike.
    wheelRemainders[pane] = sum - whole;
    if (whole == 0) return;

    const auto size = previewSizes().find(pane);
    const Camera view = camera(pane, std::nullopt, size != previewSizes().end() ? size->second : previewSize());
    const std::int64_t shown = stack.nearestSlice(dot(view.center, stack.axis));
    // A positive delta always moves along the view's normal.
    const auto step = std::int64_t(dot(view.normal, stack.axis) > 0 ? whole : -whole);
    const std::int64_t slice = std::max<std::int64_t>(std::min(shown + step, stack.count), 1);
    PaneMap<std::int64_t> current = slices();
    current[pane] = slice;
    if (current != slices()) slices.set(std::move(current));
}

}  // namespace cardenor
