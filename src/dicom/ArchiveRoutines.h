#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Plain-function archive and compression routines beside the codecs: they
// report only 0 (success) or −1 (failure); callers word their own messages.
namespace cardenor {

// A member of an archive that an extraction left out, and why.
struct SkippedArchiveMember {
    enum class Reason { notRegularFile, pathOutside };
    std::string name;  // as the archive names it
    Reason reason = Reason::notRegularFile;
};

// Unpacks the ZIP archive at `archivePath` into the existing folder
// `destination` (both UTF-8 paths), entry by entry. Entries that are not
// regular files (links among them), absolute paths and paths through ".."
// are skipped and, when `skipped` is given, listed there; folders and
// resource-fork and Finder companions are skipped in silence; a name
// already taken goes to "import-collision-<n>.dcm" (or ".zip") directly in
// the destination. Files written before a failure stay where they are.
std::int32_t extractZipArchive(const char* archivePath, const char* destination,
                               std::vector<SkippedArchiveMember>* skipped = nullptr);

// Raw deflate (no zlib header, window bits −15, default level) of the input
// in one call. On success *output is a buffer the caller releases with
// std::free, and *outputLength its length.
std::int32_t deflateRaw(const std::uint8_t* input, std::size_t length, std::uint8_t** output,
                        std::size_t* outputLength);

}  // namespace cardenor
