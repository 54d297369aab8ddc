/*
 * Lists, reads and rewrites the members of a ZIP package, such as a Word document, through
 * libarchive. Each operation opens the file anew and walks its entries from the first, so no
 * position is shared between calls. An entry has to be read or skipped before the next is asked
 * for. Rewriting streams the old package into a new file, exchanging the contents of chosen
 * members on the way, and removes the new file if it cannot be completed. Problems with the
 * package give one general message, while refusals by the system keep their reason.
 */
#include "reports/WordPackage.h"

#include <cerrno>
#include <memory>

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include "core/Failure.h"
#include "platform/WholeFile.h"

namespace cardenor {

const char* const WordPackage::unreadable = "Could not read or update this Word template.";
const char* const WordPackage::oversized = "A Word template part exceeds the supported size.";

namespace {

// Readers and writers share the type archive but have a free function each, so each smart pointer
// gets its own deleter.
struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadCloser>;
using Writer = std::unique_ptr<archive, WriteCloser>;

[[noreturn]] void fail() { throw Failure(WordPackage::unreadable); }

// A write of the new package that failed. The system's refusals (a full
// disk, a file size limit) are said with their reason; the writer's own
// complaints (libarchive gives them as -1, EILSEQ or EINVAL) are about what
// the template holds.
[[noreturn]] void failWriting(archive* writer)
{
    const int code = archive_errno(writer);
    // A full disk gives a positive system code, ENOSPC, and goes on to the next line; -1 ends here
    // with the general message.
    if (code <= 0 || code == EILSEQ || code == EINVAL) fail();
    throw Failure(sentenceWithReason(QStringLiteral("The report could not be written."), systemReason(code)).toStdString());
}

// The seekable reader takes the members from the central directory, so the
// order and the names are those of the archive's own index.
Reader openReader(const QString& path)
{
    Reader reader(archive_read_new());
    // No other format is enabled, so any other kind of archive is refused.
    if (!reader || archive_read_support_format_zip_seekable(reader.get()) != ARCHIVE_OK) fail();
    if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK) fail();
    return reader;
}

// The next entry, or nullptr at the end; an encrypted entry is refused.
archive_entry* nextEntry(archive* reader)
{
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return nullptr;
    // A warning still comes with a usable entry and is let through; every other status ends the
    // operation. The entry belongs to the reader and is valid only until the next header is read.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) fail();
    if (archive_entry_is_encrypted(entry)) fail();
    return entry;
}

QString entryName(archive_entry* entry)
{
    // The UTF-8 form comes first; it is null when the stored name cannot be converted, and then
    // the raw bytes are decoded instead.
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) return QString::fromUtf8(utf8);
    if (const char* raw = archive_entry_pathname(entry)) return QString::fromUtf8(raw);
    return {};
}

}  // namespace

QStringList WordPackage::memberNames() const
{
    const Reader reader = openReader(path_);
    QStringList names;
    while (archive_entry* entry = nextEntry(reader.get())) {
        names << entryName(entry);
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) fail();
    }
    return names;
}

// The first member with the name wins, and the walk stops there. A missing member is a failure,
// not an empty result; an empty member gives empty bytes.
QByteArray WordPackage::readMember(const QString& name, std::int64_t maximumSize) const
{
    const Reader reader = openReader(path_);
    while (archive_entry* entry = nextEntry(reader.get())) {
        if (entryName(entry) != name) {
            if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) fail();
            continue;
        }
        QByteArray bytes;
        char chunk[readChunk];
        for (;;) {
            const la_ssize_t got = archive_read_data(reader.get(), chunk, sizeof chunk);
            if (got < 0) fail();
            if (got == 0) return bytes;
            bytes.append(chunk, got);
            // Counts the bytes as unpacked, not the size the entry states, so a small compressed
            // member cannot grow without limit in memory. Exactly maximumSize bytes still pass.
            if (bytes.size() > maximumSize) throw Failure(oversized);
        }
    }
    fail();
}

// Members keep their order. A name in the map that the package does not hold is not added, so the
// map can replace members but never create them.
void WordPackage::rewrite(const QString& destination, const std::map<QString, QByteArray>& changed) const
{
    const Reader reader = openReader(path_);
    Writer writer(archive_write_new());
    if (!writer || archive_write_set_format_zip(writer.get()) != ARCHIVE_OK
        || archive_write_set_options(writer.get(), "zip:compression=deflate") != ARCHIVE_OK)
        fail();
    if (archive_write_open_filename(writer.get(), QFile::encodeName(destination).constData()) != ARCHIVE_OK)
        failWriting(writer.get());
    try {
        std::unique_ptr<char[]> chunk(new char[readChunk]);
        while (archive_entry* entry = nextEntry(reader.get())) {
            const auto replacement = changed.find(entryName(entry));
            if (replacement != changed.end()) {
                // A known size lets the writer leave out the Zip64 record.
                archive_entry_set_size(entry, replacement->second.size());
                // The template's own entry is used as the header, so the name and the other
                // details it carries go over with the new contents.
                if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) failWriting(writer.get());
                const QByteArray& bytes = replacement->second;
                if (!bytes.isEmpty() && archive_write_data(writer.get(), bytes.constData(), bytes.size()) != bytes.size())
                    failWriting(writer.get());
                // The old contents are passed over so that the reader stands at the next member.
                if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) fail();
            } else {
                if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) failWriting(writer.get());
                for (;;) {
                    const la_ssize_t got = archive_read_data(reader.get(), chunk.get(), readChunk);
                    if (got < 0) fail();
                    if (got == 0) break;
                    if (archive_write_data(writer.get(), chunk.get(), got) != got) failWriting(writer.get());
                }
            }
            // Finishing the member here brings out an error in its last compressed data at once,
            // not at the next header.
            if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) failWriting(writer.get());
        }
        // The central directory is written now; without this check a package lacking its index
        // could pass as complete.
        if (archive_write_close(writer.get()) != ARCHIVE_OK) failWriting(writer.get());
    } catch (...) {
        // The writer goes first, since freeing it closes the file and may still write to it; only
        // then is the unfinished package removed.
        writer.reset();
        QFile::remove(destination);
        throw;
    }
}

}  // namespace cardenor
