// The row context menus: which menu a selection gets, the several-studies
// and one-study menus, the status submenu, and the menu in the table.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include "LauncherTesting.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherActions.h"
#include "launcher/LauncherAlbums.h"
#include "launcher/LauncherReports.h"
#include "launcher/LauncherRowMenus.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"
#include "launcher/StudyStatuses.h"
#include "launcher/views/LauncherTable.h"
#include "launcher/views/LauncherTableArea.h"
#include "platform/UserDefaults.h"
#include "support/QtPrinting.h"
#include "workspace/Workspace.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

struct NoPanels : CancelledPanels {
    std::optional<QString> chooseReportFile() override
    {
        ++reportFileAsked;
        return std::nullopt;
    }
    int reportFileAsked = 0;
};

// The entries' titles, separators as "—", submenus as "title >".
QStringList titles(const std::vector<LauncherMenuItem>& items)
{
    QStringList out;
    for (const LauncherMenuItem& item : items) {
        switch (item.role) {
        case LauncherMenuItem::Role::separator: out << QStringLiteral("—"); break;
        case LauncherMenuItem::Role::submenu: out << item.title + " >"; break;
        default: out << item.title;
        }
    }
    return out;
}

const LauncherMenuItem& find(const std::vector<LauncherMenuItem>& items, const QString& title)
{
    for (const LauncherMenuItem& item : items)
        if (item.title == title) return item;
    throw std::runtime_error("no item " + title.toStdString());
}

class LauncherRowMenusTest : public ::testing::Test {
protected:
    // A (two acquisitions: s1 on the 15th, s9 on the 16th), B and C.
    void make(int studies = 3)
    {
        std::vector<StudyRecord> records;
        for (int i = 0; i < studies; ++i) {
            const QString id(QChar('A' + i));
            StudyRecord r = launcherRecord(id, "PATIENT " + id, QStringLiteral("2024-01-1%1").arg(5 - i));
            r.files = {"/data/" + id + "/1.dcm"};
            r.classificationVersion = StudyRecord::currentClassificationVersion;
            if (i == 0) {
                r.series = SeriesMap{};
                r.series->emplace("s1", launcherSeries("s1", "CT WB", "CT"));
                r.series->emplace("s9", launcherSeries("s9", "Late", "NM", "20240116", 600));
            }
            records.push_back(r);
        }
        db.save(records);
        state = std::make_unique<LauncherState>(db, LauncherState::WindowShare{filters, albumKey}, &model, nullptr,
                                                &defaults);
        // Each read records its study and fails with a sentence.
        state->openServices.read = [this](const StudyRecord& record) {
            reads.push_back(record.id);
            StudyImport read;
            read.issues << QStringLiteral("read ") + record.id;
            return read;
        };
        series = std::make_unique<LauncherSeriesActions>(*state, files, panels);
        actions = std::make_unique<LauncherActions>(*state, *series);
        reports = std::make_unique<LauncherReports>(*state, panels, dir.filePath("home"));
        actions->setReports(reports.get());
        menuActions = std::make_unique<LauncherMenuActions>(*state, *series, *actions);
        menus = std::make_unique<LauncherRowMenus>(*state, *series, *actions, *menuActions);
    }
    // The studies the open job read for the last item chosen, in order.
    std::vector<QString> opened()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !state->busy; }));
        return std::exchange(reads, {});
    }
    // The ids of A's expanded rows: its acquisitions and series in display order.
    QStringList rowsOfA(const QString& kind)
    {
        state->setExpanded({"A"});
        QStringList ids;
        for (const LauncherRow& row : state->visibleRows())
            if (row.id().section('|', 1, 1) == kind) ids << row.id();
        return ids;
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
    StudyDatabase db{dir.filePath("Studies.json"), StudyDatabase::Services{&defaults, {}}};
    StudyFilters filters;
    QString albumKey;
    Workspace model;
    std::vector<QString> reads;
    NoFileManager files;
    NoPanels panels;
    std::unique_ptr<LauncherState> state;
    std::unique_ptr<LauncherSeriesActions> series;
    std::unique_ptr<LauncherActions> actions;
    std::unique_ptr<LauncherReports> reports;
    std::unique_ptr<LauncherMenuActions> menuActions;
    std::unique_ptr<LauncherRowMenus> menus;
};

}  // namespace

TEST_F(LauncherRowMenusTest, TheSelectionDecidesTheMenu)
{
    make();
    const QStringList acquisitions = rowsOfA("acq"), seriesRows = rowsOfA("series");
    ASSERT_EQ(acquisitions.size(), 2);
    ASSERT_EQ(seriesRows.size(), 2);

    // One series row: "Open" with its series; the catalogue may publish
    // before the item is chosen.
    std::vector<LauncherMenuItem> items = menus->rowMenu({seriesRows[0]});
    EXPECT_EQ(titles(items), QStringList{"Open"});
    db.save(db.records());
    items[0].action();
    EXPECT_EQ(opened(), std::vector<QString>{"A"});

    items = menus->rowMenu({acquisitions[1]});
    EXPECT_EQ(titles(items), QStringList{"Open"});
    items[0].action();
    EXPECT_EQ(opened(), std::vector<QString>{"A"});

    items = menus->rowMenu({acquisitions[0], acquisitions[1]});
    EXPECT_EQ(titles(items), QStringList{"Compare"});
    items[0].action();
    EXPECT_EQ(opened(), std::vector<QString>{"A"});

    // Nothing for two series rows, a study with a series or acquisition
    // row, nothing visible, or rows hidden in a collapsed study.
    const std::vector<std::set<QString>> none{
        {seriesRows[0], seriesRows[1]}, {"A", seriesRows[0]}, {"B", acquisitions[0]}, {}, {"gone"}};
    for (const std::set<QString>& ids : none) EXPECT_TRUE(menus->rowMenu(ids).empty()) << ids.size();
    state->setExpanded({});
    EXPECT_TRUE(menus->rowMenu({seriesRows[0]}).empty());

    // Two studies and a series row: the several-studies menu with the
    // compare item, the series row ignored; display order (A, then B).
    state->setExpanded({"A"});
    items = menus->rowMenu({"B", "A", seriesRows[0]});
    EXPECT_EQ(titles(items),
              (QStringList{"2 Studies Selected", "—", "Compare Selected Studies (Prior / Current)", "—",
                           "Set Status for 2 Studies >", "Add 2 Studies to Album >", "Merge Selected Studies", "—",
                           "Export 2 Studies (DICOM)…", "Anonymize & Export 2 Studies…", "—", "Delete 2 Studies…"}));
    EXPECT_EQ(items[0].role, LauncherMenuItem::Role::text);
    find(items, "Compare Selected Studies (Prior / Current)").action();
    EXPECT_EQ(opened(), std::vector<QString>{"A"});  // newest first; its failed read ends the job

    // One study row: the one-study menu.
    EXPECT_EQ(titles(menus->rowMenu({"B"}))[0], "Launch Study");
}

TEST_F(LauncherRowMenusTest, SeveralStudiesMenuActions)
{
    make();
    const StudyAlbum album = [&] {
        StudyAlbum a = StudyAlbum::makeNew();
        a.name = "Lung";
        a.includedStudyIDs = std::set<QString>{"A", "B", "C"};
        db.saveAlbum(a);
        return a;
    }();
    state->setAlbumKey(album.id);
    std::vector<LauncherMenuItem> items = menus->rowMenu({"A", "B", "C"});
    EXPECT_EQ(titles(items),
              (QStringList{"3 Studies Selected", "—", "Set Status for 3 Studies >", "Add 3 Studies to Album >",
                           "Remove from This Album", "Merge Selected Studies", "—", "Export 3 Studies (DICOM)…",
                           "Anonymize & Export 3 Studies…", "—", "Delete 3 Studies…"}));

    find(items, "Merge Selected Studies").action();
    QStringList merge;
    for (const StudyRecord& r : state->mergeSelection) merge << r.id;
    EXPECT_EQ(merge, (QStringList{"A", "B", "C"}));  // display order: newest first

    const LauncherMenuItem& remove = find(items, "Delete 3 Studies…");
    EXPECT_EQ(remove.role, LauncherMenuItem::Role::destructive);
    EXPECT_EQ(remove.symbol, "trash");
    remove.action();
    EXPECT_TRUE(state->deletePresented);
    EXPECT_EQ(state->studiesToDelete.size(), 3u);

    // The status submenu acts on the three studies.
    const LauncherMenuItem& status = find(items, "Set Status for 3 Studies");
    find(status.children, "Pending").action();
    for (const StudyRecord& r : db.worklist()) EXPECT_EQ(r.statusName, QString("Pending")) << r.id.toStdString();
}

TEST_F(LauncherRowMenusTest, OneStudyMenu)
{
    make(1);
    std::vector<LauncherMenuItem> items = menus->rowMenu({"A"});
    EXPECT_EQ(titles(items),
              (QStringList{"Launch Study", "Compare With…", "Edit Study Info", "Add Study to Album >", "—",
                           "Write Report >", "Attach Report…", "—", "Export Study (DICOM)…", "Anonymize & Export…",
                           "Show in File Manager", "—", "Delete Study"}));
    EXPECT_FALSE(find(items, "Compare With…").enabled);  // one study in the worklist
    EXPECT_EQ(titles(find(items, "Write Report").children), QStringList{"No saved templates"});
    const LauncherMenuItem& remove = find(items, "Delete Study");
    EXPECT_EQ(remove.role, LauncherMenuItem::Role::destructive);
    EXPECT_TRUE(remove.symbol.isEmpty());

    find(items, "Launch Study").action();
    EXPECT_EQ(opened(), std::vector<QString>{"A"});
    find(items, "Show in File Manager").action();  // its files are gone
    EXPECT_EQ(state->message(), QString("The source files are unavailable."));
    find(items, "Attach Report…").action();
    EXPECT_EQ(panels.reportFileAsked, 1);  // the report panel asks for the file
    remove.action();
    ASSERT_EQ(state->studiesToDelete.size(), 1u);
    EXPECT_TRUE(state->deletePresented);

    make(2);
    EXPECT_TRUE(find(menus->rowMenu({"A"}), "Compare With…").enabled);
    find(menus->rowMenu({"B"}), "Compare With…").action();
    ASSERT_TRUE(state->compareRecord);
    EXPECT_EQ(state->compareRecord->id, "B");
}

TEST_F(LauncherRowMenusTest, StatusSubmenu)
{
    make();
    defaults.set(StudyDatabase::statusColorsKey,
                 PlistValue(PlistDict{{"beta", PlistValue(PlistArray{PlistValue(0.1), PlistValue(0.2), PlistValue(0.3)})},
                                      {"Alpha", PlistValue(PlistArray{PlistValue(0.5), PlistValue(0.5), PlistValue(0.5)})}}));
    // A name studies carry without a colour is not listed; one with a colour is.
    std::vector<StudyRecord> records = db.records();
    records[1].statusName = QStringLiteral("Uncoloured");
    records[2].statusName = QStringLiteral("Carried");
    records[2].statusRGB = std::vector<double>{0.9, 0.8, 0.7};
    db.save(records);

    std::vector<LauncherMenuItem> items = menus->statusMenu({"A", "B"});
    EXPECT_EQ(titles(items),
              (QStringList{"Read", "Reviewed", "Pending", "Signed", "Alpha", "Carried", "beta", "—", "Clear Status"}));

    // The colour captured with the menu is the one set.
    items[6].action();
    const StudyRecord& a = db.worklist()[0];
    EXPECT_EQ(a.statusName, QString("beta"));
    EXPECT_EQ(a.statusRGB, (std::vector<double>{0.1, 0.2, 0.3}));

    // A built-in status stores its components under its name.
    items[0].action();
    EXPECT_EQ(db.statusColors().at("Read"), defaultStudyStatuses()[0].components());

    // Cleared: no status, no colour, and the custom name stays listed.
    items = menus->statusMenu({"A"});
    find(items, "Alpha").action();
    find(items, "Clear Status").action();
    EXPECT_FALSE(db.worklist()[0].statusName);
    EXPECT_FALSE(db.worklist()[0].statusRGB);
    EXPECT_TRUE(titles(menus->statusMenu({"A"})).contains("Alpha"));
}

TEST(LauncherCustomStatusNames, CodePointOrderOfComposedText)
{
    StudyDatabase::StatusColors colors;
    for (const QString& name : {QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("Read"),
                                QString::fromUtf8("E\u0301cho"), QStringLiteral("Zulu"), QStringLiteral("read")})
        colors[name] = {0, 0, 0};
    // "É" composed (U+00C9) sorts after every ASCII letter; "read" is not the built-in "Read".
    EXPECT_EQ(customStatusNames(colors),
              (QStringList{"Alpha", "Zulu", "beta", "read", QString::fromUtf8("E\u0301cho")}));
}

TEST_F(LauncherRowMenusTest, TheTableShowsTheMenuOfTheRows)
{
    make();
    LauncherTableArea area(*state, *series);
    EXPECT_EQ(area.rowMenu({"A"}), nullptr);  // no menu source
    area.setRowMenuSource([this](const std::set<QString>& ids) { return menus->rowMenu(ids); });
    EXPECT_EQ(area.rowMenu({}), nullptr);
    QMenu* menu = area.rowMenu({"A", "B", "C"});
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->testAttribute(Qt::WA_DeleteOnClose));
    QStringList shown;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) shown << action->text();
    EXPECT_EQ(shown.front(), "3 Studies Selected");
    EXPECT_FALSE(menu->actions().front()->isEnabled());
    EXPECT_EQ(shown.back(), "Delete 3 Studies…");
    delete menu;
}
