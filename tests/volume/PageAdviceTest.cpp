// The pages a volume's voxels are advised into, from the kernel's
// transparent huge page setting as its sysfs file reads.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace cardenor
