#include "browser/views/VolumeThumbnail.h"

#include <QPainter>
#include <QPainterPath>

#include <QCache>
#include <QLoggingCategory>
#include <QPointer>

#include "browser/ThumbnailPixels.h"
#include "platform/views/Accessible.h"
#include "volume/Volume.h"
#include "workspace/WorkspaceTasks.h"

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

namespace {

Q_LOGGING_CATEGORY(thumbnailLog, "cardenor.browser.thumbnails")

// The pictures made so far, by volume id: a browser made again (a new
// series arrives) shows its rows at once. Main thread only; 8 MiB.
QCache<QString, QImage>& madeImages()
{
    static QCache<QString, QImage> cache(8 << 20);
    return cache;
}

}  // namespace

void VolumeThumbnail::makeImage()
{
    const QString id = volume_ ? volume_->id() : QString();
    if (imageID_ == id) return;
    imageID_ = id;
    image_ = QImage();
    update();
    if (!volume_) return;
    if (const QImage* made = madeImages().object(id)) {
        image_ = *made;
        return;
    }
    // The slice is read on the pool, never on the main thread, so that a
    // long list of series opens without a pause. One that fails leaves the
    // square black: the row names the series.
    const QPointer<VolumeThumbnail> guard(this);
    startGuardedTask(thumbnailLog(), QStringLiteral("A series thumbnail"), [guard, volume = volume_, id] {
        QImage image = ThumbnailPixels::of(*volume).image();
        deliverToMainThread([guard, id, image = std::move(image)] {
            if (!image.isNull()) madeImages().insert(id, new QImage(image), int(image.sizeInBytes()));
            if (!guard || guard->imageID_ != id) return;
            guard->image_ = image;
            guard->update();
            emit guard->imageMade();
        });
    });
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
