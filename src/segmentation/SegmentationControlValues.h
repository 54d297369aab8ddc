#pragma once

#include <optional>

#include <QLocale>
#include <QString>

#include "core/ClosedRange.h"

// The value rules of the segmentation panel's two small controls, the
// number field and the precision slider, apart from their widgets.
namespace cardenor {

// The number field shows stored × multiplier (a fraction in percent, say) as
// a decimal number in the user's locale, without grouping, rounded to six
// significant digits (never into its whole part) so that a computed value
// shows no float noise: "20.4", not "20.400002".
QString segmentationNumberText(float stored, float multiplier, const QLocale& locale);

// The stored value of a typed text: trimmed, the locale's decimal separator
// read as a point, parsed whole, divided by the multiplier and clamped to
// the range (to the upper bound first, then the lower). Nothing for text
// that is no finite number: the field then shows the current value again.
std::optional<float> parsedSegmentationNumber(const QString& text, float multiplier, ClosedRange<float> range,
                                              const QLocale& locale);

// The field's tool tip and accessible name: "Radius (mm)", or the title
// alone without a unit.
QString segmentationNumberToolTip(const QString& title, const QString& unit);

// The precision slider's layout on a width of W points: a 9-point thumb
// travels the usable length max(W − 9, 1) over a span of at least one step.
struct PrecisionSliderLayout {
    double usableLength = 1;
    float span = 1;
    double fraction = 0;  // of the usable length, 0 … 1
    double fillWidth() const { return 4.5 + fraction * usableLength; }
    double thumbOffset() const { return fraction * usableLength; }
};
PrecisionSliderLayout precisionSliderLayout(double width, float value, ClosedRange<float> range, float step);

// A value snapped to the nearest multiple of the step (halves away from
// zero) and clamped to the range.
float snappedSliderValue(float value, float step, ClosedRange<float> range);

// The value during a drag: a quarter of the span per usable length of
// horizontal travel, relative to the value when the drag started.
float precisionSliderDragValue(float start, double translation, double usableLength, float dragSpan, float step,
                               ClosedRange<float> range);

// The accessibility adjustment: one step up (+1) or down (−1).
float precisionSliderStepped(float value, int direction, float step, ClosedRange<float> range);

}  // namespace cardenor
