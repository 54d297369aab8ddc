#pragma once

#include <cstdint>
#include <map>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cardenor {

// A Word package (a ZIP archive) read and rewritten in-process. Every
// archive failure, and an encrypted entry, is "Could not read or update
// this Word template."; nothing is held in memory beyond one member.
class WordPackage {
public:
    // The largest part read: 24 MiB.
    static constexpr std::int64_t maximumPartSize = 25'165'824;
    static constexpr std::int64_t readChunk = 65'536;

    explicit WordPackage(QString path) : path_(std::move(path)) {}

    // The member names in archive order (from the central directory), as
    // stored: UTF-8 where the archive says so, else the raw bytes decoded
    // with replacement characters.
    QStringList memberNames() const;

    // The bytes of the first member of exactly that name; more than
    // `maximumSize` is "A Word template part exceeds the supported size.",
    // no such member the archive sentence.
    QByteArray readMember(const QString& name, std::int64_t maximumSize = maximumPartSize) const;

    // Writes the package to `destination` (a new file): every entry in its
    // order with its metadata, the named members with the new bytes, every
    // other entry's content as it was. A failure removes `destination`.
    void rewrite(const QString& destination, const std::map<QString, QByteArray>& changed) const;

    static const char* const unreadable;
    static const char* const oversized;

private:
    QString path_;
};

}  // namespace cardenor
