/*
 * Writes a ZIP archive through libarchive, entry by entry in the order given, and throws
 * std::runtime_error at the first step that fails. The owning pointers release the archive and the
 * current entry on every way out, including a throw.
 */
#include "ZipWriter.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace cardenor::test {

void writeZip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(), &archive_write_free);
    if (archive_write_set_format_zip(zip.get()) != ARCHIVE_OK || archive_write_open_filename(zip.get(), path.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot create " + path);
    for (const ZipEntry& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), e.name.c_str());
        switch (e.kind) {
        case ZipEntry::Kind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
            // The size must be known before the header is written, since libarchive takes no more
            // data for an entry than its header declares.
            archive_entry_set_size(entry.get(), la_int64_t(e.contents.size()));
            break;
        case ZipEntry::Kind::folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
            break;
        case ZipEntry::Kind::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_perm(entry.get(), 0777);
            archive_entry_set_symlink(entry.get(), e.contents.c_str());
            break;
        }
        // Even a libarchive warning counts as a failure here.
        if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK) throw std::runtime_error("cannot add " + e.name);
        // Folders and links have no data to write, and an empty file is complete with its header.
        // A short write counts as a failure too.
        if (e.kind == ZipEntry::Kind::file && !e.contents.empty() &&
            archive_write_data(zip.get(), e.contents.data(), e.contents.size()) != la_ssize_t(e.contents.size()))
            throw std::runtime_error("cannot write " + e.name);
    }
    // Closed explicitly to see the result: closing writes the archive's central directory, and the
    // deleter would discard an error.
    if (archive_write_close(zip.get()) != ARCHIVE_OK) throw std::runtime_error("cannot close " + path);
}

}  // namespace cardenor::test
