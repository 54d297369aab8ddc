/*
 * Draws a tool's icon from two tables, path() for the outline and handles() for the dots, both in
 * grid units. draw() scales the grid to the requested size and fills the dots after stroking the
 * outline, so they lie on top. paintEvent() uses it for the live widget and renderImage() for a
 * still picture. Apart from the shared polygon, corner points are written out in both tables, so
 * moving one means changing both.
 */
#include "commands/views/ShapeToolIcon.h"

#include <QPainter>

#include <cmath>

#include "platform/views/Accessible.h"
#include "theme/Theme.h"

namespace cardenor {

namespace {

// The open polyline the two polygon tools share.
constexpr QPointF polygon[] = {{3, 16}, {9, 3}, {21, 11}, {17, 17}};

}  // namespace

ShapeToolIcon::ShapeToolIcon(DrawTool tool, QWidget* parent) : QWidget(parent), tool_(tool)
{
    setFixedSize(23, 19);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    accessible::setHidden(*this, true);
}

QPainterPath ShapeToolIcon::path(DrawTool tool)
{
    QPainterPath path;
    // Each call begins its own subpath, so a tool can add separate strokes, as the perpendicular
    // does. The list needs at least one point, because the first is read unchecked.
    auto polyline = [&path](std::initializer_list<QPointF> points) {
        path.moveTo(*points.begin());
        for (auto point = points.begin() + 1; point != points.end(); ++point) path.lineTo(*point);
    };
    switch (tool) {
    case DrawTool::measure: polyline({{3, 16}, {21, 4}}); break;
    case DrawTool::angle: polyline({{5, 3}, {3, 16}, {21, 11}}); break;
    case DrawTool::circleAngle:
        // The box is centred on (4 + 16 / 2, 2 + 16 / 2) = (12, 10), the vertex of the angle drawn
        // next.
        path.addEllipse(QRectF(4, 2, 16, 16));
        polyline({{9, 3}, {12, 10}, {21, 11}});
        break;
    case DrawTool::perpendicular:
        polyline({{2, 10}, {22, 10}});
        polyline({{11, 3}, {11, 17}});
        break;
    case DrawTool::openPolygon:
    case DrawTool::closedPolygon:
        path.moveTo(polygon[0]);
        for (std::size_t i = 1; i < std::size(polygon); ++i) path.lineTo(polygon[i]);
        // Closing adds the edge from (17, 17) back to (3, 16), the one difference between the two
        // polygon tools.
        if (tool == DrawTool::closedPolygon) path.closeSubpath();
        break;
    case DrawTool::voi:  // a sphere with two meridians
        path.addEllipse(QRectF(4, 2, 16, 16));
        path.addEllipse(QRectF(8.5, 2, 7, 16));
        path.addEllipse(QRectF(4, 7.5, 16, 5));
        break;
    case DrawTool::roi: path.addEllipse(QRectF(4, 2, 16, 16)); break;
    case DrawTool::square: path.addRect(QRectF(4, 2, 16, 16)); break;
    case DrawTool::freehand:
        path.moveTo(3, 16);
        path.quadTo(3, 5, 9, 3);
        path.quadTo(18, -1, 21, 11);
        path.quadTo(20, 19, 3, 16);
        break;
    default: break;
    }
    return path;
}

std::vector<QPointF> ShapeToolIcon::handles(DrawTool tool)
{
    switch (tool) {
    case DrawTool::measure: return {{3, 16}, {21, 4}};
    case DrawTool::angle: return {{5, 3}, {3, 16}, {21, 11}};
    case DrawTool::circleAngle: return {{9, 3}, {12, 10}, {21, 11}};
    case DrawTool::perpendicular: return {{2, 10}, {22, 10}, {11, 3}, {11, 17}};
    case DrawTool::openPolygon:
    case DrawTool::closedPolygon: return {std::begin(polygon), std::end(polygon)};
    // The rightmost point of the circle: x is 4 + 16, y is 2 + 8.
    case DrawTool::roi: return {{20, 10}};
    case DrawTool::square: return {{4, 2}, {20, 18}};
    // The curve ends where it starts, so one handle is enough.
    case DrawTool::freehand: return {{3, 16}};
    default: return {};
    }
}

void ShapeToolIcon::draw(QPainter& painter, const QSizeF& size, DrawTool tool, const QColor& accent, const QColor& ink)
{
    const QPainterPath outline = path(tool);
    if (outline.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A 23 by 19 widget gives factors of about 0.96 and 0.95. The pen width and the dots are
    // scaled along with the outline.
    painter.scale(size.width() / 24, size.height() / 20);
    QColor stroke = ink;
    stroke.setAlphaF(0.88);
    QPen pen(stroke, 1.25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(outline, pen);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    for (const QPointF& p : handles(tool)) painter.drawEllipse(QRectF(p.x() - 1.25, p.y() - 1.25, 2.5, 2.5));
    painter.restore();
}

QImage ShapeToolIcon::renderImage(DrawTool tool, const QSizeF& size, qreal devicePixelRatio, const QColor& accent)
{
    // Rounding up keeps a fractional last pixel: 23 points at a ratio of 1.5 are 34.5, so the
    // image is 35 pixels wide.
    QImage image(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio)),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that painting is in points and draw() can take the size
    // unscaled.
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds undefined pixels, so it has to be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, size, tool, accent);
    return image;
}

void ShapeToolIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool light = palette().color(QPalette::Window).lightnessF() >= 0.5;
    draw(painter, QSizeF(size()), tool_, workstationAccent(), light ? palette().color(QPalette::WindowText) : Qt::white);
}

}  // namespace cardenor
