#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

#include "scene/Palette.h"

// The rules of the planar NM viewer as plain functions: the colouring of a
// frame's counts, the elliptical ROI and its counts, the texts of the
// overlay row, the fitted image and the cine interval.
namespace cardenor {

struct ReferenceCapture;
struct ReferenceSeries;

// The ceiling slider's range, as a fraction of the series peak.
inline constexpr double planarLevelMinimum = 0.005;
inline constexpr double planarLevelMaximum = 1;

// The coloured image of a capture with counts: each count c takes the
// entry c / ceiling × 255 (clamped to 0…255, not a number as 0, then
// truncated) of the palette's table, red, green and blue with the fourth
// byte set to 255 (the table's own fourth byte is ignored). A null image
// without counts, without the tables (exactly 28 tables of 1024 bytes) or
// when the counts do not fill the capture's image.
QImage renderFrame(const ReferenceCapture& capture, Palette palette, float ceiling);
QImage renderFrame(const ReferenceCapture& capture, Palette palette, float ceiling,
                   const std::optional<QByteArray>& tables);

// The largest peak among the series' captures; 1 without captures.
float seriesPeak(const ReferenceSeries& series);

// The ceiling of a level: level × peak in single precision, raised to
// 0.001 when it is not above that.
float planarCeiling(double level, float seriesPeak);

// The sum and number of the counts whose pixel centres lie inside or on the
// ellipse inscribed in `roi` (image pixels, origin top-left).
struct PlanarRoiCounts {
    double sum = 0;
    std::int64_t pixels = 0;
    double mean() const { return pixels > 0 ? sum / double(pixels) : 0; }
};
// None without counts, for an empty ROI or when no pixel centre lies
// inside it. Pixels outside the image are never read.
std::optional<PlanarRoiCounts> planarRoiCounts(const ReferenceCapture& capture, const QRectF& roi);

// "ROI · Sum 9.0 · Mean 1.00 counts", in the capture's unit; empty when
// planarRoiCounts gives none.
QString roiStatisticsText(const ReferenceCapture& capture, const QRectF& roi);

// The ROI a drag draws: both points (in the image layer's own coordinates)
// divided by the scale and clamped to the image, spanning the rectangle
// between them.
QRectF roiFromDrag(QPointF start, QPointF current, double scale, QSize image);

// "5 counts": peak × level without decimals, then the unit.
QString ceilingText(float seriesPeak, double level, const QString& unit);

// "Frame 11/60", followed by " · 10.00 s" when the capture's start time is
// known; `index` from 0.
QString frameText(const ReferenceCapture& capture, int index, int count);

// An image fitted into a pane, centred: its rectangle and scale. Empty
// with scale 0 when either has no area.
struct FittedImage {
    QRectF rect;
    double scale = 0;
};
FittedImage fitImage(QSizeF pane, QSize image);

// The pause between two cine frames at `fps` frames a second, below 1
// counted as 1; at least a millisecond.
std::chrono::milliseconds planarCineInterval(std::int64_t fps);

}  // namespace cardenor
