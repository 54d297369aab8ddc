/*
 * Turns a report record into the path of its file and into its stored form and back, with the id
 * kept canonical both ways.
 */
#include "database/StudyReport.h"

#include <QDir>

#include "core/Uuid.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

QString StudyReport::fileURL(const QString& databaseFolder) const
{
    const bool plainName = !filename.isEmpty() && filename != u"." && filename != u".." && !filename.contains(u'/')
                           && !filename.contains(QChar(0));
    // The path takes the checked text, not the raw id. A name such as "a/b.pdf" or an id that is
    // no UUID gives an empty path.
    const auto uuid = canonicalUuidText(id.toStdString());
    if (!plainName || !uuid) return {};
    return QDir(databaseFolder).filePath(QStringLiteral("Reports/") + QString::fromLatin1(*uuid) + u'/' + filename);
}

PlistValue StudyReport::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("id", canonicalUuid(id));
    encoder.encode("filename", filename);
    return std::move(encoder).finish();
}

StudyReport StudyReport::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    StudyReport report;
    report.id = decodeUuid(decoder, "id");
    report.filename = decoder.decode<QString>("filename");
    return report;
}

}  // namespace cardenor
