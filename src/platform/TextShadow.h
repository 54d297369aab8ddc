#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <vector>

class QImage;
class QPainter;

namespace cardenor {

// A drop shadow as the design's drawing layer casts it under text and
// shapes: their coverage blurred by `radius`, filled with `colour` and
// moved by `offset` (points, y down). As there, a blur radius is twice the
// standard deviation of its Gaussian.
struct DropShadow {
    QColor colour = Qt::black;
    double radius = 0;
    QPointF offset;
};

// The normalised Gaussian weights of a blur of `radius` points at
// `pixelRatio` device pixels per point, centre in the middle, reaching
// three standard deviations each way; a single 1 when there is no blur.
std::vector<float> dropShadowKernel(double radius, double pixelRatio);

// The shadow of what `draw` paints inside `area` (the painter's
// coordinates), as an image of `pixelRatio` device pixels per point whose
// top-left corner is `area`'s, grown by the blur's reach on every side.
// `draw` gets a painter set up like `painter` (font, hints, transform
// relative to `area`); only the coverage of what it paints is used.
QImage dropShadowImage(const QPainter& painter, const QRectF& area, const DropShadow& shadow, double pixelRatio,
                       const std::function<void(QPainter&)>& draw);
// How far the shadow image of `shadow` reaches beyond its area, in points.
double dropShadowReach(const DropShadow& shadow);

// Paints the shadow of `draw` (see above), then `draw` itself.
void drawWithDropShadow(QPainter& painter, const QRectF& area, const DropShadow& shadow,
                        const std::function<void(QPainter&)>& draw);

}  // namespace cardenor
