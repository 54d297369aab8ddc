#include "platform/views/Glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

#include "platform/views/Accessible.h"

namespace cardenor {
namespace {

// Each symbol is a path in a unit square, stroked with round ends.
using Shape = QPainterPath (*)();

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

struct Entry {
    const char* name;
    Shape shape;
};

constexpr std::array<Entry, 2> symbols{{
    {"chevron.down", chevronDown},
    {"checkmark", checkmark},
}};

Shape shapeOf(const QString& name)
{
    for (const Entry& entry : symbols)
        if (name == QLatin1String(entry.name)) return entry.shape;
    return nullptr;
}

}  // namespace

bool hasGlyph(const QString& name) { return shapeOf(name) != nullptr; }

void drawGlyph(QPainter& painter, const QRectF& box, const QString& name, const QColor& colour)
{
    const Shape shape = shapeOf(name);
    if (!shape || box.isEmpty()) return;
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side, side);
    QPen pen(colour);
    pen.setWidthF(std::max(1.3 / side, 0.12));  // at least 1.3 px, thicker in large boxes
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape());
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
