/*
 * Checks the rules by which a launcher row and its status are shown and sorted. Rows are built
 * straight from pointers to in-memory records, so no window or database is needed. The status
 * tests move from exact names to the fallbacks for odd or absent values.
 */
#include <gtest/gtest.h>

#include "LauncherTesting.h"
#include "launcher/LauncherRow.h"
#include "launcher/StudyStatuses.h"
#include "support/QtPrinting.h"

using namespace cardenor;
using namespace cardenor::test;

TEST(LauncherRow, IdentityTitleAndKind)
{
    StudyRecord record = launcherRecord("R", "DOE JANE");
    SeriesIndex series = launcherSeries("S", "CT WB", "CT");
    auto acquisition = std::make_shared<BrowserAcquisition>();
    acquisition->id = "A";
    acquisition->title = "PET/CT";

    const LauncherRow study{&record, nullptr, nullptr};
    const LauncherRow acq{&record, acquisition, nullptr};
    const LauncherRow both{&record, acquisition, &series};
    const LauncherRow seriesOnly{&record, nullptr, &series};
    EXPECT_EQ(study.id(), "R");
    EXPECT_EQ(acq.id(), "R|acq|A");
    // The series wins over the acquisition and its id leaves the acquisition out, so the id is the
    // same with or without one.
    EXPECT_EQ(both.id(), "R|series|S");
    EXPECT_EQ(seriesOnly.id(), "R|series|S");
    EXPECT_TRUE(study.isStudyRow());
    EXPECT_FALSE(acq.isStudyRow());
    EXPECT_FALSE(both.isStudyRow());
    EXPECT_EQ(study.title(), "DOE JANE");
    EXPECT_EQ(acq.title(), "PET/CT");
    EXPECT_EQ(both.title(), "CT WB");
}

TEST(LauncherRow, StatusSortKeys)
{
    // The first digit groups the rows: 0 to 3 for built-in statuses in whatever letter case, 5 for
    // custom names, 6 for an empty or absent one. Custom names follow without case or accents, so
    // both spellings of emergency share a key.
    const std::vector<std::pair<std::optional<QString>, QString>> cases{
        {QStringLiteral("Read"), "0"},         {QStringLiteral("read"), "0"},
        {QStringLiteral("READ"), "0"},         {QStringLiteral("reviewed"), "1"},
        {QStringLiteral("Pending"), "2"},      {QStringLiteral("SIGNED"), "3"},
        {QStringLiteral("Émergency"), "5emergency"}, {QStringLiteral("emergency"), "5emergency"},
        {QString(), "6"},                      {std::nullopt, "6"},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(statusSortKey(name), key) << name.value_or("(absent)").toStdString();
}

TEST(LauncherRow, ControlCharacters)
{
    EXPECT_TRUE(containsControlCharacter("Smith\tJ"));
    EXPECT_TRUE(containsControlCharacter("Smith\nJ"));
    EXPECT_TRUE(containsControlCharacter(QString::fromUtf8("a\u200Bb")));  // zero-width space, Cf
    EXPECT_FALSE(containsControlCharacter("Smith, J. (2)"));
    EXPECT_FALSE(containsControlCharacter(""));
}

TEST(StatusColors, StoredBuiltInOrGrey)
{
    StudyRecord r = launcherRecord("R", "X");
    EXPECT_FALSE(StatusColors::color(r));
    r.statusName = "";
    EXPECT_FALSE(StatusColors::color(r));

    const QColor reviewed = defaultStudyStatuses()[1].color();
    // Each stored colour here is unusable: absent, four components, 1.2 out of range, or not a
    // number. The name then decides.
    for (const auto& rgb : std::vector<std::optional<std::vector<double>>>{
             std::nullopt, std::vector<double>{0.1, 0.2, 0.3, 1.0}, std::vector<double>{0.1, 1.2, 0.3},
             std::vector<double>{std::nan(""), 0, 0}}) {
        r.statusRGB = rgb;
        r.statusName = "Reviewed";
        EXPECT_EQ(StatusColors::color(r), reviewed);
        r.statusName = "Urgent";
        EXPECT_EQ(StatusColors::color(r), secondaryStatusColor());
    }
    // The range includes 0 and 1, and a usable stored colour beats the grey that Urgent got above.
    r.statusRGB = std::vector<double>{0, 0.5, 1};
    EXPECT_EQ(StatusColors::color(r), QColor::fromRgbF(0, 0.5f, 1));
}
