#include "commands/views/ShapeToolIcon.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/views/Accessible.h"

namespace cardenor {

ShapeToolIcon::ShapeToolIcon(DrawTool tool, QWidget* parent) : QWidget(parent), tool_(tool)
{
    setFixedSize(23, 19);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    accessible::setHidden(*this, true);
}

void ShapeToolIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    switch (tool_) {
    case DrawTool::angle:
        path.moveTo(4, 4);
        path.lineTo(6, 15);
        path.lineTo(19, 15);
        break;
    case DrawTool::circleAngle:
        path.addEllipse(QRectF(3, 4, 10, 10));
        path.moveTo(13, 15);
        path.lineTo(20, 4);
        break;
    case DrawTool::perpendicular:
        path.moveTo(3, 15);
        path.lineTo(20, 4);
        path.moveTo(8, 5);
        path.lineTo(14, 14);
        break;
    case DrawTool::openPolygon:
        path.moveTo(3, 14);
        path.lineTo(8, 4);
        path.lineTo(14, 12);
        path.lineTo(20, 5);
        break;
    case DrawTool::closedPolygon:
        path.moveTo(4, 14);
        path.lineTo(7, 4);
        path.lineTo(17, 3);
        path.lineTo(20, 12);
        path.closeSubpath();
        break;
    case DrawTool::roi: path.addEllipse(QRectF(4, 2, 15, 15)); break;
    case DrawTool::square: path.addRect(QRectF(4, 2, 15, 15)); break;
    case DrawTool::freehand:
        path.moveTo(4, 10);
        path.cubicTo(4, 0, 19, 2, 19, 9);
        path.cubicTo(19, 17, 8, 18, 4, 10);
        break;
    default:
        path.moveTo(3, 15);
        path.lineTo(20, 4);
        break;
    }
    painter.drawPath(path);
}

}  // namespace cardenor
