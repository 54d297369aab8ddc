/*
 * Checks that the command tables agree with one another: titles convert to values and back, and
 * the commands a section lists name that same section in return. Title, storage key and icon name
 * are separate strings for one value, so editing one does not carry over to the others. The tests
 * keep no state between them.
 */
#include <gtest/gtest.h>

#include <set>

#include "commands/WorkCommand.h"
#include "support/QtPrinting.h"

namespace cardenor {
namespace {

TEST(WorkCommand, TitlesConvertBackOnlyWhenExact)
{
    // The titles sit close together and cross over: "Sync" belongs to link, and "Synchronize" to
    // sync.
    EXPECT_EQ(fromRawValue<WorkCommand>(QStringLiteral("Sync")), WorkCommand::link);
    EXPECT_EQ(fromRawValue<WorkCommand>(QStringLiteral("Synchronize")), WorkCommand::sync);
    for (const char* near : {"sync", "Sync ", " Sync", "synchronize", "import DICOM"})
        EXPECT_FALSE(fromRawValue<WorkCommand>(QString::fromLatin1(near))) << near;
    for (WorkCommand command : allCases<WorkCommand>())
        EXPECT_EQ(fromRawValue<WorkCommand>(rawValue(command)), command) << rawValue(command).toStdString();
    EXPECT_EQ(fromRawValue<ToolSection>(QStringLiteral("Reconstructions & 3D MPR")), ToolSection::reconstruction);
    // This is the section's storage key, not its title, and must not convert.
    EXPECT_FALSE(fromRawValue<ToolSection>(QStringLiteral("Reconstruction & MPR")));
}

TEST(WorkCommand, EveryCommandLivesInOneSection)
{
    const auto all = allCases<WorkCommand>();
    ASSERT_EQ(all.size(), 32u);
    // Pins the declaration order of the first five, which the order shown in a section need not
    // follow.
    EXPECT_EQ((std::vector<WorkCommand>(all.begin(), all.begin() + 5)),
              (std::vector{WorkCommand::layout, WorkCommand::fit, WorkCommand::sync, WorkCommand::link,
                           WorkCommand::lines}));
    // A multiset keeps repeats, so a command listed in two sections shows up as a count of 2; a
    // plain set would swallow it.
    std::multiset<WorkCommand> listed;
    for (ToolSection s : allCases<ToolSection>())
        for (WorkCommand c : commands(s)) {
            listed.insert(c);
            EXPECT_EQ(section(c), s);
        }
    EXPECT_EQ(listed.size(), 32u);
    for (WorkCommand c : all) EXPECT_EQ(listed.count(c), 1u) << rawValue(c).toStdString();
    // The shown order is not the declaration order.
    const auto navigation = commands(ToolSection::navigation);
    EXPECT_EQ(navigation[4], WorkCommand::reset);
    EXPECT_EQ(navigation[7], WorkCommand::flipHorizontal);
    EXPECT_EQ(commands(ToolSection::analysis)[2], WorkCommand::voi);
}

TEST(WorkCommand, PicturesTipsAndTools)
{
    EXPECT_EQ(iconName(WorkCommand::importStudy), QStringLiteral("tool-import"));
    EXPECT_EQ(iconName(WorkCommand::batchExport), QStringLiteral("tool-batchExport"));
    EXPECT_EQ(iconName(WorkCommand::restoreWorkspace), QStringLiteral("tool-restoreWorkspace"));
    EXPECT_EQ(tooltip(WorkCommand::fit), QStringLiteral("Fit \u2014 Fit all visible panes and reset their pan"));
    EXPECT_EQ(tooltip(WorkCommand::reset),
              QStringLiteral("Reset Orientation \u2014 Restore the original plane and MIP angles (Ctrl+R)"));
    EXPECT_TRUE(tooltip(WorkCommand::orthogonal).contains(u'\u00D7'));
    EXPECT_TRUE(tooltip(WorkCommand::saveWorkspace).contains(QStringLiteral("study\u2019s")));
    EXPECT_EQ(tool(WorkCommand::roi), DrawTool::roi);
    EXPECT_EQ(tool(WorkCommand::measure), DrawTool::measure);
    EXPECT_FALSE(tool(WorkCommand::segmentation));
    // Differs from the title "Reconstructions & 3D MPR". State saved under this key would no
    // longer be found if the key followed a change of title.
    EXPECT_EQ(storageKey(ToolSection::reconstruction), QStringLiteral("Reconstruction & MPR"));
    EXPECT_EQ(storageKey(ToolSection::study), QStringLiteral("Study Management"));
}

}  // namespace
}  // namespace cardenor
