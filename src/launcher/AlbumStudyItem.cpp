/*
 * Packs study ids into drag data as a compact JSON array and reads them back in the same order,
 * duplicates included.
 */
#include "launcher/AlbumStudyItem.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace cardenor {

QMimeData* AlbumStudyItem::encode(const QStringList& studyIDs)
{
    auto* data = new QMimeData;
    data->setData(mimeType, QJsonDocument(QJsonArray::fromStringList(studyIDs)).toJson(QJsonDocument::Compact));
    return data;
}

QStringList AlbumStudyItem::decode(const QMimeData& data)
{
    if (!data.hasFormat(mimeType)) return {};
    const QJsonDocument document = QJsonDocument::fromJson(data.data(mimeType));
    QStringList ids;
    // Damaged JSON gives an empty array, so no id results. Entries that are not strings are
    // dropped: ["a", 5] yields only "a".
    for (const QJsonValue& value : document.array())
        if (value.isString()) ids.push_back(value.toString());
    return ids;
}

}  // namespace cardenor
