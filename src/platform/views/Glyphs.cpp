#include "platform/views/Glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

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

struct Entry {
    const char* name;
    Shape shape;
    Style style;
};

constexpr std::array<Entry, 14> symbols{{
    {"chevron.down", chevronDown, Style::stroke},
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
    {"textformat", textformat, Style::stroke},
}};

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
