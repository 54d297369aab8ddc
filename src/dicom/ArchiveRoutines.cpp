/*
 * Unpacks a ZIP file into a folder with libarchive and compresses a buffer with zlib, both
 * returning 0 or -1. Extraction goes entry by entry: type and name are checked, the name becomes a
 * path whose folders are made on the way, a path already taken is swapped for a collision name,
 * and the data is streamed out before the next header is read. Members left out do not fail the
 * extraction; an error ends it and leaves the files written so far in place.
 */
#include "dicom/ArchiveRoutines.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace cardenor {

namespace {

constexpr std::size_t blockSize = 65536;
// Paths are built in fixed buffers of this size; a path that needs it all is refused.
constexpr std::size_t pathLimit = 1024;

struct ArchiveCloser {
    void operator()(archive* handle) const { archive_read_free(handle); }
};

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// lstat does not follow links, so even a link to a missing target counts as taken.
bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A link to a folder does not count as a folder, so outputPath() refuses to build a path through
// it.
bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// For the extraction, skip drops the entry silently, outside drops it and reports it, and fail
// ends the whole run.
enum class Walk { write, skip, outside, fail };

// Builds the output path of an entry inside the destination, creating its
// folders on the way. Components "" and "." are ignored; ".." leads outside;
// resource-fork companions ("._…") and Finder litter skip the entry.
Walk outputPath(std::string_view entryPath, const std::string& destination, std::string& output)
{
    output = destination;
    std::size_t start = 0;
    for (;;) {
        // Both slashes separate, so "a\b.dcm" lands in folder a. Folders are made as the walk
        // goes: "a/../b" creates a before the ".." is met.
        const std::size_t end = entryPath.find_first_of("/\\", start);
        const bool last = end == std::string_view::npos;
        const std::string_view component = entryPath.substr(start, last ? std::string_view::npos : end - start);
        if (!component.empty() && component != ".") {
            if (component == "..") return Walk::outside;
            if (component.substr(0, 2) == "._") return Walk::skip;
            if (equalsIgnoringCase(component, ".DS_Store") || equalsIgnoringCase(component, "__MACOSX"))
                return Walk::skip;
            output += '/';
            output += component;
            if (output.size() >= pathLimit) return Walk::fail;
            // An existing folder is fine, as many entries share one; a file or link of that name
            // is a failure. The last component is left for the file itself.
            if (!last && ::mkdir(output.c_str(), 0700) != 0 && !(errno == EEXIST && isDirectory(output)))
                return Walk::fail;
        }
        if (last) return Walk::write;
        start = end + 1;
    }
}

// Streams the current entry's data into a newly created file.
bool writeEntry(archive* handle, const std::string& path, char* buffer)
{
    // Owner-only whatever the umask: the members are patient data.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    std::FILE* file = ::fdopen(fd, "wb");
    // Until fdopen succeeds the descriptor must be closed by hand; afterwards fclose closes it.
    if (!file) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        const la_ssize_t got = archive_read_data(handle, buffer, blockSize);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (std::fwrite(buffer, 1, std::size_t(got), file) != std::size_t(got)) {
            ok = false;
            break;
        }
    }
    // Closing flushes what is still buffered, so a full disk may show only here.
    if (std::fclose(file) != 0) ok = false;
    return ok;
}

}  // namespace

std::int32_t extractZipArchive(const char* archivePath, const char* destinationPath,
                               std::vector<SkippedArchiveMember>* skipped)
{
    std::unique_ptr<archive, ArchiveCloser> handle(archive_read_new());
    if (!handle || archive_read_support_format_zip(handle.get()) != ARCHIVE_OK ||
        archive_read_open_filename(handle.get(), archivePath, blockSize) != ARCHIVE_OK)
        return -1;

    const std::string destination(destinationPath);
    if (destination.size() >= pathLimit) return -1;
    std::unique_ptr<char[]> buffer(new char[blockSize]);
    std::uint32_t collisions = 0;
    std::string output;

    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(handle.get(), &entry);
        if (status == ARCHIVE_EOF) return 0;
        // Warnings are tolerated and the entry is still used; anything worse ends the extraction.
        if (status < ARCHIVE_WARN) return -1;

        // The UTF-8 name does not depend on the process locale.
        const char* name = archive_entry_pathname_utf8(entry);
        if (!name) name = archive_entry_pathname(entry);
        // Copies the name, because the entry and its strings are reused at the next header. The
        // list is optional, and a missing name is reported as empty.
        const auto leaveOut = [&](SkippedArchiveMember::Reason reason) {
            if (skipped) skipped->push_back({name ? std::string(name) : std::string(), reason});
        };
        const auto type = archive_entry_filetype(entry);
        // Folders come from the paths of the files in them, so an empty folder in the archive is
        // not created.
        if (type == AE_IFDIR) continue;
        if (type != AE_IFREG || archive_entry_hardlink(entry)) {
            leaveOut(SkippedArchiveMember::Reason::notRegularFile);
            continue;
        }
        if (!name || name[0] == '\0') continue;
        if (name[0] == '/' || name[0] == '\\') {
            leaveOut(SkippedArchiveMember::Reason::pathOutside);
            continue;
        }
        const std::string_view entryPath(name);
        if (entryPath.size() >= pathLimit) return -1;

        const Walk walk = outputPath(entryPath, destination, output);
        if (walk == Walk::fail) return -1;
        if (walk == Walk::outside) leaveOut(SkippedArchiveMember::Reason::pathOutside);
        if (walk != Walk::write) continue;

        // Covers repeats within the archive as well as files already in the destination. A second
        // "a/IM1.dcm" becomes "import-collision-0.dcm" directly in the destination; a repeated
        // "x.ZIP" keeps the ending "zip", and every other name gets "dcm".
        if (exists(output)) {
            const std::size_t dot = entryPath.rfind('.');
            const char* extension =
                dot != std::string_view::npos && equalsIgnoringCase(entryPath.substr(dot), ".zip") ? "zip" : "dcm";
            char candidate[pathLimit];
            do {
                const int length = std::snprintf(candidate, sizeof candidate, "%s/import-collision-%u.%s",
                                                 destination.c_str(), collisions, extension);
                // Counts on through the whole archive, so the next collision starts after the
                // names already tried.
                ++collisions;
                if (length < 0 || std::size_t(length) >= pathLimit) return -1;
            } while (exists(candidate));
            output = candidate;
        }
        if (!writeEntry(handle.get(), output, buffer.get())) return -1;
    }
}

std::int32_t deflateRaw(const std::uint8_t* input, std::size_t length, std::uint8_t** output,
                        std::size_t* outputLength)
{
    // zlib takes the length as a 32-bit uInt, so a longer input would be cut short by the cast
    // below.
    if (length >= 4294967296ull) return -1;
    z_stream stream{};
    // Negative window bits give a raw deflate stream with a 32 KB window, without zlib header or
    // checksum.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return -1;
    const uLong bound = deflateBound(&stream, uLong(length));
    // Comes from malloc, so the caller must release it with free.
    std::uint8_t* buffer = bound < 4294967296ull ? static_cast<std::uint8_t*>(std::malloc(bound ? bound : 1)) : nullptr;
    if (!buffer) {
        deflateEnd(&stream);
        return -1;
    }
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = uInt(length);
    stream.next_out = buffer;
    stream.avail_out = uInt(bound);
    // The bound leaves room for the whole stream, so one call must finish it and any result but
    // Z_STREAM_END is a failure. The length is set even then, but the output pointer only on
    // success.
    const int result = deflate(&stream, Z_FINISH);
    *outputLength = std::size_t(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        std::free(buffer);
        return -1;
    }
    *output = buffer;
    return 0;
}

}  // namespace cardenor
