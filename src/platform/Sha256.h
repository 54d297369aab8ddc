#pragma once

#include <QByteArray>
#include <QString>

namespace cardenor {

// Lower-case hexadecimal SHA-256 digests, as the database and annotation
// folders are named.
QString sha256Hex(const QByteArray& bytes);
QString sha256HexOfText(const QString& text);  // of the UTF-8 bytes

}  // namespace cardenor
