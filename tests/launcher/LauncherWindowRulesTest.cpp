// The launcher window's rules without a window: the split and its divider,
// the previewed study, the delete request, the tile enabling, the status
// names, the alert texts and the album actions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include "LauncherTesting.h"
#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "launcher/AlbumStudyItem.h"
#include "launcher/LauncherActions.h"
#include "launcher/LauncherAlbums.h"
#include "launcher/LauncherLayout.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"
#include "platform/UserDefaults.h"
#include "support/FakeAdminAuthorizer.h"
#include "support/QtPrinting.h"
#include "workspace/Workspace.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// Wires one LauncherState to a catalogue in a temporary folder. A, B and C are separate studies, A
// carries a CT and a PET series, and M is merged into B. Members are constructed in the order they
// are declared, so dir has to come before the files placed in it, and db, filters, albumKey and
// model before state, which is built from them.
class LauncherWindowRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<StudyRecord> records;
        // All three get the default date, so sorting by date leaves them in the order they are
        // stored here. The focus test depends on that tie.
        for (const char* id : {"A", "B", "C"}) records.push_back(launcherRecord(id, QStringLiteral("P ") + id));
        SeriesMap series;
        series.emplace("s1", launcherSeries("s1", "CT WB", "CT"));
        series.emplace("s2", launcherSeries("s2", "PET WB", "PT"));
        records[0].series = series;
        // A merged study is stored with the others but is not in the worklist, so db.worklist()
        // holds A, B and C at positions 0 to 2. The drop test uses M as an id that exists and must
        // still be refused.
        StudyRecord merged = launcherRecord("M", "P M");
        merged.mergedInto = QStringLiteral("B");
        records.push_back(merged);
        db.save(records);
    }
    // Stores a new album and returns a local copy with the same id. Later changes to the copy
    // reach the catalogue only through another saveAlbum.
    StudyAlbum album(const QString& name)
    {
        StudyAlbum a = StudyAlbum::makeNew();
        a.name = name;
        db.saveAlbum(a);
        return a;
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
    // The database and the state share one defaults file in the temporary folder, so the
    // preferences they are given here do not mix with the user's own.
    StudyDatabase db{dir.filePath("Studies.json"), StudyDatabase::Services{&defaults, {}}};
    StudyFilters filters;
    QString albumKey;
    Workspace model;
    // The state works on the fixture's albumKey itself, which is why the album tests can read the
    // active album back from that member.
    LauncherState state{db, {filters, albumKey}, &model, nullptr, &defaults};
};

}  // namespace

// The divider takes 7, so a width of 1200 with a table minimum of 870 leaves 1200 - 870 - 7 = 323
// for the preview. A stored 240 fits, and the table gets 1200 - 7 - 240 = 953. At 970 just 93 is
// left, less than the smallest preview of 100, so the preview goes under the table and both take
// the full width.
TEST(LauncherSplit, SharesTheWidthOrStacksThePreview)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double width, height, stored;
        bool side;
        double table, preview, previewHeight;
    } cases[] = {
        {970, 400, 240, false, 970, 970, 120},  // available 93: stacked, 0.3 × height
        {970, 900, 240, false, 970, 970, 180},  // … at most 180
        {1200, 600, 240, true, 953, 240, 600},
        {1200, 600, 50, true, 1093, 100, 600},  // at least 100
        {1200, 600, 600, true, 870, 323, 600},  // at most the 323 available
        {1200, 600, nan, true, 953, 240, 600},  // a stored non-number counts as 240
        {1200, 600, std::numeric_limits<double>::infinity(), true, 953, 240, 600},
    };
    for (const Case& c : cases) {
        const LauncherSplit split = launcherSplit(c.width, c.height, 870, c.stored);
        SCOPED_TRACE(testing::Message() << c.width << " " << c.stored);
        EXPECT_EQ(split.sideBySide, c.side);
        EXPECT_DOUBLE_EQ(split.tableWidth, c.table);
        EXPECT_DOUBLE_EQ(split.previewWidth, c.preview);
        EXPECT_DOUBLE_EQ(split.previewHeight, c.previewHeight);
    }
    // The window's minimum is the table's minimum but at least 865: 870 passes unchanged and 600
    // is raised.
    EXPECT_EQ(launcherMinimumWidth(870), 870);
    EXPECT_EQ(launcherMinimumWidth(600), 865);
}

// A drag subtracts the movement from the width it started with, because the preview lies to the
// right of the divider: 240 - (-40) = 280. A step adds its signed amount instead, so 110 - 24 =
// 86. Both results are then held between 100 and the available width, which turns 86 into 100 and
// 280 + 500 = 780 into 323.
TEST(LauncherSplit, DividerDragAndStepStayWithinBounds)
{
    EXPECT_EQ(dividerDragWidth(240, -40, 323), 280);  // 40 to the left widens
    EXPECT_EQ(dividerDragWidth(280, 500, 323), 100);
    EXPECT_EQ(dividerDragWidth(280, -500, 323), 323);
    EXPECT_EQ(dividerStepWidth(320, 24, 330), 330);  // not 344
    EXPECT_EQ(dividerStepWidth(110, -24, 330), 100);
    EXPECT_EQ(dividerStepWidth(200, -24, 330), 176);
}

// Ordering comparisons with a NaN are false, so limiting a value to a range does not catch it. It
// has to be recognised as a non-number, or it would spread into the widths of the table and the
// preview.
TEST_F(LauncherWindowRules, AStoredNonNumberPreviewWidthCountsAsTheDefault)
{
    defaults.set(LauncherState::previewWidthKey, PlistValue(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(state.previewWidth(), 240);  // the watcher
    // A second state built after the value was stored covers the other way in: reading the
    // preference at construction instead of being told of a change.
    LauncherState fresh(db, {filters, albumKey}, nullptr, nullptr, &defaults);
    EXPECT_EQ(fresh.previewWidth(), 240);
}

// previewedStudy returns one of the pointers it was given, so the checks compare addresses and not
// contents. The worklist must stay unchanged while these pointers are in use.
TEST_F(LauncherWindowRules, ThePreviewShowsTheFocusedSelectedStudyElseTheFirst)
{
    const auto& w = db.worklist();
    const std::vector<const StudyRecord*> selected{&w[1], &w[2]};
    // C wins although B stands first in the list, since the focus is looked for before the
    // fallback to the first entry.
    EXPECT_EQ(previewedStudy(selected, QString("C")), &w[2]);
    EXPECT_EQ(previewedStudy(selected, QString("A")), &w[1]);  // not selected: the first
    EXPECT_EQ(previewedStudy(selected, std::nullopt), &w[1]);
    // With nothing selected the focus alone does not bring up a study.
    EXPECT_EQ(previewedStudy({}, QString("A")), nullptr);
}

// setSelection compares the new set with the previous one and gives the focus to a row that was
// added. A set carries no click order, so among several added rows the order on screen decides.
TEST_F(LauncherWindowRules, FocusTakesTheGainedRowThatComesFirstOnScreen)
{
    // Date order descending; equal dates keep catalogue order: A, B, C.
    state.setSelection({"C"});
    EXPECT_EQ(state.focusedStudy(), QString("C"));
    state.setSelection({"A", "B", "C"});  // gains A and B: A is shown first
    EXPECT_EQ(state.focusedStudy(), QString("A"));
    // The focus stays on A although A has just left the selection. focusedStudy can therefore name
    // an unselected study, and this is the case for which previewedStudy has its fallback.
    state.setSelection({"B"});  // only losses: the focus stays
    EXPECT_EQ(state.focusedStudy(), QString("A"));
}

// requestLauncherDeletion deletes nothing itself; it fills the fields the alerts are shown from.
// One series goes to pendingSeries with its study in seriesStudy, whole studies go to
// studiesToDelete with deletePresented set. The series path is taken here when one study is
// selected and the preview's series id is found in it. An empty selection sets neither.
TEST_F(LauncherWindowRules, DeleteAsksForTheChosenSeriesElseTheSelectedStudies)
{
    requestLauncherDeletion(state);  // nothing selected
    EXPECT_FALSE(state.deletePresented);
    EXPECT_FALSE(state.pendingSeries);

    state.setSelection({"A"});
    state.previewSelection->studyID = QString("A");
    state.previewSelection->setSeriesID(QString("s2"));
    requestLauncherDeletion(state);
    ASSERT_TRUE(state.pendingSeries);
    EXPECT_EQ(state.pendingSeries->name, "PET WB");
    EXPECT_EQ(state.seriesStudy, "A");
    EXPECT_FALSE(state.deletePresented);

    // No alert answers the request in this test, so the field is emptied by hand before the next
    // one; otherwise the old series would still be there when the check looks for none.
    state.pendingSeries.reset();
    state.previewSelection->setSeriesID(QString("gone"));  // a series the study lacks
    requestLauncherDeletion(state);
    EXPECT_FALSE(state.pendingSeries);
    EXPECT_TRUE(state.deletePresented);

    state.deletePresented = false;
    state.previewSelection->setSeriesID(QString("s2"));
    state.setSelection({"A", "B"});  // two studies: the studies, whatever the preview holds
    requestLauncherDeletion(state);
    EXPECT_FALSE(state.pendingSeries);
    EXPECT_TRUE(state.deletePresented);
    // studiesToDelete holds copies of the chosen studies in order, A before B, ready for the
    // alert's count.
    ASSERT_EQ(state.studiesToDelete.size(), 2u);
    EXPECT_EQ(state.studiesToDelete[0].id, "A");
}

// Launch goes by the selected rows, Edit needs one distinct study, and Export and Delete need any
// selection at all. Launch accepts a single row or a pair of studies; a third study turns it off
// again.
TEST_F(LauncherWindowRules, TileEnablingCountsRowsForLaunchAndStudiesForTheRest)
{
    // A is expanded first so that its two series rows are among the visible rows and their ids can
    // be collected for the cases below.
    state.setExpanded({"A"});
    const std::vector<LauncherRow> rows = state.visibleRows();
    QStringList seriesRows, acquisitionRows;
    for (const LauncherRow& row : rows) {
        if (row.series) seriesRows << row.id();
        else if (row.acquisition) acquisitionRows << row.id();
    }
    ASSERT_EQ(seriesRows.size(), 2);
    struct Case {
        std::set<QString> selection;
        bool exportDelete, launch, edit;
    } cases[] = {
        {{}, false, false, false},
        {{seriesRows[0]}, true, true, true},
        {{seriesRows[0], seriesRows[1]}, true, false, true},  // one study, two rows
        {{"A", "B"}, true, true, false},                      // a comparable pair
        {{"A", "B", "C"}, true, false, false},
        {{"A", seriesRows[0]}, true, false, true},  // a study and a series: no pair
    };
    for (const Case& c : cases) {
        state.setSelection(c.selection);
        // selectedStudies counts a study once however many of its rows are chosen. Study A
        // together with one of its series gives two rows but a count of 1, so Edit is on while
        // Launch is off.
        const LauncherTileEnabling e = launcherTileEnabling(state.selectedRows(), state.selectedStudies().size());
        SCOPED_TRACE(QStringList(c.selection.begin(), c.selection.end()).join(",").toStdString());
        EXPECT_EQ(e.exportStudies, c.exportDelete);
        EXPECT_EQ(e.deleteStudies, c.exportDelete);
        EXPECT_EQ(e.launch, c.launch);
        EXPECT_EQ(e.edit, c.edit);
    }
}

// The four built-in names lead in a fixed order, whether or not a study uses them. Custom names
// follow once each: the second "Case 10" and the empty name drop out. Case counts, so "read" is a
// custom name beside "Read", and digits compare as numbers, which puts "Case 2" before "Case 10".
TEST(LauncherFilterStatuses, BuiltInsThenCustomNamesInNaturalOrder)
{
    std::vector<StudyRecord> worklist;
    for (const char* status : {"Case 10", "Read", "Case 2", "", "Case 10", "read"}) {
        // The current size serves as the id, giving 0 to 5, so the repeated status belongs to two
        // distinct studies.
        StudyRecord r = launcherRecord(QString::number(worklist.size()), "P");
        r.statusName = QString::fromUtf8(status);
        worklist.push_back(r);
    }
    StudyFilters filters;
    EXPECT_EQ(filterStatusNames(worklist, filters),
              (std::vector<QString>{"Read", "Reviewed", "Pending", "Signed", "Case 2", "Case 10", "read"}));
    filters.status = QStringLiteral("Archived");  // no study carries it any longer
    // The active filter is listed even for an empty worklist, so a picker can still show the value
    // it is filtering by.
    const std::vector<QString> names = filterStatusNames({}, filters);
    EXPECT_EQ(names, (std::vector<QString>{"Read", "Reviewed", "Pending", "Signed", "Archived"}));
}

// The count shapes the wording as well as the number. For one study the title loses "selected" and
// the button turns singular, while the note about the DICOM files stays the same.
TEST(LauncherAlerts, TitlesMessagesAndButtons)
{
    const LauncherAlertText two = deleteStudiesAlert(2);
    EXPECT_EQ(two.title, "Delete selected studies from the database?");
    EXPECT_EQ(two.message, "2 selected studies\nThe original DICOM files stay in their folder.");
    EXPECT_EQ(two.cancel, "Cancel");
    EXPECT_EQ(two.confirm, "Delete Studies");
    const LauncherAlertText one = deleteStudiesAlert(1);
    EXPECT_EQ(one.title, "Delete study from the database?");
    EXPECT_EQ(one.message, "1 selected study\nThe original DICOM files stay in their folder.");
    EXPECT_EQ(one.confirm, "Delete Study");

    StudyRecord first = launcherRecord("1", "P", "2024-03-01");
    first.title = "PET/CT FDG";
    // The first study in the vector lends its title and date to the message, so the order of the
    // list decides which study is named as the target.
    const LauncherAlertText merge = mergeStudiesAlert({first, launcherRecord("2", "P")});
    EXPECT_EQ(merge.title, "Merge 2 selected studies?");
    EXPECT_EQ(merge.message, "All series will appear under PET/CT FDG (2024-03-01). The original DICOM files keep "
                             "their study identifiers.");
    EXPECT_EQ(merge.confirm, "Merge Studies");
    // An empty list must not lead to reading a first element; title and date simply come out
    // empty.
    EXPECT_EQ(mergeStudiesAlert({}).message,
              "All series will appear under  (). The original DICOM files keep their study identifiers.");
    EXPECT_EQ(removeSeriesAlert("CT WB").title, "Remove series from the database?");
    EXPECT_EQ(removeSeriesAlert("CT WB").confirm, "Delete Series");
    EXPECT_EQ(deleteAlbumAlert("Lymphoma").title, "Delete album?");
    EXPECT_EQ(deleteAlbumAlert("Lymphoma").message, "Lymphoma");
    EXPECT_EQ(deleteAlbumAlert("Lymphoma").confirm, "Delete Album");
}

// The first argument says whether the drag began in this process and the second lists the formats
// it offers. Both conditions have to hold, and the own format may stand anywhere in the list, as
// it does after "text/plain".
TEST(AlbumTabDrag, OnlyOwnAlbumStudyDragsAreTaken)
{
    const QString own = AlbumStudyItem::mimeType;
    EXPECT_EQ(albumTabDragEntry(false, {own}), AlbumDragAnswer::none);  // another process
    EXPECT_EQ(albumTabDragEntry(true, {}), AlbumDragAnswer::none);
    EXPECT_EQ(albumTabDragEntry(true, {"application/x-cardenor-series"}), AlbumDragAnswer::none);
    EXPECT_EQ(albumTabDragEntry(true, {"text/plain", own}), AlbumDragAnswer::copy);

    std::unique_ptr<QMimeData> three(AlbumStudyItem::encode({"A", "B", "A"}));
    // The decoded ids form a set, so the repeated A counts once.
    EXPECT_EQ(albumTabDropIDs(*three), (std::set<QString>{"A", "B"}));
    QMimeData damaged;
    // The array is not closed and ends in bytes that are not valid UTF-8. Nothing is taken from
    // it, not even the readable "A", so a broken drag cannot add part of its studies.
    damaged.setData(own, QByteArray("[\"A\", 7, \xff\xfe"));
    EXPECT_TRUE(albumTabDropIDs(damaged).empty());
    QMimeData other;
    // The content would parse, but it is stored under another type. The type decides, not the
    // shape of the data.
    other.setData("application/x-cardenor-series", "[\"A\"]");
    EXPECT_TRUE(albumTabDropIDs(other).empty());
}

// albumTabState takes the tab's own album, the active album and the drop target, in that order. An
// empty value in the first two stands for All Studies.
TEST(AlbumTabLook, TheDropTargetWinsOverActive)
{
    const std::optional<QString> a = QString("A"), b = QString("B"), none;
    EXPECT_EQ(albumTabState(a, a, a), AlbumTabState::dropTarget);
    EXPECT_EQ(albumTabState(a, a, b), AlbumTabState::active);
    EXPECT_EQ(albumTabState(a, b, none), AlbumTabState::plain);
    EXPECT_EQ(albumTabState(none, none, a), AlbumTabState::active);  // All Studies: never a drop target
    // Here the tab's album and the drop target are both empty. Comparing the two alone would call
    // that a match, so an empty target has to mean that there is none.
    EXPECT_EQ(albumTabState(none, a, none), AlbumTabState::plain);
    const QColor accent(0, 122, 255);
    const AlbumTabLook drop = albumTabLook(AlbumTabState::dropTarget, accent, Qt::black, Qt::gray);
    // QColor keeps its channels as integers, so an opacity such as 0.24 does not come back exactly
    // and is compared with a tolerance.
    EXPECT_NEAR(drop.fill.alphaF(), 0.24, 0.01);
    EXPECT_EQ(drop.stroke, accent);
    EXPECT_NEAR(albumTabLook(AlbumTabState::active, accent, Qt::black, Qt::gray).fill.alphaF(), 0.1, 0.01);
    EXPECT_NEAR(albumTabLook(AlbumTabState::plain, accent, Qt::black, Qt::gray).fill.alphaF(), 0.025, 0.01);
}

// dropStudies first keeps the ids that are in the worklist. If none is left it returns false and
// the album stays as it was; otherwise the ids join includedStudyIDs and leave excludedStudyIDs.
// From A, B, C and M, the three unmerged studies are added.
TEST_F(LauncherWindowRules, DropsAddWorklistStudiesOnly)
{
    StudyAlbum lymphoma = album("Lymphoma");
    lymphoma.excludedStudyIDs = std::set<QString>{"C"};
    db.saveAlbum(lymphoma);
    EXPECT_FALSE(LauncherAlbums::dropStudies(state, {"M", "unknown"}, lymphoma));  // merged or never catalogued
    // The set is still absent, not empty, which shows that the refused drop stored nothing in the
    // album.
    EXPECT_FALSE(db.albums().front().includedStudyIDs);
    EXPECT_TRUE(LauncherAlbums::dropStudies(state, {"A", "B", "C", "M"}, lymphoma));
    EXPECT_EQ(db.albums().front().includedStudyIDs, (std::set<QString>{"A", "B", "C"}));
    EXPECT_EQ(db.albums().front().excludedStudyIDs, std::set<QString>{});  // C returned by hand

    // The local copy now describes an album that is gone. dropStudies has to find the album in the
    // catalogue by its id instead of storing the copy, which would bring the album back.
    db.deleteAlbum(lymphoma.id);
    EXPECT_FALSE(LauncherAlbums::dropStudies(state, {"A"}, lymphoma));
    EXPECT_EQ(state.message(), QString("This album was removed."));
}

// When a drag moves between tabs, the new tab's entry can come before the old tab's leave.
// Clearing therefore names the tab it comes from and takes effect while that tab is still the
// target; otherwise X would wipe out the highlight of Y.
TEST_F(LauncherWindowRules, TheDropHighlightLeavesOnlyFromItsOwnTab)
{
    LauncherAlbums::setDropTarget(state, true, "X");
    LauncherAlbums::setDropTarget(state, true, "Y");
    LauncherAlbums::setDropTarget(state, false, "X");  // already moved on
    EXPECT_EQ(state.dropAlbumID, QString("Y"));
    LauncherAlbums::setDropTarget(state, false, "Y");
    EXPECT_FALSE(state.dropAlbumID);
}

// createAlbum prepares the draft and opens the sheet. saveDraftAlbum closes the sheet and sets
// albumKey after a successful write, so a failed one leaves the sheet, the draft and the active
// album as they were, with a message added.
TEST_F(LauncherWindowRules, SavingTheDraftActivatesItHereAndAFailureKeepsTheSheet)
{
    LauncherAlbums::createAlbum(state);
    EXPECT_EQ(state.sheet, QString("Create Album"));
    EXPECT_EQ(state.draftAlbum.automaticallyIncludesMatches, false);
    // A name of nothing but white space counts as blank. The trimming is for this test alone: the
    // name is stored as typed, with its leading spaces.
    for (const char* blank : {"", "   ", " \n\t"}) {
        state.draftAlbum.name = QString::fromUtf8(blank);
        EXPECT_FALSE(LauncherAlbums::canSave(state.draftAlbum)) << blank;
    }
    state.draftAlbum.name = "  Lung";
    EXPECT_TRUE(LauncherAlbums::canSave(state.draftAlbum));

    // A folder where "Albums.json" should be: the write fails.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Albums.json"));
    EXPECT_FALSE(LauncherAlbums::saveDraftAlbum(state));
    EXPECT_EQ(state.sheet, QString("Create Album"));
    EXPECT_TRUE(state.message());
    EXPECT_TRUE(db.albums().empty());
    EXPECT_EQ(albumKey, "");

    // With the folder out of the way the same draft saves on the second try, without being entered
    // again.
    ASSERT_TRUE(QDir(dir.path()).rmdir("Albums.json"));
    EXPECT_TRUE(LauncherAlbums::saveDraftAlbum(state));
    EXPECT_FALSE(state.sheet);
    ASSERT_EQ(db.albums().size(), 1u);
    EXPECT_EQ(db.albums().front().name, "  Lung");  // as typed
    EXPECT_EQ(albumKey, state.draftAlbum.id);
    EXPECT_EQ(LauncherAlbums::activeAlbumID(state), state.draftAlbum.id);
}

// Menu items are plain data with an action to call, so the rules and effects of the menus can be
// tested here without a QMenu. The steps build on each other: the albums made first are the ones
// later filled, emptied and deleted.
TEST_F(LauncherWindowRules, MembershipMenuItemsAndTheirFailures)
{
    NoFileManager files;
    // The counter tells whether the export got as far as asking for a folder. The empty answer
    // stands for a cancelled panel, so no export follows.
    struct Panels : CancelledPanels {
        int exportAsked = 0;
        std::optional<ExportChoice> chooseExportFolder(const std::optional<QString>&, bool) override
        {
            ++exportAsked;
            return {};
        }
    } panels;
    // Each object is built from those above it, so the order of these declarations matters, and
    // they are destroyed in reverse.
    LauncherSeriesActions series(state, files, panels);
    LauncherActions actions(state, series);
    LauncherMenuActions menus(state, series, actions);

    std::vector<LauncherMenuItem> items = menus.albumMenuItems({"A"});
    ASSERT_EQ(items.size(), 1u);  // no active album: no removal
    EXPECT_EQ(items[0].title, "Add Study to Album");
    ASSERT_EQ(items[0].children.size(), 1u);
    EXPECT_EQ(items[0].children[0].title, "No Albums");
    EXPECT_EQ(items[0].children[0].role, LauncherMenuItem::Role::text);
    EXPECT_EQ(menus.albumMenuItems({"A", "B", "C"})[0].title, "Add 3 Studies to Album");
    EXPECT_EQ(menus.albumMenuItems({})[0].title, "Add 0 Studies to Album");

    const StudyAlbum rules = album("Rules");  // includes by its (empty) rules
    StudyAlbum byHand = album("By hand");
    items = menus.albumMenuItems({"A"});
    // Both albums are offered in catalogue order, so child 1 of the menu and db.albums()[1] are
    // the same album.
    ASSERT_EQ(items[0].children.size(), 2u);
    EXPECT_EQ(items[0].children[1].title, "By hand");
    items[0].children[1].action();
    EXPECT_EQ(db.albums()[1].includedStudyIDs, std::set<QString>{"A"});

    state.setAlbumKey(rules.id);
    items = menus.albumMenuItems({"A", "B"});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].title, "Remove from This Album");
    state.setAlbumKey("");  // the menu keeps the album it was built for
    items[1].action();
    // Removal writes the ids to excludedStudyIDs. An album that includes by rules would take the
    // studies in again if they were merely left out of its included set.
    EXPECT_EQ(db.albums()[0].excludedStudyIDs, (std::set<QString>{"A", "B"}));

    // Deleted meanwhile by another window (the windows share the catalogue).
    items = menus.albumMenuItems({"A"});
    db.deleteAlbum(byHand.id);
    items[0].children[1].action();
    EXPECT_EQ(state.message(), QString("This album was removed."));

    const LauncherMenuItem label = LauncherMenuActions::deleteStudiesLabel(3);
    EXPECT_EQ(label.title, QString::fromUtf8("Delete 3 Studies\u2026"));
    EXPECT_EQ(label.role, LauncherMenuItem::Role::destructive);
    EXPECT_EQ(label.symbol, "trash");

    // An empty list ends before the panel is shown, so the user is not asked for a folder with
    // nothing to put in it.
    menus.exportAnonymizedStudies({});
    EXPECT_EQ(panels.exportAsked, 0);
    {
        FakeAdminAuthorizer authorizer{&state.prefs};
        AdminAuthorizer::setShared(&authorizer);
        menus.exportAnonymizedStudies({db.worklist()[0]});  // security off: straight to the panel
        // The shared pointer refers to a local object, so it has to be cleared before the block
        // ends and the authorizer is destroyed.
        AdminAuthorizer::setShared(nullptr);
        EXPECT_EQ(panels.exportAsked, 1);
        EXPECT_EQ(authorizer.requests, 0);
    }

    // The replaced reader returns one issue and no images. Opening then ends with that issue as
    // the message, which tells the test which study was read.
    state.openServices.read = [](const StudyRecord& record) {
        StudyImport read;
        read.issues << QStringLiteral("read ") + record.id;
        return read;
    };
    menus.launchStudy(db.worklist()[1]);
    // launchStudy returns before its read has finished. The wait runs the event loop until busy is
    // cleared, and the message is not meaningful before that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.busy; }));
    EXPECT_EQ(state.message(), QString("read B"));
    // compareStudy opens nothing by itself; it stores the study in compareRecord, and the second
    // one is chosen later.
    menus.compareStudy(db.worklist()[2]);
    ASSERT_TRUE(state.compareRecord);
    EXPECT_EQ(state.compareRecord->id, "C");
}

// The lock held here plays the other window. An flock belongs to the open file description, so it
// also holds back a second open of the same file within this process.
TEST_F(LauncherWindowRules, TheStatusLineSaysSoWhileAnotherWindowWritesTheStudyList)
{
    const int held = ::open(QFile::encodeName(dir.filePath(".Studies.json.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The call returns although the lock is taken, so the write has to wait in the background and
    // the message can appear meanwhile.
    db.setComment(QStringLiteral("later"), QStringLiteral("A"));
    // Runs the event loop in short turns until the condition holds, since messages from background
    // work arrive through it. The deadline of 10 seconds makes a condition that does not come true
    // fail the test instead of hanging it; the last done() gives the result.
    const auto until = [](const std::function<bool()>& done) {
        const QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        return done();
    };
    EXPECT_TRUE(until([&] { return state.message() == StudyDatabase::waitingSentence; }));
    ::close(held);
    // Closing the descriptor gives up the lock. The waiting write can then go through, and the
    // waiting message is taken back.
    EXPECT_TRUE(until([&] { return !state.message(); }));
    EXPECT_EQ(db.records()[0].comment, QStringLiteral("later"));
}
