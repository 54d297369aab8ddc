/*
 * Checks which rows the launcher's lists show, in what order, and what a selection of them leads
 * to. Most tests fill a ListFixture with a worklist, change its query, sort, filters, album key or
 * expanded ids, and read the rows anew through visible() or its title and id forms. The later
 * tests pass rows or records straight to the functions that judge comparable pairs, resolve a
 * selection to studies and write the summary text. Each test builds its own data, so none depends
 * on another's order.
 */
#include <gtest/gtest.h>

#include "LauncherTesting.h"
#include "support/QtPrinting.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// About eight studies of names that the search and the order must tell apart.
ListFixture eightStudies()
{
    // The dates rise with the ids, so without a chosen sort the list runs from 8 down to 1; the
    // expected lists below rely on it.
    ListFixture f;
    f.worklist = {
        launcherRecord("1", "Smith Anna", "2024-01-01"), launcherRecord("2", "SMITH BOB", "2024-01-02"),
        launcherRecord("3", QString::fromUtf8("Émile Zola"), "2024-01-03"), launcherRecord("4", "Case 10", "2024-01-04"),
        launcherRecord("5", "Case 2", "2024-01-05"), launcherRecord("6", "Beta", "2024-01-06"),
        launcherRecord("7", "alpha", "2024-01-07"), launcherRecord("8", "Two  Spaces", "2024-01-08"),
    };
    return f;
}

}  // namespace

TEST(LauncherLists, SearchIsCaseInsensitiveAccentSensitiveAndUntrimmed)
{
    ListFixture f = eightStudies();
    f.query = "smith";
    // Newest first: study 2 is a day later than study 1, so BOB precedes Anna.
    EXPECT_EQ(f.visibleTitles(), (QStringList{"SMITH BOB", "Smith Anna"}));
    f.query = "emile";
    EXPECT_TRUE(f.visibleTitles().isEmpty());
    f.query = QString::fromUtf8("émile");
    EXPECT_EQ(f.visibleTitles(), QStringList{QString::fromUtf8("Émile Zola")});
    // Two blanks match only the name with a double space. Were the query trimmed, it would be
    // empty and all eight would show.
    f.query = "  ";
    EXPECT_EQ(f.visibleTitles(), QStringList{"Two  Spaces"});
    f.query = "Study 7";  // the title, one of the eight texts
    EXPECT_EQ(f.visibleTitles(), QStringList{"alpha"});
}

TEST(LauncherLists, TitleOrderIsNaturalAndCaseInsensitiveAndTheDefaultIsNewestFirst)
{
    ListFixture f = eightStudies();
    EXPECT_EQ(f.visibleTitles().front(), "Two  Spaces");  // date descending
    f.sort = preferredLauncherSort(true);
    // Digits compare as numbers, so 2 comes before 10, though the character "1" sorts before "2".
    // "alpha" precedes "Beta" despite its lower case, and É sorts as an E, between Case and Smith.
    EXPECT_EQ(f.visibleTitles(), (QStringList{"alpha", "Beta", "Case 2", "Case 10", QString::fromUtf8("Émile Zola"),
                                              "Smith Anna", "SMITH BOB", "Two  Spaces"}));
}

TEST(LauncherLists, AlbumKeyRestrictsOnlyWhenItNamesAnAlbum)
{
    ListFixture f = eightStudies();
    StudyAlbum album = StudyAlbum::makeNew();
    album.includedStudyIDs = std::set<QString>{"2"};
    f.albums = {album};
    // A key that matches no album leaves the list whole instead of emptying it; the id's match is
    // exact, so its lower-case form counts as unknown.
    for (const QString& key : {QString(), QStringLiteral("00000000-0000-0000-0000-000000000000"), album.id.toLower()}) {
        f.albumKey = key;
        EXPECT_EQ(f.visible().size(), 8u) << key.toStdString();
    }
    f.albumKey = album.id;
    EXPECT_EQ(f.visibleTitles(), QStringList{"SMITH BOB"});
    // Only study 1 has "anna" in its name and the album holds only study 2, so nothing passes
    // both.
    f.filters.name = "anna";  // the filters apply before the album
    EXPECT_TRUE(f.visible().empty());
}

TEST(LauncherLists, ExpandedStudyListsAcquisitionsThenTheirSeriesInPlainOrder)
{
    ListFixture f;
    StudyRecord r = launcherRecord("R", "DOE");
    SeriesMap series;
    series.emplace("s3", launcherSeries("s3", "b", "PT"));
    series.emplace("s2", launcherSeries("s2", "B", "CT"));
    series.emplace("s1", launcherSeries("s1", "B", "CT"));
    series.emplace("s9", launcherSeries("s9", "Late", "NM", "20240116", 600));
    r.series = series;
    f.worklist = {r, launcherRecord("Q", "OTHER", "2023-01-01")};
    EXPECT_EQ(f.visibleIDs(), (QStringList{"R", "Q"}));
    f.expanded = {"R"};
    const std::vector<LauncherRow> rows = f.visible();
    QStringList ids;
    // The second part of a row id tells its kind; a study row's id has no "|", so that part is
    // empty.
    for (const LauncherRow& row : rows) ids << row.id().section('|', 1, 1);
    // R, an acquisition with three series, an acquisition with one, and Q: 1 + 4 + 2 + 1 = 8. The
    // assertion ends the test on a mismatch, before the indexing below could run past the end.
    ASSERT_EQ(rows.size(), 8u);  // R, its rows, then Q
    EXPECT_TRUE(rows[1].acquisition && !rows[1].series);
    EXPECT_EQ(ids, (QStringList{"", "acq", "series", "series", "series", "acq", "series", ""}));
    // s1 and s2 share the description "B", so they come out by id, although s2 was added first.
    EXPECT_EQ(rows[2].id(), "R|series|s1");
    EXPECT_EQ(rows[3].id(), "R|series|s2");
    EXPECT_EQ(rows[4].id(), "R|series|s3");  // "b" after "B": code order
    EXPECT_EQ(rows[6].id(), "R|series|s9");
    EXPECT_EQ(rows[6].acquisition->id, rows[5].acquisition->id);

    // A study without a series index shows its row alone.
    f.expanded = {"Q"};
    EXPECT_EQ(f.visibleIDs(), (QStringList{"R", "Q"}));
}

TEST(LauncherLists, ComparablePairs)
{
    StudyRecord r = launcherRecord("R", "A");
    SeriesIndex s = launcherSeries("S", "x", "CT");
    auto a = std::make_shared<BrowserAcquisition>();
    const LauncherRow study{&r, nullptr, nullptr}, acq{&r, a, nullptr}, series{&r, a, &s};
    // The same row given twice passes: what counts here is that there are exactly two rows, both
    // studies or both acquisitions.
    EXPECT_TRUE(canCompare({study, study}));
    EXPECT_TRUE(canCompare({acq, acq}));
    EXPECT_FALSE(canCompare({series, series}));
    EXPECT_FALSE(canCompare({study, acq}));
    EXPECT_FALSE(canCompare({study}));
    EXPECT_FALSE(canCompare({study, study, study}));
}

TEST(LauncherLists, SelectionResolvesToStudiesInWorklistOrder)
{
    ListFixture f;
    StudyRecord r = launcherRecord("R", "DOE", "2024-01-01");
    SeriesMap series;
    series.emplace("s1", launcherSeries("s1", "CT", "CT"));
    r.series = series;
    f.worklist = {launcherRecord("P", "FIRST", "2020-01-01"), r};
    f.expanded = {"R"};
    const std::vector<LauncherRow> visible = f.visible();
    ASSERT_EQ(visible.size(), 4u);  // R, its acquisition, its series, P
    // Three rows of one study must yield that study once, and an id with no visible row is
    // ignored.
    std::set<QString> threeOfR{visible[0].id(), visible[1].id(), visible[2].id(), "gone"};
    std::vector<const StudyRecord*> studies = selectedStudies(selectedRows(visible, threeOfR), f.worklist);
    ASSERT_EQ(studies.size(), 1u);
    EXPECT_EQ(studies[0]->id, "R");

    // A series row stands for its study, so R is selected here without its own row.
    studies = selectedStudies(selectedRows(visible, {visible[2].id(), "P"}), f.worklist);
    ASSERT_EQ(studies.size(), 2u);
    EXPECT_EQ(studies[0]->id, "P");  // worklist order, not display order
    EXPECT_EQ(studies[1]->id, "R");
}

TEST(LauncherLists, SummaryText)
{
    StudyRecord a = launcherRecord("A", "DOE JANE");
    a.age = "045Y";
    a.patientID = "P1";
    a.modalities = {"CT", "PT"};
    a.files = TextSet{"/x/1", "/x/2"};
    const QString one = studySummaryText({&a});
    // The date is the one launcherRecord gives when none is passed. An empty comment still keeps
    // its label and the blank after it.
    EXPECT_EQ(one, "Study A\nPatient: DOE JANE\nID: P1\nAge: 045Y\nScan date: 2024-01-15\nModalities: PTCT\n"
                   "Indexed files: 2\nComment: ");
    StudyRecord b = launcherRecord("B", "X");
    b.comment = "note";
    const QString two = studySummaryText({&a, &b});
    // A blank line separates the studies, and nothing follows the last one.
    EXPECT_TRUE(two.startsWith(one + "\n\nStudy B\n"));
    EXPECT_TRUE(two.endsWith("Comment: note"));
    EXPECT_EQ(studySummaryText({}), "");
}
