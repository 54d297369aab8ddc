#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace cardenor {

// Lower-case hexadecimal SHA-256 digests, as the database and annotation
// folders and the copies of a copy-mode import are named. Computed by
// libcrypto, which runs an order of magnitude faster than Qt's own.
QString sha256Hex(const void* bytes, std::size_t size);
QString sha256Hex(const QByteArray& bytes);
QString sha256HexOfText(const QString& text);  // of the UTF-8 bytes

}  // namespace cardenor
