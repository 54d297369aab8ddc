/*
 * Supplies the parts for showing series thumbnails: a shared image cache, a key for each source
 * file, a renderer and a small thread pool. Nothing here links them: the caller looks up the key,
 * runs the renderer on the pool and stores the result in the cache on the main thread.
 */
#include "launcher/LauncherThumbnails.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThreadPool>

#include <algorithm>
#include <filesystem>

#include "dicom/ByteBuffer.h"
#include "dicom/DICOMReader.h"
#include "dicom/Tag.h"
#include "planar/ReferenceSeries.h"
#include "platform/NotificationCenter.h"
#include "preferences/SettingsTables.h"

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(thumbnailLog, "cardenor.launcher.thumbnails")

constexpr int thumbnailSide = 128;
// Holds as bytes only if images are inserted with their byte size as cost; QCache's default cost
// of 1 would count images instead.
constexpr qint64 cacheBytes = 32 * 1024 * 1024;

}  // namespace

QCache<QString, QImage>& LauncherThumbnailCache::images()
{
    static QCache<QString, QImage> cache(cacheBytes);
    return cache;
}

void LauncherThumbnailCache::clear()
{
    // Emptied before the notification, so that a card loading in response can't find an old image.
    images().clear();
    NotificationCenter::shared().post(thumbnailCacheClearedNotification);
}

QString thumbnailKey(const SeriesIndex::Instance& instance)
{
    // A fresh QFileInfo: a cached one would keep the old time of a rewritten file.
    const QFileInfo info(instance.file);
    const QDateTime modified = info.lastModified();
    // Stays 0 when the file has no valid time, for instance when it is missing, so a key is still
    // made.
    double seconds = 0;
    if (modified.isValid()) {
        static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        seconds = double(reference.msecsTo(modified)) / 1000.0;
    }
    // 17 significant digits keep distinct doubles distinct, so a rewrite a few milliseconds later
    // still changes the key.
    return instance.file + QLatin1Char('/') + QString::number(instance.frames) + QLatin1Char('/') +
           QString::number(seconds, 'g', 17);
}

// 512 × 256 is scaled by 0.25 to 128 × 64; 100 × 50 stays as it is; 512 × 2 would come to a height
// of 0 and is raised to 1.
QSize thumbnailSize(QSize image)
{
    const int longest = std::max(image.width(), image.height());
    const double scale = longest > 0 ? std::min(double(thumbnailSide) / longest, 1.0) : 1.0;
    return {std::max(1, int(image.width() * scale)), std::max(1, int(image.height() * scale))};
}

QImage renderThumbnail(const QString& file, std::int64_t frames, const QString& seriesID,
                       const CancellationToken& token)
{
    // The only look at the token: a render that has begun reading runs to its end.
    if (token.isCancelled()) return {};
    try {
        DICOMReader reader(ByteBuffer::readFile(std::filesystem::path(file.toStdString())));
        auto dataset = std::make_shared<const Dataset>(reader.readDataset());
        if (QString::fromStdString(dataset->string(tags::seriesInstanceUID)) != seriesID) return {};
        // Half the frame count, rounded down: 40 frames give frame 20, one frame gives 0, and a
        // negative count is taken as 0.
        const std::vector<ReferenceCapture> captures =
            decodeReferenceImage(dataset, true, int(std::max<std::int64_t>(frames, 0) / 2), false);
        if (captures.empty() || captures.front().image.isNull()) {
            qCWarning(thumbnailLog) << "A series thumbnail decoded to no image.";
            return {};
        }
        const QImage& image = captures.front().image;
        // The aspect ratio can be ignored because the target size already keeps it, apart from
        // rounding.
        return image.convertToFormat(QImage::Format_RGB32)
            .scaled(thumbnailSize(image.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } catch (const std::exception& error) {
        // Neither the file's path nor its series: they may name the patient.
        qCWarning(thumbnailLog) << "A series thumbnail could not be decoded:" << error.what();
        return {};
    }
}

QThreadPool& thumbnailPool()
{
    // Made on first use and not deleted, so no pool destructor waits for running renders at exit.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(4);
        return made;
    }();
    return *pool;
}

}  // namespace cardenor
