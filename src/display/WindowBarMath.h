#pragma once

#include <optional>

#include "core/ClosedRange.h"
#include "core/Decimal.h"
#include "core/WidthLevel.h"

// The arithmetic of a pane's window bar: the scale its limits are drawn on,
// where a value sits in the strip, which handle a press takes, and where a
// drag moves a limit. Plain functions, so that the bar only translates
// events and paints.
namespace cardenor {

enum class WindowBarHandle { minimum, maximum, center };

// The scale of a bar: `low … high` linear, or for emission values in volume
// rendering the logarithmic activity scale over 0 … span with the source's
// peak.
struct WindowBarScale {
    double low = 0;
    double high = 1;
    bool activity = false;
    double peak = 0;

    bool operator==(const WindowBarScale&) const = default;

    double span() const { return high - low; }
    // A span of 0 or one that is not finite places nothing: the bar then
    // draws no handles and ignores drags.
    bool hasSpan() const;
    // The place of a value on the scale, 0 at `low` and 1 at `high`; not
    // clamped.
    double fraction(double value) const;
};

// The strip column of a bar: height H0 (at least 1), an inset G at both
// ends on the activity scale (a quarter of H0, at most 4), and the height H
// between the insets.
struct WindowBarColumn {
    double fullHeight = 1;
    double inset = 0;
    double height = 1;

    static WindowBarColumn make(double columnHeight, bool activityScale);
    // y of a fraction, growing downward from the top of the column.
    double y(double fraction) const { return inset + (1 - fraction) * height; }
};

// What a drag started with.
struct WindowBarDrag {
    WindowBarHandle handle = WindowBarHandle::maximum;
    WidthLevel startWindow{400, 40};  // the anatomical window, for the centre
    Decimal initialValue;             // the dragged limit
    double span = 0;                  // the scale span at the press
};

namespace WindowBarMath {

// The anatomical scale: at least `huScale`, widened to take in the window.
ClosedRange<double> anatomicalScale(const ClosedRange<double>& window, const ClosedRange<double>& huScale);

// The handle a press at `y` takes, with the upper limit at `yUpper` and
// the lower one at `yLower`. With `centreAllowed` (a CT window in volume
// rendering) a press strictly inside the limits, a margin d = (yLower −
// yUpper) / 3 (0 … 7) away from both, takes the centre; otherwise the
// nearer limit, the maximum on the midpoint.
WindowBarHandle pickHandle(double y, double yUpper, double yLower, bool centreAllowed);

// The level of a centre drag after a translation of `t` column heights
// (positive downward): the window keeps its width and stays on the scale,
// its low edge on the scale's low end when it is wider than the scale.
double centreLevel(const WidthLevel& start, double t, double span, double low, double high);

// The dragged limit after a translation of `t` column heights, clamped to
// the scale: linear by the span of the press, or on the activity scale by
// a fraction. Nothing when the numbers are not finite.
std::optional<Decimal> dragLimit(const WindowBarDrag& drag, double t, const WindowBarScale& scale);

// `value` kept within low … high, in decimal arithmetic.
std::optional<Decimal> clampToScale(const Decimal& value, double low, double high);

}  // namespace WindowBarMath

}  // namespace cardenor
