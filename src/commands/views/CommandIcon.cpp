/*
 * Paints a command's tile in layers: a rounded fill, the picture tinted to one colour, then a
 * border. Changes of the selected and hovered flags only ask for a repaint; paintEvent works out
 * the colours afresh each time from those flags, the accent and the palette. Pictures are loaded
 * once per asset name into a cache that all tiles share, while the tinted copy is made anew at
 * each paint.
 */
#include "commands/views/CommandIcon.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "browser/WorkstationTheme.h"
#include "platform/Resources.h"

namespace cardenor {

namespace {

// The picture of an asset from the resources' "icons" folder, read once;
// a missing picture is the null image and draws nothing.
const QImage& picture(const QString& asset)
{
    // A failed load is stored too, so a missing file is not looked for again. The reference
    // returned points into the hash and a later insert may move it, so finish with it before
    // asking for another picture. There is no lock: call from the GUI thread only.
    static QHash<QString, QImage> pictures;
    const auto found = pictures.constFind(asset);
    if (found != pictures.constEnd()) return *found;
    QImage image;
    if (const auto path = Resources::path(QStringLiteral("icons/") + asset, QStringLiteral("png")))
        image.load(*path);
    return *pictures.insert(asset, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// The picture's shape filled with one colour.
QImage tinted(const QImage& shape, const QColor& colour)
{
    // The copy shares its pixels until the painter writes to it, so the cached picture stays as it
    // was.
    QImage result = shape;
    QPainter painter(&result);
    // Keeps the fill only in proportion to the alpha already there: empty pixels stay empty and
    // soft edges stay soft.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), colour);
    return result;
}

}  // namespace

CommandIcon::CommandIcon(const QString& asset, bool selected, QWidget* parent)
    : QWidget(parent), asset_(asset), selected_(selected)
{
    setFixedSize(tileSize);
    setAttribute(Qt::WA_Hover);
}

void CommandIcon::setSelected(bool selected)
{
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
    const QColor accent = currentAccentColor();
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    const QRectF tile = QRectF(rect());

    QPainterPath shape;
    shape.addRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    if (selected_) {
        QColor fill = accent;
        fill.setAlphaF(0.1f);
        painter.fillPath(shape, fill);
    } else if (hovered_) {
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.08f);
        painter.fillPath(shape, fill);
    }

    const QImage& image = picture(asset_);
    if (!image.isNull()) {
        const QColor foreground = selected_ ? accent : QColor::fromRgbF(dark ? 0.93f : 0.18f, dark ? 0.93f : 0.18f,
                                                                          dark ? 0.93f : 0.18f);
        // A 60 × 40 picture becomes 30 × 20 and, centred in the 39 × 35 tile, starts at (4.5,
        // 7.5).
        const QSizeF fitted = QSizeF(image.size()).scaled(30, 30, Qt::KeepAspectRatio);
        const QRectF frame(tile.center().x() - fitted.width() / 2, tile.center().y() - fitted.height() / 2,
                           fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(frame, tinted(image, foreground));
    }

    if (selected_) {
        QColor border = accent;
        border.setAlphaF(0.43f);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
}

}  // namespace cardenor
