#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Failure.h"
#include "platform/PrivateFiles.h"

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

// Writes every byte to `fd`, retrying short and interrupted writes: 0, or
// the errno of the write that failed.
inline int writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t wrote = ::write(fd, data, std::size_t(left));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += wrote;
        left -= wrote;
    }
    return 0;
}

inline QString systemReason(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// The system's reason why a file or folder could not be made in `folder`.
// A folder that exists yet whose file system takes no new names (the
// kernel's process-information folders under /proc) is said to be one,
// where the system would say the name's path does not exist (ENOENT).
inline QString reasonInFolder(const QString& folder, int code)
{
    if (code == ENOENT) {
        struct stat status {};
        if (::stat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode))
            return QStringLiteral("the folder \u201C%1\u201D cannot hold files").arg(folder);
    }
    return systemReason(code);
}

// Writes into a temporary file beside `path` (temporaryFileTemplate: mode
// 0600, named after this process so that a later start can remove it when
// a kill leaves it) that replaces the file only when complete and on disk,
// so a reader never sees half a file. The written file is 0600 whatever
// the umask or the mode of the file it replaces. A link is written through,
// to the file it names. The bytes come a piece at a time: `produce` hands
// each to the function it is given, which returns false once a write has
// failed (later pieces are dropped). The system's reason when the file
// could not be written; an exception from `produce` removes the temporary
// and passes on.
inline std::optional<QString> writeWholeFileAtomically(
    const QString& path, const std::function<void(const std::function<bool(QByteArrayView)>&)>& produce)
{
    QString target = path;
    if (const QFileInfo info(path); info.isSymLink() && !info.canonicalFilePath().isEmpty())
        target = info.canonicalFilePath();
    const std::string finalName = QFile::encodeName(target).toStdString();
    std::string temporary = temporaryFileTemplate(finalName);
    const int fd = createTemporaryFile(temporary);
    if (fd < 0) {
        const int code = errno;
        return reasonInFolder(QFileInfo(target).absolutePath(), code);
    }
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return systemReason(code);
    };
    int failed = 0;
    try {
        produce([&](QByteArrayView piece) {
            if (!failed) failed = writeAll(fd, piece);
            return failed == 0;
        });
    } catch (...) {
        fail(0);
        throw;
    }
    if (failed) return fail(failed);
    // Every byte written and flushed to disk before the rename, which would
    // otherwise put a file in place whose bytes never all reached the disk
    // (a full disk, a file size limit).
    if (::fdatasync(fd) != 0 && errno != EINVAL) return fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return systemReason(code);
    }
    if (::rename(temporary.c_str(), finalName.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return systemReason(code);
    }
    return std::nullopt;
}

inline std::optional<QString> writeWholeFileAtomically(const QString& path, const QByteArray& bytes)
{
    return writeWholeFileAtomically(path, [&](const std::function<bool(QByteArrayView)>& put) { put(bytes); });
}

// A failure's sentence with the system's reason after it, its full stop
// after the reason: "Movie could not be finalized." and "No space left on
// device" read "Movie could not be finalized (No space left on device).".
inline QString sentenceWithReason(const QString& sentence, const QString& reason)
{
    const QString stem = sentence.endsWith(QLatin1Char('.')) ? sentence.chopped(1) : sentence;
    return stem + QStringLiteral(" (") + reason + QStringLiteral(").");
}

// What a file that could not be written says, wherever it was written:
// "The file could not be written: “<path>” (<reason>).".
inline QString fileWriteFailure(const QString& path, const QString& reason)
{
    return sentenceWithReason(QStringLiteral("The file could not be written: \u201C%1\u201D.").arg(path), reason);
}

// Writes a file whole or says why: writeWholeFileAtomically, whose failure
// throws Failure with `fileWriteFailure`.
inline void writeWholeFileOrSayWhy(const QString& path, const QByteArray& bytes)
{
    if (const std::optional<QString> reason = writeWholeFileAtomically(path, bytes))
        throw Failure(fileWriteFailure(path, *reason).toStdString());
}

// A new file that could not be written: whether it was made, and why.
struct NewFileFailure {
    bool created = false;
    int code = 0;
};

// Writes `bytes` as a new file of mode 0600, never replacing one; a file
// left half written by a refused write is removed.
inline std::optional<NewFileFailure> writeNewWholeFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return NewFileFailure{false, errno};
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlink(name.constData());
        return NewFileFailure{true, code};
    };
    if (const int code = writeAll(fd, bytes)) return fail(code);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(name.constData());
        return NewFileFailure{true, code};
    }
    return std::nullopt;
}

}  // namespace cardenor
