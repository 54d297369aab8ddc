// The pages a volume's voxels are advised into, from the kernel's
// transparent huge page setting as its sysfs file reads, and the advice as
// the kernel keeps it on the voxels' mapping.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "volume/PageAdvice.h"

namespace cardenor {
namespace {

TEST(PageAdvice, TheSettingIsTheBracketedWord)
{
    EXPECT_EQ(chosenSetting("always [madvise] never\n"), "madvise");
    EXPECT_EQ(chosenSetting("always defer defer+madvise [madvise] never\n"), "madvise");
    EXPECT_EQ(chosenSetting("always defer [defer+madvise] madvise never"), "defer+madvise");
    EXPECT_EQ(chosenSetting(" never\n"), "never");
    EXPECT_EQ(chosenSetting(""), "");
    EXPECT_EQ(chosenSetting("always [madvise"), "always [madvise");
}

TEST(PageAdvice, OrdinaryPagesAreAskedForOnlyWhereTheKernelWouldGiveHugeOnesUnasked)
{
    EXPECT_EQ(defaultVoxelPages("[always] madvise never\n"), VoxelPages::small);
    // Debian's: huge pages only where asked for, and they are not.
    EXPECT_EQ(defaultVoxelPages("always [madvise] never\n"), VoxelPages::unadvised);
    EXPECT_EQ(defaultVoxelPages("always madvise [never]\n"), VoxelPages::unadvised);
    // A kernel without transparent huge pages has no such file.
    EXPECT_EQ(defaultVoxelPages(""), VoxelPages::unadvised);
}

// The VmFlags of the mapping of this process that holds `address`, as
// /proc/self/smaps lists them ("nh": no huge pages, "hg": huge pages
// advised); none where the kernel lists no such line.
std::optional<std::set<std::string>> mappingFlags(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
            continue;
        }
        if (!inside || !line.starts_with("VmFlags:")) continue;
        std::istringstream words(line.substr(8));
        std::set<std::string> flags;
        for (std::string word; words >> word;) flags.insert(word);
        return flags;
    }
    return std::nullopt;
}

// The kernel keeps the advice on the mapping whatever its own setting
// (always, madvise or never: that decides only what a mapping gets), so the
// flags show on every kernel with transparent huge pages.
TEST(PageAdvice, TheVoxelsMappingCarriesTheAdvice)
{
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this kernel has no transparent huge pages and keeps no advice about them";
    constexpr std::size_t count = std::size_t(16) << 20;  // 64 MiB: many whole huge pages
    for (const VoxelPages pages : {VoxelPages::unadvised, VoxelPages::small, VoxelPages::huge}) {
        SCOPED_TRACE(int(pages));
        const VoxelArray voxels = allocateVoxels(count, pages);
        ASSERT_EQ(voxels.size(), count);
        const std::optional<std::set<std::string>> flags = mappingFlags(voxels.data() + count / 2);
        if (!flags) GTEST_SKIP() << "this kernel lists no VmFlags in /proc/self/smaps";
        EXPECT_EQ(flags->contains("nh"), pages == VoxelPages::small);
        EXPECT_EQ(flags->contains("hg"), pages == VoxelPages::huge);
    }
}

}  // namespace
}  // namespace cardenor
