/*
 * Paints the small controls and click-through layers at a pane's edges. The button and the badge
 * compare what they are given with what they hold, return at once if it is equal, and otherwise
 * store it, adjust their fixed size and ask for a repaint, so repeated refreshes cost little.
 * Painting reads only that stored state, while a layer leaves its drawing to a function set from
 * outside.
 */
#include "viewport/views/PaneControls.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "platform/TextShadow.h"
#include "platform/views/Glyphs.h"
#include "theme/WorkstationTheme.h"
#include "volume/DICOMCornerText.h"

namespace cardenor {

namespace {

void fillBacking(QPainter& painter, const QRectF& box, double radius, double opacity)
{
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, float(opacity)));
}

// A stroke inside the rounded rectangle of `box`.
void strokeInside(QPainter& painter, const QRectF& box, double radius, const QColor& colour, double width)
{
    // A pen straddles its path, so the path moves in by half the width. For a box 24 wide and a
    // width of 1 it runs from 0.5 to 23.5, and the stroke ends exactly at the edge. The radius
    // shrinks by the same half, keeping the outer curve at `radius`.
    const QRectF inner = box.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath shape;
    shape.addRoundedRect(inner, std::max(radius - width / 2, 0.0), std::max(radius - width / 2, 0.0));
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.strokePath(shape, pen);
}

void drawFocusRing(QPainter& painter, const QWidget& widget, double radius)
{
    // The ring lies between 1 and 2.5 pixels from the edge: 1 from the inset, 1.5 from the pen.
    if (!widget.hasFocus()) return;
    // Inside the button's own edge, which may be drawn where the ring would go.
    strokeInside(painter, QRectF(widget.rect()).adjusted(1, 1, -1, -1), std::max(radius - 1, 0.0),
                 QColor::fromRgbF(1, 1, 1, 0.9f), 1.5);
}

}  // namespace

// ---- PaneLayer --------------------------------------------------------------------

PaneLayer::PaneLayer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void PaneLayer::setPainter(Painter painter)
{
    painter_ = std::move(painter);
    update();
}

void PaneLayer::paintEvent(QPaintEvent*)
{
    // Calling an empty function would throw, so a layer without a painter draws nothing.
    if (!painter_) return;
    QPainter painter(this);
    painter_(painter, size());
}

// ---- PaneButton -------------------------------------------------------------------------

PaneButton::PaneButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

void PaneButton::setFace(const Face& face)
{
    if (face == face_) return;
    const bool resized = face.size != face_.size;
    face_ = face;
    // Emptied first, because painting prefers this image to a symbol or text; a leftover would
    // hide the new face.
    tinted_ = QImage();
    if (!face_.picture.isNull()) {
        tinted_ = face_.picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&tinted_);
        // Source-in replaces the picture's colours with the face's colour but keeps its alpha: a
        // half-transparent pixel filled with opaque white becomes half-transparent white.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted_.rect(), face_.colour);
    }
    if (resized) {
        setFixedSize(face_.size);
        updateGeometry();
    }
    update();
}

void PaneButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // Applies to everything drawn after it, so backing, content and border fade together.
    if (!isEnabled()) painter.setOpacity(0.45);
    fillBacking(painter, box, face_.radius, face_.backingOpacity);
    // One kind of content is drawn: a picture goes before a symbol, and a symbol before a text.
    if (!tinted_.isNull()) {
        // Keeps the proportions: a 32 by 16 picture fitted into 12 by 12 becomes 12 by 6, centred
        // in the button.
        QSizeF fitted = QSizeF(tinted_.size()).scaled(QSizeF(face_.pictureSize), Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, tinted_);
    } else if (!face_.symbol.isEmpty()) {
        const double side = face_.symbolSize;
        drawGlyph(painter, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), face_.symbol,
                  face_.colour);
    } else if (!face_.text.isEmpty()) {
        painter.setFont(face_.font);
        painter.setPen(face_.colour);
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, face_.text);
    }
    if (face_.border.isValid()) strokeInside(painter, box, face_.radius, face_.border, 1);
    drawFocusRing(painter, *this, face_.radius);
}

// ---- CornerBadgeView ------------------------------------------------------------------------

CornerBadgeView::CornerBadgeView(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
}

void CornerBadgeView::setBadge(const ViewportModel::CornerBadge& badge, const QFont& cornerFont)
{
    if (badge == badge_ && cornerFont == cornerFont_) return;
    badge_ = badge;
    cornerFont_ = cornerFont;
    using Kind = ViewportModel::CornerBadge::Kind;
    // The same widget serves all kinds in turn, so both settings below are written in either
    // direction; a badge that cannot be pressed leaves its clicks to the pane.
    const bool pressable = badge.kind == Kind::planeCycle || badge.kind == Kind::exportOrientation;
    setAttribute(Qt::WA_TransparentForMouseEvents, !pressable);
    setFocusPolicy(pressable ? Qt::TabFocus : Qt::NoFocus);
    setToolTip(badge.help);
    // Must follow the storing of badge and font, from which sizeHint measures.
    setFixedSize(sizeHint());
    updateGeometry();
    update();
}

QStringList CornerBadgeView::lines() const
{
    QStringList lines{badge_.text};
    if (!badge_.secondText.isEmpty()) lines << badge_.secondText;
    return lines;
}

// Used for both measuring and painting; different fonts there would make the text miss its box.
QFont CornerBadgeView::textFont() const
{
    using Kind = ViewportModel::CornerBadge::Kind;
    switch (badge_.kind) {
    case Kind::planeCycle: return workstationFont(12);
    case Kind::planeName: return workstationCaptionFont();
    default: return cornerFont_;
    }
}

// The space around the text: the plane-cycle button has a fixed frame.
QSize CornerBadgeView::padding() const
{
    using Kind = ViewportModel::CornerBadge::Kind;
    switch (badge_.kind) {
    case Kind::planeName: return {6, 3};
    case Kind::exportOrientation: return {4, 4};
    default: return {0, 0};
    }
}

QSize CornerBadgeView::sizeHint() const
{
    using Kind = ViewportModel::CornerBadge::Kind;
    // An empty size makes the widget vanish without being hidden.
    if (badge_.kind == Kind::none) return {0, 0};
    if (badge_.kind == Kind::planeCycle) return {26, 22};
    const QFontMetricsF metrics(textFont());
    double width = 0;
    for (const QString& line : lines()) width = std::max(width, metrics.horizontalAdvance(line));
    const QSize pad = padding();
    // Rounded up so that no text is cut off. A plane name 40.2 wide and 14.5 high becomes 41 + 12
    // = 53 by 15 + 6 = 21.
    return {int(std::ceil(width)) + 2 * pad.width(),
            int(std::ceil(metrics.height() * double(lines().size()))) + 2 * pad.height()};
}

void CornerBadgeView::paintEvent(QPaintEvent*)
{
    using Kind = ViewportModel::CornerBadge::Kind;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(textFont());
    const QRectF box(rect());
    switch (badge_.kind) {
    case Kind::none: return;
    case Kind::planeCycle:
        fillBacking(painter, box, 4, 0.72);
        painter.setPen(badge_.colour);
        painter.drawText(box, Qt::AlignCenter, badge_.text);
        // Takes the badge's red, green and blue but sets its own opacity, ignoring any alpha in
        // the badge's colour.
        strokeInside(painter, box, 4, QColor::fromRgbF(badge_.colour.redF(), badge_.colour.greenF(),
                                                       badge_.colour.blueF(), 0.65f), 1);
        break;
    case Kind::planeName:
        fillBacking(painter, box, 3, 0.65);
        painter.setPen(badge_.colour);
        painter.drawText(box, Qt::AlignCenter, badge_.text);
        break;
    case Kind::exportOrientation:
        fillBacking(painter, box, 3, 0.7);
        painter.setPen(badge_.colour);
        painter.drawText(box, Qt::AlignCenter, badge_.text);
        break;
    case Kind::planar: {
        // Inside the corner overlay: its colour and its shadow.
        const QString text = lines().join(u'\n');
        // Without the single-line flag, the line break in the text starts a second line, for which
        // sizeHint has reserved the height.
        drawWithDropShadow(painter, box, DICOMCornerText::textShadow, [&](QPainter& p) {
            p.setPen(DICOMCornerText::textColour);
            p.drawText(box, Qt::AlignRight | Qt::AlignTop, text);
        });
        break;
    }
    }
    // The radius follows the backing drawn above: 4 for the plane cycle, 3 for the others that
    // have one.
    drawFocusRing(painter, *this, badge_.kind == Kind::planeCycle ? 4 : 3);
}

}  // namespace cardenor
