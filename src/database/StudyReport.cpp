#include "database/StudyReport.h"

#include <QDir>

#include "core/Uuid.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

QString canonicalUuid(const QString& text)
{
    const auto canonical = canonicalUuidText(text.toStdString());
    if (!canonical) throw CodingError("Attempted to decode UUID from invalid UUID string.");
    return QString::fromLatin1(*canonical);
}

QString decodeUuid(const KeyedDecoder& decoder, const QString& key)
{
    const QString text = decoder.decode<QString>(key);
    try {
        return canonicalUuid(text);
    } catch (const CodingError& error) {
        throw CodingError("Key \"" + key.toStdString() + "\": " + error.what());
    }
}

QString StudyReport::fileURL(const QString& databaseFolder) const
{
    const bool plainName = !filename.isEmpty() && filename != u"." && filename != u".." && !filename.contains(u'/')
                           && !filename.contains(QChar(0));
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
