/*
 * Draws a blurred shadow beneath whatever a callback paints. The callback first paints into a
 * transparent image, whose alpha plane is blurred along rows and then columns and refilled with
 * the shadow colour. That image is placed under the area, and the callback then runs a second time
 * on the real painter, so it must paint the same thing both times.
 */
#include "platform/TextShadow.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace cardenor {

std::vector<float> dropShadowKernel(double radius, double pixelRatio)
{
    // Half the radius in device pixels: radius 4 at ratio 2 gives sigma 4, a reach of 12 and 25
    // weights.
    const double sigma = radius / 2 * pixelRatio;
    // The negated comparison also sends a NaN radius to the single weight.
    if (!(sigma > 0.05)) return {1.0f};
    const int reach = int(std::ceil(3 * sigma));
    std::vector<float> weights(std::size_t(2 * reach + 1));
    double total = 0;
    for (int i = -reach; i <= reach; ++i) {
        const double w = std::exp(-double(i * i) / (2 * sigma * sigma));
        weights[std::size_t(i + reach)] = float(w);
        total += w;
    }
    // Weights that sum to 1 keep the inside of a large opaque shape fully opaque.
    for (float& w : weights) w = float(w / total);
    return weights;
}

// Three standard deviations are 1.5 radii, plus one point of margin. Radius 4 gives 7 points,
// which at ratio 2 is 14 pixels for a kernel reaching 12.
double dropShadowReach(const DropShadow& shadow) { return std::ceil(1.5 * std::max(shadow.radius, 0.0)) + 1; }

namespace {

// One pass of the separable blur over the alpha plane, along rows
// (`step` 1) or columns (`step` = width).
void blurAlpha(std::vector<float>& plane, int width, int height, bool alongRows, const std::vector<float>& kernel)
{
    const int reach = int(kernel.size() / 2);
    if (reach == 0) return;
    const int lines = alongRows ? height : width;
    const int length = alongRows ? width : height;
    const std::ptrdiff_t step = alongRows ? 1 : width;
    // The results go back into the plane, so each line is copied first; otherwise later sums would
    // read pixels already blurred.
    std::vector<float> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        float* start = plane.data() + (alongRows ? std::ptrdiff_t(l) * width : l);
        for (int i = 0; i < length; ++i) line[std::size_t(i)] = start[i * step];
        for (int i = 0; i < length; ++i) {
            float sum = 0;
            // Pixels beyond the ends count as transparent: the kernel is cut there and not
            // normalised again.
            const int from = std::max(-reach, -i), to = std::min(reach, length - 1 - i);
            for (int k = from; k <= to; ++k) sum += kernel[std::size_t(k + reach)] * line[std::size_t(i + k)];
            start[i * step] = sum;
        }
    }
}

}  // namespace

QImage dropShadowImage(const QPainter& painter, const QRectF& area, const DropShadow& shadow, double pixelRatio,
                       const std::function<void(QPainter&)>& draw)
{
    const double reach = dropShadowReach(shadow);
    const QRectF grown = area.adjusted(-reach, -reach, reach, reach);
    const int width = std::max(1, int(std::ceil(grown.width() * pixelRatio)));
    const int height = std::max(1, int(std::ceil(grown.height() * pixelRatio)));
    QImage coverage(width, height, QImage::Format_ARGB32_Premultiplied);
    coverage.setDevicePixelRatio(pixelRatio);
    // A new QImage holds uninitialised pixels, which would show up as coverage.
    coverage.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the pixels are read.
        QPainter mask(&coverage);
        mask.setRenderHints(painter.renderHints());
        mask.setFont(painter.font());
        mask.setPen(painter.pen());
        // Moves the grown corner to the image's origin: an area at (10, 20) with reach 7 starts at
        // (7, 7) in the image.
        mask.translate(-grown.topLeft());
        draw(mask);
    }

    std::vector<float> alpha(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
        for (int x = 0; x < width; ++x) alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] = float(qAlpha(row[x]));
    }
    const std::vector<float> kernel = dropShadowKernel(shadow.radius, pixelRatio);
    blurAlpha(alpha, width, height, true, kernel);
    blurAlpha(alpha, width, height, false, kernel);

    const double opacity = shadow.colour.alphaF();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(coverage.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The colour's own opacity scales the blurred coverage: 200 at half opacity becomes
            // 100.
            const int a = std::clamp(int(std::lround(alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] * opacity)),
                                     0, 255);
            row[x] = qPremultiply(qRgba(shadow.colour.red(), shadow.colour.green(), shadow.colour.blue(), a));
        }
    }
    return coverage;
}

void drawWithDropShadow(QPainter& painter, const QRectF& area, const DropShadow& shadow,
                        const std::function<void(QPainter&)>& draw)
{
    const QPaintDevice* device = painter.device();
    // Includes the painter's vertical scale, so a shadow under enlarged text is rendered at that
    // size; scales below 1 count as 1.
    const double ratio = (device ? device->devicePixelRatioF() : 1.0) * std::max(1.0, painter.transform().m22());
    const double reach = dropShadowReach(shadow);
    const QImage image = dropShadowImage(painter, area, shadow, ratio, draw);
    painter.drawImage(area.topLeft() - QPointF(reach, reach) + shadow.offset, image);
    draw(painter);
}

}  // namespace cardenor
