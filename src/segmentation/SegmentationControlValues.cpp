#include "segmentation/SegmentationControlValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/NumberText.h"

namespace cardenor {

QString segmentationNumberText(float stored, float multiplier, const QLocale& locale)
{
    const float shown = stored * multiplier;
    // The float's own shortest digits, at most 8 of them: 0.3 reads "0.3",
    // not the 0.30000001 of its binary value.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, shown);
    double value = parseDouble(std::string_view(buffer, std::size_t(end - buffer))).value_or(double(shown));
    if (std::isfinite(value)) {
        const auto [rounded, roundError] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 8);
        value = parseDouble(std::string_view(buffer, std::size_t(rounded - buffer))).value_or(value);
    }
    QLocale plain = locale;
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
    layout.fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return layout;
}

float snappedSliderValue(float value, float step, ClosedRange<float> range)
{
    const float snapped = std::round(value / step) * step;
    return std::min(std::max(snapped, range.lowerBound), range.upperBound);
}

float precisionSliderDragValue(float start, double translation, double usableLength, float dragSpan, float step,
                               ClosedRange<float> range)
{
    const auto moved = float(double(start) + translation / usableLength * double(dragSpan) * 0.25);
    return snappedSliderValue(moved, step, range);
}

float precisionSliderStepped(float value, int direction, float step, ClosedRange<float> range)
{
    return snappedSliderValue(value + float(direction) * step, step, range);
}

}  // namespace cardenor
