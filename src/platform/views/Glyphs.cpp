#include "platform/views/Glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <array>
#include <utility>

#include "platform/views/Accessible.h"

namespace cardenor {
namespace {

// Each symbol is a path in a unit square, stroked with round ends, filled,
// or stroked with dashes.
using Shape = QPainterPath (*)();
enum class Style { stroke, fill, dashed };

QPainterPath chevronDown()
{
    QPainterPath path;
    path.moveTo(0.2, 0.36);
    path.lineTo(0.5, 0.66);
    path.lineTo(0.8, 0.36);
    return path;
}

QPainterPath checkmark()
{
    QPainterPath path;
    path.moveTo(0.16, 0.54);
    path.lineTo(0.4, 0.78);
    path.lineTo(0.86, 0.24);
    return path;
}

QPainterPath xmark()
{
    QPainterPath path;
    path.moveTo(0.24, 0.24);
    path.lineTo(0.76, 0.76);
    path.moveTo(0.76, 0.24);
    path.lineTo(0.24, 0.76);
    return path;
}

QPainterPath playFill()
{
    QPainterPath path;
    path.moveTo(0.28, 0.18);
    path.lineTo(0.82, 0.5);
    path.lineTo(0.28, 0.82);
    path.closeSubpath();
    return path;
}

QPainterPath pauseFill()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0.24, 0.2, 0.17, 0.6), 0.04, 0.04);
    path.addRoundedRect(QRectF(0.59, 0.2, 0.17, 0.6), 0.04, 0.04);
    return path;
}

// A wire cube seen from above and the side: front square, back square and
// the four edges between them.
QPainterPath cubeTransparent()
{
    QPainterPath path;
    path.addRect(QRectF(0.14, 0.32, 0.52, 0.52));
    path.addRect(QRectF(0.34, 0.14, 0.52, 0.52));
    for (const QPointF& corner : {QPointF(0.14, 0.32), QPointF(0.66, 0.32), QPointF(0.14, 0.84), QPointF(0.66, 0.84)}) {
        path.moveTo(corner);
        path.lineTo(corner + QPointF(0.2, -0.18));
    }
    return path;
}

QPainterPath squareDashed()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0.16, 0.16, 0.68, 0.68), 0.08, 0.08);
    return path;
}

QPainterPath chevronLeft()
{
    QPainterPath path;
    path.moveTo(0.64, 0.2);
    path.lineTo(0.34, 0.5);
    path.lineTo(0.64, 0.8);
    return path;
}

// Two arrows on top of each other, the upper pointing left, the lower right.
QPainterPath arrowLeftArrowRight()
{
    QPainterPath path;
    path.moveTo(0.8, 0.34);
    path.lineTo(0.2, 0.34);
    path.moveTo(0.34, 0.2);
    path.lineTo(0.2, 0.34);
    path.lineTo(0.34, 0.48);
    path.moveTo(0.2, 0.66);
    path.lineTo(0.8, 0.66);
    path.moveTo(0.66, 0.52);
    path.lineTo(0.8, 0.66);
    path.lineTo(0.66, 0.8);
    return path;
}

// Three flat squares stacked in depth, the top one whole.
QPainterPath squareStack3dUp()
{
    QPainterPath path;
    path.moveTo(0.5, 0.14);
    path.lineTo(0.86, 0.32);
    path.lineTo(0.5, 0.5);
    path.lineTo(0.14, 0.32);
    path.closeSubpath();
    path.moveTo(0.14, 0.5);
    path.lineTo(0.5, 0.68);
    path.lineTo(0.86, 0.5);
    path.moveTo(0.14, 0.68);
    path.lineTo(0.5, 0.86);
    path.lineTo(0.86, 0.68);
    return path;
}

QPainterPath chevronRight()
{
    QPainterPath path;
    path.moveTo(0.36, 0.2);
    path.lineTo(0.66, 0.5);
    path.lineTo(0.36, 0.8);
    return path;
}

QPainterPath circleFill()
{
    QPainterPath path;
    path.addEllipse(QRectF(0.1, 0.1, 0.8, 0.8));
    return path;
}

// A page with a folded corner and three lines of text.
QPainterPath docText()
{
    QPainterPath path;
    path.moveTo(0.22, 0.1);
    path.lineTo(0.58, 0.1);
    path.lineTo(0.78, 0.3);
    path.lineTo(0.78, 0.9);
    path.lineTo(0.22, 0.9);
    path.closeSubpath();
    path.moveTo(0.58, 0.1);
    path.lineTo(0.58, 0.3);
    path.lineTo(0.78, 0.3);
    for (const double y : {0.46, 0.6, 0.74}) {
        path.moveTo(0.34, y);
        path.lineTo(0.66, y);
    }
    return path;
}

// A house: roof, walls and a door.
QPainterPath house()
{
    QPainterPath path;
    path.moveTo(0.12, 0.5);
    path.lineTo(0.5, 0.16);
    path.lineTo(0.88, 0.5);
    path.moveTo(0.24, 0.4);
    path.lineTo(0.24, 0.84);
    path.lineTo(0.76, 0.84);
    path.lineTo(0.76, 0.4);
    path.moveTo(0.42, 0.84);
    path.lineTo(0.42, 0.62);
    path.lineTo(0.58, 0.62);
    path.lineTo(0.58, 0.84);
    return path;
}

// A picture frame with a sun and a mountain.
QPainterPath photo()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0.1, 0.2, 0.8, 0.6), 0.08, 0.08);
    path.addEllipse(QPointF(0.34, 0.38), 0.07, 0.07);
    path.moveTo(0.14, 0.74);
    path.lineTo(0.42, 0.48);
    path.lineTo(0.6, 0.64);
    path.lineTo(0.7, 0.56);
    path.lineTo(0.86, 0.72);
    return path;
}

// A large and a small capital T side by side: text in a view.
QPainterPath textformat()
{
    QPainterPath path;
    path.moveTo(0.08, 0.26);
    path.lineTo(0.56, 0.26);
    path.moveTo(0.32, 0.26);
    path.lineTo(0.32, 0.8);
    path.moveTo(0.58, 0.48);
    path.lineTo(0.92, 0.48);
    path.moveTo(0.75, 0.48);
    path.lineTo(0.75, 0.8);
    return path;
}

// An open tray: a box whose front dips where things are put in.
QPainterPath tray()
{
    QPainterPath path;
    path.moveTo(0.1, 0.52);
    path.lineTo(0.24, 0.22);
    path.lineTo(0.76, 0.22);
    path.lineTo(0.9, 0.52);
    path.lineTo(0.9, 0.8);
    path.lineTo(0.1, 0.8);
    path.closeSubpath();
    path.moveTo(0.1, 0.52);
    path.lineTo(0.34, 0.52);
    path.lineTo(0.4, 0.62);
    path.lineTo(0.6, 0.62);
    path.lineTo(0.66, 0.52);
    path.lineTo(0.9, 0.52);
    return path;
}

// The segmentation modes.
QPainterPath scope()
{
    QPainterPath path;
    path.addEllipse(QPointF(0.5, 0.5), 0.3, 0.3);
    path.addEllipse(QPointF(0.5, 0.5), 0.06, 0.06);
    for (const auto& [a, b] : {std::pair{QPointF(0.5, 0.08), QPointF(0.5, 0.3)}, {QPointF(0.5, 0.7), QPointF(0.5, 0.92)},
                               {QPointF(0.08, 0.5), QPointF(0.3, 0.5)}, {QPointF(0.7, 0.5), QPointF(0.92, 0.5)}}) {
        path.moveTo(a);
        path.lineTo(b);
    }
    return path;
}

QPainterPath circleDotted()
{
    QPainterPath path;
    path.addEllipse(QPointF(0.5, 0.5), 0.36, 0.36);
    return path;
}

QPainterPath oval()
{
    QPainterPath path;
    path.addEllipse(QPointF(0.5, 0.5), 0.4, 0.26);
    return path;
}

QPainterPath lungs()
{
    QPainterPath path;
    path.moveTo(0.5, 0.14);
    path.lineTo(0.5, 0.46);
    path.moveTo(0.44, 0.36);
    path.cubicTo(0.3, 0.2, 0.14, 0.44, 0.14, 0.72);
    path.cubicTo(0.14, 0.86, 0.34, 0.86, 0.44, 0.78);
    path.closeSubpath();
    path.moveTo(0.56, 0.36);
    path.cubicTo(0.7, 0.2, 0.86, 0.44, 0.86, 0.72);
    path.cubicTo(0.86, 0.86, 0.66, 0.86, 0.56, 0.78);
    path.closeSubpath();
    return path;
}

QPainterPath pencilAndOutline()
{
    QPainterPath path;
    path.moveTo(0.3, 0.62);
    path.lineTo(0.72, 0.2);
    path.lineTo(0.82, 0.3);
    path.lineTo(0.4, 0.72);
    path.lineTo(0.26, 0.76);
    path.closeSubpath();
    path.moveTo(0.12, 0.88);
    path.cubicTo(0.4, 0.8, 0.6, 0.92, 0.88, 0.84);
    return path;
}

// The launcher's symbols and toolbar pictures ("launcher-" + the tile's
// title in lower case), drawn on a 24-unit grid.
QPainterPath onGrid(const QPainterPath& path) { return QTransform::fromScale(1.0 / 24, 1.0 / 24).map(path); }

QPainterPath magnifyingGlass()
{
    QPainterPath path;
    path.addEllipse(QPointF(10, 10), 6.5, 6.5);
    path.moveTo(14.8, 14.8);
    path.lineTo(20.5, 20.5);
    return onGrid(path);
}

QPainterPath trash()
{
    QPainterPath path;
    path.moveTo(4, 6.5);
    path.lineTo(20, 6.5);
    path.moveTo(9, 6.5);
    path.lineTo(9.5, 3.5);
    path.lineTo(14.5, 3.5);
    path.lineTo(15, 6.5);
    path.moveTo(6, 6.5);
    path.lineTo(7.2, 20.5);
    path.lineTo(16.8, 20.5);
    path.lineTo(18, 6.5);
    path.moveTo(10, 10);
    path.lineTo(10.3, 17);
    path.moveTo(14, 10);
    path.lineTo(13.7, 17);
    return onGrid(path);
}

QPainterPath gear()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 6.5, 6.5);
    path.addEllipse(QPointF(12, 12), 2.5, 2.5);
    for (int i = 0; i < 8; ++i) {
        const QPointF d(std::cos(i * M_PI / 4), std::sin(i * M_PI / 4));
        path.moveTo(QPointF(12, 12) + 6.5 * d);
        path.lineTo(QPointF(12, 12) + 9.5 * d);
    }
    return onGrid(path);
}

QPainterPath trayArrow(bool down)
{
    QPainterPath path;
    path.moveTo(3, 13);
    path.lineTo(3, 21);
    path.lineTo(21, 21);
    path.lineTo(21, 13);
    path.moveTo(12, 3);
    path.lineTo(12, 16);
    const double tip = down ? 16 : 3, back = down ? 11.5 : 7.5;
    path.moveTo(7.5, back);
    path.lineTo(12, tip);
    path.lineTo(16.5, back);
    return onGrid(path);
}
QPainterPath trayArrowDown() { return trayArrow(true); }
QPainterPath trayArrowUp() { return trayArrow(false); }

QPainterPath playRectangle()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 4, 18, 16), 2.5, 2.5);
    path.moveTo(10, 8.5);
    path.lineTo(16, 12);
    path.lineTo(10, 15.5);
    path.closeSubpath();
    return onGrid(path);
}

QPainterPath pencil()
{
    QPainterPath path;
    path.moveTo(5, 19);
    path.lineTo(6, 14.5);
    path.lineTo(16.5, 4);
    path.lineTo(20, 7.5);
    path.lineTo(9.5, 18);
    path.closeSubpath();
    path.moveTo(14, 6.5);
    path.lineTo(17.5, 10);
    return onGrid(path);
}

QPainterPath funnel()
{
    QPainterPath path;
    path.moveTo(3.5, 4.5);
    path.lineTo(20.5, 4.5);
    path.lineTo(14, 12.5);
    path.lineTo(14, 19.5);
    path.lineTo(10, 21);
    path.lineTo(10, 12.5);
    path.closeSubpath();
    return onGrid(path);
}

QPainterPath questionCircle()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 9.5, 9.5);
    path.moveTo(9, 9.5);
    path.cubicTo(9, 5.5, 15.5, 5.5, 15.2, 9.6);
    path.cubicTo(15, 12, 12, 12, 12, 14.5);
    path.addEllipse(QPointF(12, 17.8), 0.3, 0.3);
    return onGrid(path);
}

// The command key's looped square: a square whose sides run on into four
// corner loops; the menus' fallback symbol.
QPainterPath command()
{
    QPainterPath path;
    for (const double x : {9.0, 15.0}) {
        path.moveTo(x, 6.5);
        path.lineTo(x, 17.5);
    }
    for (const double y : {9.0, 15.0}) {
        path.moveTo(6.5, y);
        path.lineTo(17.5, y);
    }
    for (const double cx : {6.5, 17.5})
        for (const double cy : {6.5, 17.5}) path.addEllipse(QPointF(cx, cy), 2.5, 2.5);
    return onGrid(path);
}

struct Entry {
    const char* name;
    Shape shape;
    Style style;
};

// Sized by its entries, so that adding a glyph touches one line.
constexpr Entry symbols[] = {
    {"chevron.down", chevronDown, Style::stroke},
    {"chevron.left", chevronLeft, Style::stroke},
    {"arrow.left.arrow.right", arrowLeftArrowRight, Style::stroke},
    {"square.stack.3d.up", squareStack3dUp, Style::stroke},
    {"chevron.right", chevronRight, Style::stroke},
    {"circle.fill", circleFill, Style::fill},
    {"doc.text", docText, Style::stroke},
    {"checkmark", checkmark, Style::stroke},
    {"xmark", xmark, Style::stroke},
    {"play.fill", playFill, Style::fill},
    {"pause.fill", pauseFill, Style::fill},
    {"cube.transparent", cubeTransparent, Style::stroke},
    {"square.dashed", squareDashed, Style::dashed},
    {"house", house, Style::stroke},
    {"photo", photo, Style::stroke},
    {"tray", tray, Style::stroke},
    {"scope", scope, Style::stroke},
    {"circle.dotted", circleDotted, Style::dashed},
    {"oval", oval, Style::stroke},
    {"lungs", lungs, Style::stroke},
    {"pencil.and.outline", pencilAndOutline, Style::stroke},
    {"magnifyingglass", magnifyingGlass, Style::stroke},
    {"trash", trash, Style::stroke},
    {"command", command, Style::stroke},
    {"launcher-settings", gear, Style::stroke},
    {"launcher-import", trayArrowDown, Style::stroke},
    {"launcher-export", trayArrowUp, Style::stroke},
    {"launcher-launch", playRectangle, Style::stroke},
    {"launcher-edit", pencil, Style::stroke},
    {"launcher-delete", trash, Style::stroke},
    {"launcher-filter", funnel, Style::stroke},
    {"launcher-report", docText, Style::stroke},
    {"launcher-help", questionCircle, Style::stroke},
    {"textformat", textformat, Style::stroke},
};

const Entry* entryOf(const QString& name)
{
    for (const Entry& entry : symbols)
        if (name == QLatin1String(entry.name)) return &entry;
    return nullptr;
}

}  // namespace

bool hasGlyph(const QString& name) { return entryOf(name) != nullptr; }

void drawGlyph(QPainter& painter, const QRectF& box, const QString& name, const QColor& colour)
{
    const Entry* entry = entryOf(name);
    if (!entry || box.isEmpty()) return;
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side, side);
    QPen pen(colour);
    pen.setWidthF(std::max(1.3 / side, 0.12));  // at least 1.3 px, thicker in large boxes
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    if (entry->style == Style::fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
    } else {
        if (entry->style == Style::dashed) pen.setDashPattern({1.6, 2.0});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(entry->shape());
    painter.restore();
}

GlyphView::GlyphView(const QString& symbolName, QSize size, QWidget* parent)
    : QWidget(parent), symbolName_(symbolName)
{
    setFixedSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    accessible::setHidden(*this, true);
}

void GlyphView::setSymbolName(const QString& name)
{
    if (name == symbolName_) return;
    symbolName_ = name;
    update();
}

void GlyphView::setColour(std::optional<QColor> colour)
{
    colour_ = colour;
    update();
}

void GlyphView::setOpacity(double opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void GlyphView::paintEvent(QPaintEvent*)
{
    if (opacity_ <= 0) return;
    QPainter painter(this);
    painter.setOpacity(opacity_);
    drawGlyph(painter, QRectF(rect()), symbolName_, colour_ ? *colour_ : palette().color(QPalette::WindowText));
}

}  // namespace cardenor
