/*
 * Turns window limits into places on a bar, and presses and drags on that bar back into limits.
 * Values become fractions through WindowBarScale; dragLimit takes a drag the other way, into a
 * decimal that clampToScale bounds. Fractions grow upward while drags count downward, so a
 * translation is subtracted.
 */
#include "display/WindowBarMath.h"

#include <algorithm>
#include <cmath>

#include "vrt/VRTActivityScale.h"

namespace cardenor {

bool WindowBarScale::hasSpan() const
{
    const double s = span();
    return std::isfinite(s) && s > 0;
}

double WindowBarScale::fraction(double value) const
{
    if (activity) return VRTActivityScale::position(value, peak, span());
    return (value - low) / span();
}

WindowBarColumn WindowBarColumn::make(double columnHeight, bool activityScale)
{
    WindowBarColumn column;
    column.fullHeight = std::max(columnHeight, 1.0);
    // A column of 100 has insets of 4 and leaves 92; one of 8 has insets of 2 and leaves 4.
    column.inset = activityScale ? std::min(0.25 * column.fullHeight, 4.0) : 0;
    column.height = std::max(column.fullHeight - 2 * column.inset, 1.0);
    return column;
}

namespace WindowBarMath {

ClosedRange<double> anatomicalScale(const ClosedRange<double>& window, const ClosedRange<double>& huScale)
{
    return {std::min(window.lowerBound, huScale.lowerBound), std::max(window.upperBound, huScale.upperBound)};
}

WindowBarHandle pickHandle(double y, double yUpper, double yLower, bool centreAllowed)
{
    if (centreAllowed) {
        // Limits at 10 and 22 give d = 4, so only a press strictly between 14 and 18 takes the
        // centre.
        const double d = std::min(std::max((yLower - yUpper) / 3, 0.0), 7.0);
        if (y > yUpper + d && y < yLower - d) return WindowBarHandle::center;
    }
    return y <= (yUpper + yLower) / 2 ? WindowBarHandle::maximum : WindowBarHandle::minimum;
}

double centreLevel(const WidthLevel& start, double t, double span, double low, double high)
{
    const double half = double(start.width) / 2;
    // The low bound is applied last and so wins when the window is too wide: width 400 on 0 … 300
    // gives level 200, not 100.
    return std::max(low + half, std::min(double(start.level) - t * span, high - half));
}

std::optional<Decimal> clampToScale(const Decimal& value, double low, double high)
{
    const std::optional<Decimal> lo = Decimal::fromDouble(low);
    const std::optional<Decimal> hi = Decimal::fromDouble(high);
    if (!lo || !hi) return std::nullopt;
    return std::min(*hi, std::max(*lo, value));
}

std::optional<Decimal> dragLimit(const WindowBarDrag& drag, double t, const WindowBarScale& scale)
{
    std::optional<Decimal> moved;
    if (scale.activity) {
        const double start = scale.fraction(drag.initialValue.toDouble());
        moved = Decimal::fromDouble(VRTActivityScale::value(start - t, scale.peak, drag.span));
    } else if (const auto offset = Decimal::fromDouble(t * drag.span)) {
        // A quarter of the column downward on a span of 400 lowers the limit by 100.
        moved = drag.initialValue - *offset;
    }
    if (!moved) return std::nullopt;
    return clampToScale(*moved, scale.low, scale.high);
}

}  // namespace WindowBarMath

}  // namespace cardenor
