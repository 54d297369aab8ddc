/*
 * Draws a launcher tile as a fixed-size button: plate, border, picture, title and focus ring, in
 * that order. The colours and opacity are computed afresh by look() on each paint from the
 * button's state, the palette and the accent, so nothing is cached that a theme change could leave
 * stale. The title set in the constructor also yields the name of the picture.
 */
#include "launcher/views/LauncherTileButton.h"

#include <QPainter>
#include <QPainterPath>

#include "launcher/LauncherLayout.h"
#include "platform/views/ChosenState.h"
#include "platform/views/Glyphs.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

LauncherTileButton::LauncherTileButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setFont(workstationBodyFont());
    // The size ignores the title, so layouts can't stretch the tile and a long title does not
    // widen it.
    setFixedSize(sizeHint());
}

QString LauncherTileButton::pictureName() const { return QStringLiteral("launcher-") + text().toLower(); }

void LauncherTileButton::setActive(bool active)
{
    active_ = active;
    update();
}

LauncherTileLook LauncherTileButton::look() const
{
    // A window colour of lightness below one half counts as dark: #202020 has about 0.13.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    return launcherTileLook(active_, isDown(), isEnabled(), dark, currentAccentColor(), palette().color(QPalette::WindowText));
}

QSize LauncherTileButton::sizeHint() const
{
    return QSize(LauncherMetrics::tileWidth, LauncherMetrics::tileHeight);
}

void LauncherTileButton::paintEvent(QPaintEvent*)
{
    const LauncherTileLook l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(l.opacity);
    // A pen of width 1 is centred on its path, so an inset of 0.5 makes the stroke cover 0 to 1
    // from the edge instead of being half clipped. The radius shrinks by the same 0.5 to keep the
    // corners concentric with the plate.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);  // the border inside the edge
    painter.setPen(Qt::NoPen);
    painter.setBrush(l.plate);
    painter.drawRoundedRect(rect(), launcherTileRadius, launcherTileRadius);
    QPen border(l.border, 1);
    border.setMiterLimit(10);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, launcherTileRadius - 0.5, launcherTileRadius - 0.5);
    // The picture above the title, the pair centred in the tile.
    const QFontMetrics metrics(font());
    const double picture = LauncherMetrics::tilePicture;
    const double stack = picture + LauncherMetrics::tileLabelSpacing + metrics.height();
    const double top = (height() - stack) / 2;
    drawGlyph(painter, QRectF((width() - picture) / 2, top, picture, picture), pictureName(), l.ink);
    painter.setPen(l.ink);
    painter.drawText(QRectF(0, top + picture + LauncherMetrics::tileLabelSpacing, width(), metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, text());
    // The look's opacity ends here, so the focus ring is not faded with the tile.
    painter.setOpacity(1);
    if (active_) {
        // The accent's border carries the state: the ring goes inside it,
        // 3:1 from it and from the plate.
        const QColor ground = composedOver(l.plate, palette().color(QPalette::Window));
        paintFocusRingInsideOutline(painter, *this, QRectF(rect()), launcherTileRadius, ground,
                                    composedOver(l.border, ground));
    } else {
        paintFocusRing(painter, *this, QRectF(rect()), launcherTileRadius);
    }
}

}  // namespace cardenor
