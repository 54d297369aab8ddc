/*
 * Turns stored segmentation values into field text and back, and computes the slider's geometry
 * and its values. The functions keep no state: a caller passes in the value, range and step and
 * stores the result itself. Typed text is clamped but not snapped, while drags and single steps
 * both end in snappedSliderValue, so they share one grid and one range.
 */
#include "segmentation/SegmentationControlValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/NumberText.h"

namespace cardenor {

QString segmentationNumberText(float stored, float multiplier, const QLocale& locale)
{
    const float shown = stored * multiplier;
    // Six significant digits are as many as a 32-bit float holds faithfully:
    // the noise of a computed value (20.400002 for a radius of 0.6 × 34 mm,
    // 0.90000004 for 0.3 × 3) lies beyond them. Whole digits always stay.
    double value = double(shown);
    // Zero is left out because its logarithm is minus infinity.
    if (std::isfinite(value) && value != 0) {
        // The count of digits before the point: 20.4 gives 2 and 1234567 gives 7. The latter
        // raises the precision from 6 to 7, so no whole digit is rounded away.
        const int whole = int(std::floor(std::log10(std::fabs(value)))) + 1;
        const int digits = std::max(std::numeric_limits<float>::digits10, whole);
        char buffer[64];
        const auto [end, error] =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
        if (error == std::errc())
            value = parseDouble(std::string_view(buffer, std::size_t(end - buffer))).value_or(value);
    }
    QLocale plain = locale;
    // Works on a copy and only adds to the options, so the caller's other number settings stay in
    // force.
    plain.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(value, 'f', QLocale::FloatingPointShortest);
}

std::optional<float> parsedSegmentationNumber(const QString& text, float multiplier, ClosedRange<float> range,
                                              const QLocale& locale)
{
    QString typed = text.trimmed();
    const QString separator = locale.decimalPoint().isEmpty() ? QStringLiteral(".") : locale.decimalPoint();
    typed.replace(separator, QStringLiteral("."));
    const std::optional<float> number = parseFloat(typed.toStdString());
    if (!number || !std::isfinite(*number)) return std::nullopt;
    // The limits apply to the stored value, so the division comes first: 150 typed as a percentage
    // becomes 1.5 and, in a range of 0 to 1, ends as 1.
    return std::max(std::min(*number / multiplier, range.upperBound), range.lowerBound);
}

QString segmentationNumberToolTip(const QString& title, const QString& unit)
{
    return unit.isEmpty() ? title : title + QStringLiteral(" (") + unit + QLatin1Char(')');
}

PrecisionSliderLayout precisionSliderLayout(double width, float value, ClosedRange<float> range, float step)
{
    PrecisionSliderLayout layout;
    layout.usableLength = std::max(width - 9, 1.0);
    layout.span = std::max(range.upperBound - range.lowerBound, step);
    const double fraction = double(value - range.lowerBound) / double(layout.span);
    // std::clamp would let a NaN through to the thumb's position, so a non-finite fraction puts
    // the thumb at the start.
    layout.fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return layout;
}

float snappedSliderValue(float value, float step, ClosedRange<float> range)
{
    // The grid is counted from zero, not from the lower bound. Clamping afterwards keeps a bound
    // that lies off the grid reachable: with a step of 0.5 and a lower bound of 0.3, 0.2 snaps to
    // 0 and ends at 0.3.
    const float snapped = std::round(value / step) * step;
    return std::min(std::max(snapped, range.lowerBound), range.upperBound);
}

float precisionSliderDragValue(float start, double translation, double usableLength, float dragSpan, float step,
                               ClosedRange<float> range)
{
    // From 10, a drag of 50 along a usable length of 100 with a span of 40 adds 0.5 × 40 × 0.25 =
    // 5 and gives 15. Starting from the value at the drag's beginning keeps snapping errors from
    // adding up.
    const auto moved = float(double(start) + translation / usableLength * double(dragSpan) * 0.25);
    return snappedSliderValue(moved, step, range);
}

float precisionSliderStepped(float value, int direction, float step, ClosedRange<float> range)
{
    // A value off the grid lands on it: 1.2 plus a step of 0.5 is 1.7, which snaps to 1.5.
    return snappedSliderValue(value + float(direction) * step, step, range);
}

}  // namespace cardenor
