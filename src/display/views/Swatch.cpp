/*
 * Draws a colour table's picture stretched over a small fixed frame, and repaints when a different
 * table is set.
 */
#include "display/views/Swatch.h"

#include <QPainter>

namespace cardenor {

Swatch::Swatch(Palette palette, QWidget* parent) : QWidget(parent), palette_(palette)
{
    setFixedSize(frameSize);
    setFocusPolicy(Qt::NoFocus);
}

void Swatch::setShownPalette(Palette palette)
{
    if (palette == palette_) return;
    palette_ = palette;
    update();
}

void Swatch::paintEvent(QPaintEvent*)
{
    const QImage& image = swatchImage(palette_);
    // A table without a picture leaves the frame empty.
    if (image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), image);
}

}  // namespace cardenor
