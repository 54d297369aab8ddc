#pragma once

#include <functional>

#include <QCache>
#include <QImage>
#include <QSize>
#include <QString>

#include "core/Cancellation.h"
#include "database/SeriesIndex.h"

class QThreadPool;

namespace cardenor {

// The process-wide memory cache of series thumbnails: 32 MiB by byte cost.
// Main thread only.
class LauncherThumbnailCache {
public:
    static QCache<QString, QImage>& images();
    // Empties the cache and tells every card to load again.
    static void clear();
};

// The cache key of a thumbnail: path, frame count and the file's
// modification time, so a rewritten file or a re-indexed instance gets a
// new key.
QString thumbnailKey(const SeriesIndex::Instance& instance);

// The size a thumbnail of w × h pixels is drawn at: at most 128 on the
// larger side, never enlarged, never below 1.
QSize thumbnailSize(QSize image);

// Renders one series' thumbnail from its representative file: the middle
// frame (frame 0 of a single-frame file) as a projection, reduced to
// `thumbnailSize`, RGB32. Null on any failure, also when the file now
// belongs to another series or the token was cancelled before reading.
// Runs off the main thread; touches no shared state.
QImage renderThumbnail(const QString& file, std::int64_t frames, const QString& seriesID,
                       const CancellationToken& token = {});

using ThumbnailRenderer = std::function<QImage(const QString& file, std::int64_t frames, const QString& seriesID,
                                               const CancellationToken& token)>;

// The pool the thumbnails render on: at most four threads, so that a study
// of forty series does not start forty decodes at once.
QThreadPool& thumbnailPool();

}  // namespace cardenor
