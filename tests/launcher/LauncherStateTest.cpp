/*
 * Checks what a launcher state keeps, shares and forgets, using a real database and settings file
 * in a temporary directory and no widgets. A window lends its filters and album key to each state
 * by reference, while the settings are common to all states built on them, so the tests can tell
 * apart what belongs to the window, to the settings and to one state. The last test follows a
 * catalogue from a reader thread to the visible rows: the index is prepared beside the read, and
 * the state takes it as it is while the worklist stays the same.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include "core/Date.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherState.h"
#include "platform/UserDefaults.h"
#include "support/QtPrinting.h"
#include "LauncherTesting.h"

using namespace cardenor;

namespace {

// Holds what outlives a single launcher. share() hands out references to the two fields, so a
// Window has to live longer than the states made from it.
struct Window {
    StudyFilters filters;
    QString albumKey;
    LauncherState::WindowShare share() { return {filters, albumKey}; }
};

class LauncherStateTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
    StudyDatabase db{dir.filePath("Studies.json"), StudyDatabase::Services{&defaults, {}}};
};

}  // namespace

TEST_F(LauncherStateTest, NewLauncherSortsByThePreferenceAndStartsEmpty)
{
    Window window;
    {
        LauncherState state(db, window.share(), nullptr, nullptr, &defaults);
        EXPECT_EQ(state.sort(), preferredLauncherSort(false));
        EXPECT_EQ(state.sort().front().field, LauncherSortField::date);
        EXPECT_FALSE(state.sort().front().ascending);
        EXPECT_EQ(state.previewWidth(), 240);
        EXPECT_EQ(state.minimumStudyTableWidth(), 870);
        EXPECT_TRUE(state.draftAlbum.name.isEmpty());
        // The draft album already has an id although it has no name yet.
        EXPECT_FALSE(state.draftAlbum.id.isEmpty());
        EXPECT_FALSE(state.previewSelection->studyID);
        EXPECT_FALSE(state.previewSelection->seriesID());
    }
    // The first state is gone by now, so the next one must find the preference while it is being
    // built and not through a change notice.
    defaults.set(LauncherState::sortByNameKey, true);
    LauncherState state(db, window.share(), nullptr, nullptr, &defaults);
    EXPECT_EQ(state.sort(), (LauncherSort{{LauncherSortField::title, true}}));
    EXPECT_FALSE(defaults.keys().contains(LauncherState::previewWidthKey));  // creating writes no setting
}

TEST_F(LauncherStateTest, WindowsShareTheDefaultsAndKeepTheirOwnAlbums)
{
    Window one, two;
    LauncherState a(db, one.share(), nullptr, nullptr, &defaults);
    LauncherState b(db, two.share(), nullptr, nullptr, &defaults);
    // The key is written through to the window's own string; the other window's string is
    // untouched.
    a.setAlbumKey("ALBUM-A");
    EXPECT_EQ(one.albumKey, "ALBUM-A");
    EXPECT_EQ(b.albumKey(), "");

    defaults.set(LauncherState::sortByNameKey, true);  // the settings window
    // Both states follow the setting at once, with no event loop run in between.
    EXPECT_EQ(a.sort().front().field, LauncherSortField::title);
    EXPECT_EQ(b.sort().front().field, LauncherSortField::title);
    // The width travels through the defaults: one state stores it and the other reads the same
    // value.
    a.setPreviewWidth(310);
    EXPECT_EQ(b.previewWidth(), 310);
    EXPECT_EQ(defaults.real(LauncherState::previewWidthKey), 310);
}

TEST_F(LauncherStateTest, ANewLauncherOfTheWindowKeepsFiltersAndAlbumOnly)
{
    Window window;
    {
        LauncherState first(db, window.share(), nullptr, nullptr, &defaults);
        StudyFilters filters;
        filters.modality = "PT";
        first.setFilters(filters);
        first.setAlbumKey("K");
        first.setQuery("smith");
        first.setSelection({"1"});
        first.toggleExpanded("1");
        first.setMessage(QStringLiteral("Imported 2 studies."));
    }
    LauncherState again(db, window.share(), nullptr, nullptr, &defaults);
    // Filters and album key live in the Window, so they survive the first state; what is checked
    // below died with it.
    EXPECT_EQ(again.filters().modality, "PT");
    EXPECT_EQ(again.albumKey(), "K");
    EXPECT_TRUE(again.query().isEmpty());
    EXPECT_TRUE(again.selection().empty());
    EXPECT_TRUE(again.expanded().empty());
    EXPECT_FALSE(again.message());
}

TEST_F(LauncherStateTest, ExpansionTogglesAndSelectionFocusesTheGainedStudy)
{
    Window window;
    LauncherState state(db, window.share(), nullptr, nullptr, &defaults);
    state.toggleExpanded("R");
    EXPECT_EQ(state.expanded(), std::set<QString>{"R"});
    state.toggleExpanded("R");
    EXPECT_TRUE(state.expanded().empty());
    // An id that matches no study can be selected, but it gives nothing to focus.
    state.setSelection({"unknown"});
    EXPECT_FALSE(state.focusedStudy());
}

// The catalogue's reader prepares the launcher's index with the worklist,
// sorted as a new launcher sorts: at publication the main thread takes it
// and lays the rows out in its order, without building or sorting.
TEST_F(LauncherStateTest, TheCatalogueReaderPreparesTheIndexInTheLaunchersOrder)
{
    const QString file = dir.filePath("Read/Studies.json");
    {
        std::vector<StudyRecord> records{test::launcherRecord("1.1", "BETA", "2024-01-01"),
                                         test::launcherRecord("1.2", "ALPHA", "2024-03-01"),
                                         test::launcherRecord("1.3", "GAMMA", "2023-01-01")};
        for (StudyRecord& record : records) record.importedAt = Date::now();
        StudyDatabase writer(file);
        ASSERT_TRUE(writer.save(std::move(records)));
    }
    // Set before the preparation is made from these defaults and before the state is built, so
    // both work with the title order.
    defaults.set(LauncherState::sortByNameKey, true);
    StudyDatabase::Services services{&defaults, {}};
    services.readLater = true;
    std::function<void()> read;
    // The work is kept instead of started, so the launcher state can be created while the read is
    // still pending.
    services.readStarter = [&](std::function<void()> work) { read = std::move(work); };
    std::thread::id preparedOn;
    // Wraps the launcher's own preparation just to note which thread it runs on.
    services.prepare = [&, prepare = LauncherState::cataloguePreparation(defaults)](const std::vector<StudyRecord>& worklist) {
        preparedOn = std::this_thread::get_id();
        return prepare(worklist);
    };
    StudyDatabase reading(file, services);
    Window window;
    LauncherState state(reading, window.share(), nullptr, nullptr, &defaults);
    ASSERT_TRUE(read);
    // The exchange empties `read`, so the work lives and ends with the thread. After join() the
    // result still has to be published through the main thread's event loop, hence the wait that
    // follows.
    std::thread(std::exchange(read, {})).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reading.reading(); }, 5000));

    EXPECT_NE(preparedOn, std::this_thread::get_id());
    ASSERT_TRUE(reading.prepared());
    // Compares addresses, not contents: an equal index built a second time would fail.
    EXPECT_TRUE(&state.catalogue() == reading.prepared().get()) << "the launcher indexed the catalogue again rather than take the one prepared with the read";
    EXPECT_TRUE(state.catalogue().hasOrder(state.sort()));
    QStringList titles;
    for (const LauncherRow& row : state.visibleRows()) titles << row.title();
    // The records were saved as BETA, ALPHA, GAMMA, so this is not simply the order of the file.
    EXPECT_EQ(titles, (QStringList{"ALPHA", "BETA", "GAMMA"}));

    // A worklist changed since is indexed anew.
    reading.setRecords({test::launcherRecord("1.4", "DELTA")});
    EXPECT_FALSE(reading.prepared());
    ASSERT_EQ(state.visibleRows().size(), 1u);
    EXPECT_EQ(state.visibleRows().front().title(), QString("DELTA"));
}
