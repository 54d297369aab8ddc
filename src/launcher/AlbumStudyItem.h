#pragma once

#include <QMimeData>
#include <QString>
#include <QStringList>

namespace cardenor {

// The drag item of study rows: the ids of the dragged studies as a JSON
// array, on our own type only (no text form leaves the application).
namespace AlbumStudyItem {

inline const QString mimeType = QStringLiteral("local.cardenor.album-study");

// Caller owns the result.
QMimeData* encode(const QStringList& studyIDs);
// The ids, or none when the data carry no album-study item (or a damaged one).
QStringList decode(const QMimeData& data);

}  // namespace AlbumStudyItem

}  // namespace cardenor
