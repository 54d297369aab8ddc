#pragma once

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <optional>

// Small files read whole and written whole; a failure comes back as the
// file system's own sentence, for the caller to word its message around.
namespace cardenor {

struct WholeFileRead {
    QByteArray bytes;
    std::optional<QString> failure;
};

inline WholeFileRead readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {{}, file.errorString()};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return {{}, file.errorString()};
    return {std::move(bytes), std::nullopt};
}

// Writes into a temporary file beside `path` that replaces it only when
// complete, so a reader never sees half a file.
inline std::optional<QString> writeWholeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // Flushed and checked before the commit, which would otherwise put a
    // file in place whose buffered bytes never all reached the disk (a
    // full disk, a file size limit).
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const int code = errno;
        const QString reason = code != 0 ? QString::fromLocal8Bit(std::strerror(code)) : file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

}  // namespace cardenor
