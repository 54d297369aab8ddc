#pragma once

#include <string>
#include <vector>

namespace cardenor::test {

// One entry of a test ZIP archive: a file with contents, a folder, or a
// symbolic link to `contents`.
struct ZipEntry {
    enum class Kind { file, folder, symlink };
    std::string name;
    std::string contents;
    Kind kind = Kind::file;
};

// Writes a ZIP archive with exactly these entry names (no clean-up of
// "..", absolute or backslash names: tests need hostile archives).
void writeZip(const std::string& path, const std::vector<ZipEntry>& entries);

}  // namespace cardenor::test
