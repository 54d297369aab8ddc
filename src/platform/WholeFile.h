#pragma once

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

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
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

}  // namespace cardenor
