#include "platform/Sha256.h"

#include <QCryptographicHash>

namespace cardenor {

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString sha256HexOfText(const QString& text) { return sha256Hex(text.toUtf8()); }

}  // namespace cardenor
