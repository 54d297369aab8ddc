/*
 * Reads the first line of a small text resource; a file that is missing or not text gives an empty
 * text.
 */
#include "platform/ProductNotice.h"

#include <QFile>

#include "platform/Resources.h"

namespace cardenor::ProductNotice {

QString readRightsNotice(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.read(4096);
    const QString text = QString::fromUtf8(bytes);
    // Not text: nothing.
    if (text.contains(QChar::ReplacementCharacter) || bytes.contains('\0')) return {};
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

const QString& rightsNotice()
{
    // A resource that is not found becomes an empty path, which readRightsNotice answers with an
    // empty text.
    static const QString notice = readRightsNotice(Resources::path(QStringLiteral("RightsNotice"), QStringLiteral("txt")).value_or(QString()));
    return notice;
}

}  // namespace cardenor::ProductNotice
