/*
 * Holds the launcher's pictures as vector drawings, chosen by name. The entry point sets up the
 * pen, an empty brush and the transform from the grid to the box, then calls one drawing function.
 * The drawings therefore use plain grid coordinates and the pen they are given. Those with solid
 * parts take the fill from the pen's colour, which keeps each picture in one ink.
 */
#include "launcher/views/LauncherTilePictures.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

namespace cardenor {

namespace {

// Each drawing is made on a 24-unit grid and scaled to fit the box.
void gear(QPainter& p)
{
    // Eight circles, 45 degrees apart, stand in for the teeth. Their centres lie 8.6 from the
    // middle with radius 1.9, so they reach from 6.7 to 10.5 and overlap the rim at 7.
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        const QPointF c(12 + 8.6 * std::cos(a), 12 + 8.6 * std::sin(a));
        teeth.addEllipse(c, 1.9, 1.9);
    }
    p.drawEllipse(QPointF(12, 12), 7, 7);
    p.drawEllipse(QPointF(12, 12), 2.8, 2.8);
    // The brush is set only after the two rings, which would otherwise be filled as well.
    p.setBrush(p.pen().color());
    p.drawPath(teeth);
}

// The path is left open at the top, where the arrows of import and export pass through.
void tray(QPainter& p)
{
    QPainterPath box;
    box.moveTo(3, 13);
    box.lineTo(3, 21);
    box.lineTo(21, 21);
    box.lineTo(21, 13);
    p.drawPath(box);
}

void importPicture(QPainter& p)
{
    tray(p);
    p.drawLine(QPointF(12, 3), QPointF(12, 16));
    p.drawPolyline(QPolygonF{QPointF(7.5, 11.5), QPointF(12, 16), QPointF(16.5, 11.5)});
}

void exportPicture(QPainter& p)
{
    tray(p);
    p.drawLine(QPointF(12, 16), QPointF(12, 3));
    p.drawPolyline(QPolygonF{QPointF(7.5, 7.5), QPointF(12, 3), QPointF(16.5, 7.5)});
}

void launch(QPainter& p)
{
    p.drawRoundedRect(QRectF(3, 4, 18, 16), 2.5, 2.5);
    QPainterPath play;
    play.moveTo(10, 8.5);
    play.lineTo(16, 12);
    play.lineTo(10, 15.5);
    play.closeSubpath();
    // Filling starts after the frame is drawn, so only the triangle is solid.
    p.setBrush(p.pen().color());
    p.drawPath(play);
}

void edit(QPainter& p)
{
    QPainterPath pencil;
    pencil.moveTo(5, 19);
    pencil.lineTo(6, 14.5);
    pencil.lineTo(16.5, 4);
    pencil.lineTo(20, 7.5);
    pencil.lineTo(9.5, 18);
    pencil.closeSubpath();
    p.drawPath(pencil);
    p.drawLine(QPointF(14, 6.5), QPointF(17.5, 10));
}

void trash(QPainter& p)
{
    p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
    p.drawPolyline(QPolygonF{QPointF(9, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(15, 6.5)});
    QPainterPath can;
    can.moveTo(6, 6.5);
    can.lineTo(7.2, 20.5);
    can.lineTo(16.8, 20.5);
    can.lineTo(18, 6.5);
    p.drawPath(can);
    p.drawLine(QPointF(10, 10), QPointF(10.3, 17));
    p.drawLine(QPointF(14, 10), QPointF(13.7, 17));
}

void filter(QPainter& p)
{
    QPainterPath funnel;
    funnel.moveTo(3.5, 4.5);
    funnel.lineTo(20.5, 4.5);
    funnel.lineTo(14, 12.5);
    funnel.lineTo(14, 19.5);
    funnel.lineTo(10, 21);
    funnel.lineTo(10, 12.5);
    funnel.closeSubpath();
    p.drawPath(funnel);
}

void report(QPainter& p)
{
    QPainterPath page;
    page.moveTo(5, 2.5);
    page.lineTo(14.5, 2.5);
    page.lineTo(19, 7);
    page.lineTo(19, 21.5);
    page.lineTo(5, 21.5);
    page.closeSubpath();
    p.drawPath(page);
    p.drawPolyline(QPolygonF{QPointF(14.5, 2.5), QPointF(14.5, 7), QPointF(19, 7)});
    for (double y : {11.0, 14.5, 18.0}) p.drawLine(QPointF(8, y), QPointF(16, y));
}

void help(QPainter& p)
{
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    QPainterPath hook;
    hook.moveTo(9, 9.5);
    hook.cubicTo(9, 5.5, 15.5, 5.5, 15.2, 9.6);
    hook.cubicTo(15, 12, 12, 12, 12, 14.5);
    p.drawPath(hook);
    // The hook has to be stroked before the brush is set, or its open curve would be filled too;
    // only the dot is solid.
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(12, 17.6), 1.1, 1.1);
}

}  // namespace

bool paintLauncherPicture(QPainter& painter, const QString& name, const QRectF& box, const QColor& ink)
{
    using Drawing = void (*)(QPainter&);
    Drawing drawing = nullptr;
    if (name == u"launcher-settings") drawing = gear;
    else if (name == u"launcher-import") drawing = importPicture;
    else if (name == u"launcher-export") drawing = exportPicture;
    else if (name == u"launcher-launch") drawing = launch;
    else if (name == u"launcher-edit") drawing = edit;
    else if (name == u"launcher-delete" || name == u"trash") drawing = trash;
    else if (name == u"launcher-filter") drawing = filter;
    else if (name == u"launcher-report") drawing = report;
    else if (name == u"launcher-help") drawing = help;
    // An unknown name returns before the painter is touched, so the caller can draw something
    // else.
    if (!drawing) return false;
    // The smaller side sets the scale, which keeps the proportions and centres the drawing. A box
    // 48 by 30 gives 30 / 24 = 1.25, so the picture is 30 wide and starts 24 - 12 * 1.25 = 9 from
    // the left.
    const double scale = std::min(box.width(), box.height()) / 24;
    // The drawings may change the brush, and the transform is altered here, so the caller's
    // painter state is saved and put back.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - 12 * scale, box.center().y() - 12 * scale);
    painter.scale(scale, scale);
    // The width is in grid units and grows with the picture: at scale 1.25 the stroke is 2 wide.
    QPen pen(ink, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    drawing(painter);
    painter.restore();
    return true;
}

}  // namespace cardenor
