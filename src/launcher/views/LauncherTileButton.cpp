#include "launcher/views/LauncherTileButton.h"

#include <QPainter>
#include <QPainterPath>

#include "browser/WorkstationTheme.h"

namespace cardenor {

LauncherTileButton::LauncherTileButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
}

void LauncherTileButton::setActive(bool active)
{
    active_ = active;
    update();
}

LauncherTileLook LauncherTileButton::look() const
{
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    return launcherTileLook(active_, isDown(), isEnabled(), dark, currentAccentColor(), palette().color(QPalette::WindowText));
}

QSize LauncherTileButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(std::max(64, metrics.horizontalAdvance(text()) + 20), 52);
}

void LauncherTileButton::paintEvent(QPaintEvent*)
{
    const LauncherTileLook l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(l.opacity);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);  // the border inside the edge
    painter.setPen(Qt::NoPen);
    painter.setBrush(l.plate);
    painter.drawRoundedRect(rect(), launcherTileRadius, launcherTileRadius);
    QPen border(l.border, 1);
    border.setMiterLimit(10);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, launcherTileRadius - 0.5, launcherTileRadius - 0.5);
    painter.setPen(l.ink);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace cardenor
