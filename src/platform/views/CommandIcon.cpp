/*
 * Paints command pictures as small fixed-size widgets whose colours follow the palette and the
 * accent. A change of selection or hover sets a flag and asks for a repaint, and the paint code
 * works out the colours from scratch. The tile takes the pointer to track hover, while the bare
 * picture and the privacy glyph let it through and are hidden from assistive technology. One grey,
 * picked by the window colour's lightness, serves both kinds of unselected picture.
 */
#include "platform/views/CommandIcon.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/views/Accessible.h"
#include "platform/views/ChosenState.h"
#include "platform/CommandPictures.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

bool darkAppearance(const QWidget& widget) { return widget.palette().color(QPalette::Window).lightnessF() < 0.5; }

QColor sidebarIconColour(bool selected, bool dark, const QColor& accent)
{
    if (selected) return accent;
    // Near white on a dark ground, near black on a light one; the accent plays no part unless
    // selected.
    const float level = dark ? 0.93f : 0.18f;
    return QColor::fromRgbF(level, level, level);
}

// ---- CommandIcon -------------------------------------------------------------

CommandIcon::CommandIcon(const QString& asset, bool selected, QWidget* parent)
    : QWidget(parent), asset_(asset), selected_(selected)
{
    setFixedSize(tileSize);
    setAttribute(Qt::WA_Hover);
}

void CommandIcon::setSelected(bool selected)
{
    // An unchanged state costs no repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void CommandIcon::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void CommandIcon::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void CommandIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect());
    // A selected tile is filled with the chosen colours, its picture in
    // their text colour, so it stands out in either appearance.
    const ChosenColours chosen = chosenColours(currentAccentColor(), palette().color(QPalette::Window));

    QPainterPath shape;
    shape.addRoundedRect(tile, 5, 5);
    if (selected_) {
        painter.fillPath(shape, chosen.ground);
        // The focus of the button under it, which the fill would hide.
        if (parentWidget() && showsFocusRing(*parentWidget())) {
            // The ring's colour is worked out against the fill it lies on, not the window; the
            // path is moved in by 1 so that the 2-wide stroke stays inside the tile.
            painter.setPen(QPen(focusRingColour(chosen.ground), 2));
            painter.drawRoundedRect(tile.adjusted(1, 1, -1, -1), 4, 4);
            // Otherwise this pen would still be set when the picture is drawn.
            painter.setPen(Qt::NoPen);
        }
    } else if (hovered_) {
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.08f);
        painter.fillPath(shape, fill);
    }

    // Centres the 30 × 30 picture: in a 39 × 35 tile the centre is (19.5, 17.5), so the frame
    // starts at (4.5, 2.5).
    const QRectF frame(tile.center().x() - 15, tile.center().y() - 15, 30, 30);
    // The empty colour is never used: with false as its first argument sidebarIconColour returns
    // the grey.
    drawCommandPicture(painter, frame, asset_,
                       selected_ ? chosen.text : sidebarIconColour(false, darkAppearance(*this), QColor()));
}

// ---- SidebarIconView ---------------------------------------------------------

SidebarIconView::SidebarIconView(const QString& asset, bool selected, QWidget* parent)
    : QWidget(parent), asset_(asset), selected_(selected)
{
    setFixedSize(30, 30);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    accessible::setHidden(*this, true);
}

void SidebarIconView::setSelected(bool selected)
{
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void SidebarIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Selected, the picture takes the accent as far moved as it needs to
    // stand 3:1 from the ground.
    const QColor accent = chosenColours(currentAccentColor(), palette().color(QPalette::Window)).ground;
    drawCommandPicture(painter, QRectF(rect()), asset_, sidebarIconColour(selected_, darkAppearance(*this), accent));
}

// ---- PatientPrivacyGlyph -----------------------------------------------------

PatientPrivacyGlyph::PatientPrivacyGlyph(QWidget* parent) : QWidget(parent)
{
    setFixedSize(30, 30);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    accessible::setHidden(*this, true);
}

void PatientPrivacyGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawPrivacyGlyph(painter, palette().color(QPalette::WindowText));
}

}  // namespace cardenor
