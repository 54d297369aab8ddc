/*
 * Hashes a byte range with one libcrypto call and returns the digest as hexadecimal text; the
 * other two forms reduce to that one.
 */
#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <new>

namespace cardenor {

QString sha256Hex(const void* bytes, std::size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Fails only when libcrypto cannot allocate its context.
    if (EVP_Digest(bytes, size, digest, &length, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
    // Only the first `length` bytes are filled: 32 for SHA-256, which gives 64 digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

QString sha256Hex(const QByteArray& bytes) { return sha256Hex(bytes.constData(), std::size_t(bytes.size())); }

QString sha256HexOfText(const QString& text) { return sha256Hex(text.toUtf8()); }

}  // namespace cardenor
