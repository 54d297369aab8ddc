#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "database/StudyDatabase.h"
#include "launcher/LauncherState.h"
#include "platform/UserDefaults.h"
#include "support/QtPrinting.h"

using namespace cardenor;

namespace {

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
        EXPECT_FALSE(state.draftAlbum.id.isEmpty());
        EXPECT_FALSE(state.previewSelection->studyID);
        EXPECT_FALSE(state.previewSelection->seriesID());
    }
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
    a.setAlbumKey("ALBUM-A");
    EXPECT_EQ(one.albumKey, "ALBUM-A");
    EXPECT_EQ(b.albumKey(), "");

    defaults.set(LauncherState::sortByNameKey, true);  // the settings window
    EXPECT_EQ(a.sort().front().field, LauncherSortField::title);
    EXPECT_EQ(b.sort().front().field, LauncherSortField::title);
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
    state.setSelection({"unknown"});
    EXPECT_FALSE(state.focusedStudy());
}
