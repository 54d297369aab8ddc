// Whether a volume's voxels are advised into huge pages, from the kernel's
// transparent huge page settings as their sysfs files read.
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

TEST(PageAdvice, HugePagesOnlyWhereTheyComeOnlyByAdviceAndWithoutCompactionAtTheFirstTouch)
{
    const char* enabled[] = {"always madvise [never]", "always [madvise] never", "[always] madvise never"};
    const char* defrag[] = {"[always] defer defer+madvise madvise never", "always [defer] defer+madvise madvise never",
                            "always defer [defer+madvise] madvise never", "always defer defer+madvise [madvise] never",
                            "always defer defer+madvise madvise [never]"};
    // Rows: enabled never, madvise, always; columns: defrag always, defer,
    // defer+madvise, madvise (Debian's), never.
    const bool expected[3][5] = {
        {false, false, false, false, false},
        {false, true, false, false, true},
        {false, false, false, false, false},
    };
    for (int e = 0; e < 3; ++e)
        for (int d = 0; d < 5; ++d)
            EXPECT_EQ(hugePagesHelp(enabled[e], defrag[d]), expected[e][d]) << enabled[e] << " / " << defrag[d];
    // Files that could not be read.
    EXPECT_FALSE(hugePagesHelp("", ""));
    EXPECT_FALSE(hugePagesHelp("always [madvise] never", ""));
}

}  // namespace
}  // namespace cardenor
