/*
 * Turns the counts of planar captures into pixels, ROI sums, overlay texts and layout, without
 * keeping state. A series peak times a level gives a ceiling for renderFrame to scale by; a drag
 * becomes a rectangle in image pixels, which planarRoiCounts sums and roiStatisticsText puts into
 * words. Input that cannot be used gives an empty image, rectangle, text or optional rather than
 * an error.
 */
#include "planar/PlanarFrame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/NumberText.h"
#include "planar/ReferenceSeries.h"

namespace cardenor {

namespace {

QString fixed(double value, int decimals) { return QString::fromStdString(fixedText(value, decimals)); }

}  // namespace

QImage renderFrame(const ReferenceCapture& capture, Palette palette, float ceiling)
{
    return renderFrame(capture, palette, ceiling, paletteTableData());
}

QImage renderFrame(const ReferenceCapture& capture, Palette palette, float ceiling,
                   const std::optional<QByteArray>& tables)
{
    // The byte count must match exactly because the table is read below at an offset that is not
    // checked again.
    if (!capture.counts || !tables || tables->size() != paletteResourceByteCount) return {};
    const int width = capture.image.width();
    const int height = capture.image.height();
    // The product is taken in std::size_t so that it cannot overflow int. Surplus counts are
    // accepted and ignored.
    if (width <= 0 || height <= 0 || capture.counts->size() < std::size_t(width) * std::size_t(height)) return {};

    // The table as whole pixels in the image's byte order: red, green, blue,
    // then 255 in place of the table's fourth byte.
    std::array<std::uint32_t, 256> entries;
    const char* table = tables->constData() + tableIndex(palette) * paletteTableByteCount;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Format_RGBX8888 is defined by the order of bytes in memory, so they are copied into the
        // word rather than shifted, which holds on either endianness.
        std::uint8_t bytes[4];
        std::memcpy(bytes, table + i * 4, 4);
        bytes[3] = 255;
        std::memcpy(&entries[i], bytes, 4);
    }

    QImage image(width, height, QImage::Format_RGBX8888);
    if (image.isNull()) return {};
    const float* counts = capture.counts->data();
    std::array<std::uint8_t, 4096> indices;
    for (int y = 0; y < height; ++y) {
        const float* row = counts + std::size_t(y) * std::size_t(width);
        auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        // Indices a block at a time (this loop vectorises), then the look-up.
        for (int from = 0; from < width; from += int(indices.size())) {
            const int n = std::min(width - from, int(indices.size()));
            for (int x = 0; x < n; ++x) {
                // With a ceiling of 10, a count of 5 gives 127.5 and takes entry 127, while 12
                // gives 306 and is held at 255. Both limits must come before the cast, which is
                // undefined for values that do not fit a byte.
                float i = row[from + x] / ceiling * 255.0f;
                i = i > 0.0f ? i : 0.0f;  // also not a number
                i = i < 255.0f ? i : 255.0f;
                indices[std::size_t(x)] = std::uint8_t(i);
            }
            for (int x = 0; x < n; ++x) out[from + x] = entries[indices[std::size_t(x)]];
        }
    }
    return image;
}

float seriesPeak(const ReferenceSeries& series)
{
    if (series.frames.empty()) return 1;
    // Starts from a real peak, not from the fallback of 1, so a series whose peaks all lie below 1
    // keeps its own maximum.
    float peak = series.frames.front().peak;
    for (const ReferenceCapture& capture : series.frames) peak = std::max(peak, capture.peak);
    return peak;
}

float planarCeiling(double level, float seriesPeak)
{
    const float ceiling = float(level) * seriesPeak;
    // Keeps a divisor such as the one in renderFrame above zero. A NaN product fails the
    // comparison and also becomes 0.001.
    return ceiling > 0.001f ? ceiling : 0.001f;
}

std::optional<PlanarRoiCounts> planarRoiCounts(const ReferenceCapture& capture, const QRectF& roi)
{
    if (!capture.counts) return std::nullopt;
    // The negated comparison rejects NaN sizes along with zero and negative ones; the radii below
    // are divisors and must be positive.
    if (!(roi.width() > 0 && roi.height() > 0) || !std::isfinite(roi.x()) || !std::isfinite(roi.y()) ||
        !std::isfinite(roi.width()) || !std::isfinite(roi.height()))
        return std::nullopt;
    const int width = capture.image.width();
    const int height = capture.image.height();
    if (width <= 0 || height <= 0 || capture.counts->size() < std::size_t(width) * std::size_t(height))
        return std::nullopt;

    // The rows and columns the rectangle touches, never outside the image.
    const auto first = [](double low) { return int(std::clamp(std::trunc(low), 0.0, 1e9)); };
    const auto end = [](double high, int size) { return int(std::clamp(std::ceil(high), 0.0, double(size))); };
    // A rectangle from 1.2 to 4.2 covers columns 1 to 4, as the end is exclusive.
    const int x0 = first(roi.left()), x1 = end(roi.right(), width);
    const int y0 = first(roi.top()), y1 = end(roi.bottom(), height);

    const double midX = roi.center().x(), midY = roi.center().y();
    const double radiusX = roi.width() / 2, radiusY = roi.height() / 2;
    const float* counts = capture.counts->data();
    PlanarRoiCounts result;
    for (int y = y0; y < y1; ++y) {
        // Distances are measured from the pixel centre in units of the radius, so the ellipse's
        // edge lies at 1. In a 4 × 4 ROI at the origin the corner centres give 0.75² + 0.75² =
        // 1.125 and drop out, leaving 12 pixels.
        const double dy = (y + 0.5 - midY) / radiusY;
        const float* row = counts + std::size_t(y) * std::size_t(width);
        for (int x = x0; x < x1; ++x) {
            const double dx = (x + 0.5 - midX) / radiusX;
            if (dx * dx + dy * dy > 1) continue;
            result.sum += double(row[x]);
            ++result.pixels;
        }
    }
    if (result.pixels == 0) return std::nullopt;
    return result;
}

QString roiStatisticsText(const ReferenceCapture& capture, const QRectF& roi)
{
    const std::optional<PlanarRoiCounts> counts = planarRoiCounts(capture, roi);
    if (!counts) return {};
    return QStringLiteral("ROI · Sum %1 · Mean %2 %3")
        .arg(fixed(counts->sum, 1), fixed(counts->mean(), 2), capture.unit);
}

QRectF roiFromDrag(QPointF start, QPointF current, double scale, QSize image)
{
    // Also catches NaN, and the scale of 0 that fitImage gives when there is nothing to fit.
    if (!(scale > 0)) return {};
    const auto place = [&](QPointF point) {
        return QPointF(std::clamp(point.x() / scale, 0.0, double(std::max(image.width(), 0))),
                       std::clamp(point.y() / scale, 0.0, double(std::max(image.height(), 0))));
    };
    const QPointF a = place(start), b = place(current);
    // Taking the smaller corner and absolute differences gives a rectangle of non-negative size
    // whichever way the drag went.
    return {QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
            QSizeF(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()))};
}

QString ceilingText(float seriesPeak, double level, const QString& unit)
{
    return fixed(double(seriesPeak) * level, 0) + QLatin1Char(' ') + unit;
}

QString frameText(const ReferenceCapture& capture, int index, int count)
{
    QString text = QStringLiteral("Frame %1/%2").arg(index + 1).arg(count);
    if (capture.elapsedSeconds) text += QStringLiteral(" · ") + fixed(*capture.elapsedSeconds, 2) + QStringLiteral(" s");
    return text;
}

FittedImage fitImage(QSizeF pane, QSize image)
{
    if (pane.isEmpty() || image.isEmpty()) return {};
    // The smaller ratio lets the whole image fit: 100 × 100 in a pane of 400 × 300 takes scale 3
    // and sits at (50, 0), 300 wide and high.
    const double scale = std::min(pane.width() / image.width(), pane.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    return {QRectF(QPointF((pane.width() - size.width()) / 2, (pane.height() - size.height()) / 2), size), scale};
}

std::chrono::milliseconds planarCineInterval(std::int64_t fps)
{
    const double perSecond = double(std::max<std::int64_t>(fps, 1));
    // 30 frames a second give 33 ms. From 2001 upwards the rounding would give 0, hence the lower
    // limit.
    return std::chrono::milliseconds(std::max<std::int64_t>(1, std::llround(1000.0 / perSecond)));
}

}  // namespace cardenor
