/*
 * Converts scroll deltas to frames, hands out the whole part and carries the signed fraction to
 * the next call. The event overload only brings its delta into the expected unit first.
 */
#include "planar/PlanarWheel.h"

#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace cardenor {

int PlanarWheel::scroll(double delta, bool precise, bool inverted, bool natural)
{
    const double sign = natural || !inverted ? 1 : -1;
    // Two precise scrolls of 5 pixels give 0.625, so no step, then 1.25, so one step with 0.25
    // kept.
    const double total = delta * sign / (precise ? preciseDivisor : 1) + remainder_;
    // Leaves before remainder_ is written, since a stored NaN or infinity would spoil every later
    // scroll.
    if (!std::isfinite(total)) return 0;
    const double steps = std::trunc(total);
    remainder_ = total - steps;
    // Far beyond any series: keeps the conversion defined.
    return int(std::clamp(steps, -1e6, 1e6));
}

int PlanarWheel::scroll(const QWheelEvent& event, bool natural)
{
    const bool precise = !event.pixelDelta().isNull();
    const double delta = precise ? double(event.pixelDelta().y()) : event.angleDelta().y() / notch;
    return scroll(delta, precise, event.inverted(), natural);
}

}  // namespace cardenor
