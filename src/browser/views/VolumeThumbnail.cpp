#include "browser/views/VolumeThumbnail.h"

#include <QPainter>
#include <QPainterPath>

#include "browser/ThumbnailPixels.h"
#include "platform/views/Accessible.h"
#include "volume/Volume.h"

namespace cardenor {

VolumeThumbnail::VolumeThumbnail(std::shared_ptr<const Volume> volume, QWidget* parent)
    : QWidget(parent), volume_(std::move(volume))
{
    setFixedSize(side, side);
    accessible::setHidden(*this, true);
}

void VolumeThumbnail::setVolume(std::shared_ptr<const Volume> volume)
{
    volume_ = std::move(volume);
    if (isVisible()) makeImage();
}

void VolumeThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    makeImage();
}

void VolumeThumbnail::makeImage()
{
    const QString id = volume_ ? volume_->id() : QString();
    if (imageID_ == id) return;
    imageID_ = id;
    image_ = volume_ ? ThumbnailPixels::of(*volume_).image() : QImage();
    update();
}

void VolumeThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square = QRectF(rect());
    QPainterPath clip;
    clip.addRoundedRect(square, cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    painter.fillRect(square, Qt::black);
    if (image_.isNull()) return;
    const QSizeF fitted = QSizeF(image_.size()).scaled(square.size(), Qt::KeepAspectRatio);
    const QRectF target(square.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.drawImage(target, image_);
}

}  // namespace cardenor
