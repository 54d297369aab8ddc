// The table area (placeholder, primary action, row menu hook) and the
// launcher's series actions: file manager, image export, the four actions.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include "LauncherTesting.h"
#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherTableModel.h"
#include "launcher/views/LauncherDesktop.h"
#include "launcher/views/LauncherTable.h"
#include "theme/Contrast.h"
#include "launcher/views/LauncherTableArea.h"
#include "platform/UserDefaults.h"
#include "support/QtPrinting.h"
#include "support/StackTesting.h"
#include "workspace/Workspace.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// Stands in for the desktop's file manager. It notes the paths it is given, and `answers` is what
// showItem reports back, so setting it to false drives the fallback that opens the folder instead.
struct RecordingFileManager : LauncherFileManager {
    bool answers = true;
    QStringList shown, opened;
    bool showItem(const QString& file) override
    {
        shown << file;
        return answers;
    }
    void openFolder(const QString& folder) override { opened << folder; }
};

// Gives prepared answers where the launcher would open a panel. An unset `answer` plays a
// cancelled images panel, and the export panel is cancelled on each call, so an export asked for
// through it ends before any work starts.
struct AnsweredPanels : LauncherPanels {
    std::optional<SeriesImagesChoice> answer;
    int asked = 0;
    std::vector<bool> exportAsked;  // whether a ZIP was offered
    std::optional<SeriesImagesChoice> chooseSeriesImagesFolder(const std::optional<QString>&) override
    {
        ++asked;
        return answer;
    }
    std::optional<ExportChoice> chooseExportFolder(const std::optional<QString>&, bool offerZip) override
    {
        exportAsked.push_back(offerZip);
        return {};
    }
};

// The members are declared in the order they depend on each other: the state borrows the database,
// filters, album key and workspace, the actions borrow the state, and the area borrows both.
// Destruction runs the other way, so nothing outlives what it refers to.
class LauncherActionsTest : public ::testing::Test {
protected:
    // Fills the database first, then builds state, actions and area in that order, each from the
    // ones before. A test that calls it a second time has to reset the three parts itself
    // beforehand.
    void make(std::vector<StudyRecord> records, std::vector<StudyAlbum> albums = {})
    {
        db.save(records);
        db.setAlbums(std::move(albums));
        state = std::make_unique<LauncherState>(db, LauncherState::WindowShare{filters, albumKey}, &model, nullptr,
                                                &defaults);
        // Each read fails with a sentence naming the study it read.
        state->openServices.read = [](const StudyRecord& record) {
            StudyImport read;
            read.issues << QStringLiteral("read ") + record.id;
            return read;
        };
        actions = std::make_unique<LauncherSeriesActions>(*state, files, panels);
        area = std::make_unique<LauncherTableArea>(*state, *actions);
        area->resize(1380, 500);
    }
    // Joins the placeholder's two labels into one string, or gives nullopt when it is hidden. It
    // asks isHidden() because most tests leave the area unshown, and a child of an unshown window
    // reports isVisible() as false even when nothing has hidden it.
    std::optional<QString> title() const
    {
        if (area->placeholder()->isHidden()) return std::nullopt;
        return area->placeholderTitle()->text() + " / " + area->placeholderDescription()->text();
    }

    QTemporaryDir dir;
    // Settings go to a file in the temporary directory, so the tests neither read nor change those
    // of the user running them.
    UserDefaults defaults{dir.filePath("defaults.plist")};
    StudyDatabase db{dir.filePath("Studies.json"), StudyDatabase::Services{&defaults, {}}};
    StudyFilters filters;
    QString albumKey;
    Workspace model;
    RecordingFileManager files;
    AnsweredPanels panels;
    std::unique_ptr<LauncherState> state;
    std::unique_ptr<LauncherSeriesActions> actions;
    std::unique_ptr<LauncherTableArea> area;
};

// Builds an album whose rule finds no study, so rows can come into it through `members` alone.
// `automatic` then decides which placeholder it gets when it shows nothing.
StudyAlbum album(const QString& id, std::optional<bool> automatic, std::set<QString> members = {})
{
    StudyAlbum a;
    a.id = id;
    a.name = "Board";
    a.rules.name = "nobody at all";  // matches nothing
    a.automaticallyIncludesMatches = automatic;
    // With no members the field stays unset instead of holding an empty set.
    if (!members.empty()) a.includedStudyIDs = members;
    return a;
}

}  // namespace

TEST_F(LauncherActionsTest, EmptyStatePlaceholder)
{
    albumKey = "A1";
    make({}, {album("A1", false)});
    // An empty catalogue comes before an empty album: A1 is the chosen tab, yet the text is about
    // importing.
    EXPECT_EQ(title(), "No studies imported / Import a DICOM folder to add studies.");
    // Mouse events pass through the placeholder to the widget beneath it.
    EXPECT_TRUE(area->placeholder()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The area goes first, then the actions, then the state, because make() would otherwise
    // replace the state while the older parts still refer to it.
    area.reset();
    actions.reset();
    state.reset();

    make({launcherRecord("R1", "DOE")}, {album("A1", false), album("A2", false, {"R1"}), album("A3", std::nullopt)});
    state->setAlbumKey("A1");
    EXPECT_EQ(title(), "Empty album / Drag study rows from All Studies onto this album tab.");
    state->setAlbumKey("A2");
    EXPECT_EQ(title(), std::nullopt);
    // A2 still holds R1, so once the search hides that row the text speaks of the search and not
    // of an empty album.
    state->setQuery("nobody");
    EXPECT_EQ(title(), "No matching studies / Adjust the search or filters.");
    state->setQuery("");
    // A3 leaves the automatic flag unset and shows nothing either, but it gets the search text:
    // the hint to drag rows in is for an album with the flag set to false, such as A1.
    state->setAlbumKey("A3");
    EXPECT_EQ(title(), "No matching studies / Adjust the search or filters.");
    state->setAlbumKey("");
    EXPECT_EQ(title(), std::nullopt);
}

TEST_F(LauncherActionsTest, DoubleClickOrReturnOpensTheActedOnRows)
{
    StudyRecord record = launcherRecord("R1", "DOE");
    SeriesMap series;
    series.emplace("s1", launcherSeries("s1", "PET WB", "PT"));
    record.series = series;
    make({record, launcherRecord("R2", "ROE")});
    area->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    // The study is expanded so that its series gets a row of its own, found below by the id made
    // of study, kind and series.
    state->toggleExpanded("R1");
    LauncherTable* table = area->table();
    const int seriesRow = table->tableModel().rowOf("R1|series|s1");
    ASSERT_GE(seriesRow, 0);

    // A single click only selects, whatever the style's activation.
    const QRect cell = table->visualRect(table->tableModel().index(seriesRow, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_FALSE(state->busy);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(state->busy);
    // The read finishes through the event loop, so the test has to keep it running until `busy`
    // drops. The issue reported by the replaced read service then becomes the message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->busy; }));
    EXPECT_EQ(state->message(), QString("read R1"));

    // Return on the selection, leaving out hidden ids: two studies compared,
    // the newer (of equal dates the greater id) read first.
    state->setSelection({"R2", "R1", "R9"});
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_TRUE(state->busy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->busy; }));
    EXPECT_EQ(state->message(), QString("read R2"));
    // Nothing in this fixture supplies a row menu, and the area then gives a null pointer, not an
    // empty menu.
    EXPECT_EQ(area->rowMenu({"R1"}), nullptr);
}

// Reached by the keyboard the table shows a focus ring and starts from the
// selected study; Tab goes on past it, and Return opens the selection.
TEST_F(LauncherActionsTest, TheKeyboardReachesTheTableVisiblyAndReturnOpens)
{
    make({launcherRecord("R1", "DOE"), launcherRecord("R2", "ROE"), launcherRecord("R3", "POE")});
    // Qt's default Tab order follows creation, so a child made after the table comes behind it.
    // The area owns it.
    auto* next = new QLineEdit(area.get());  // the control after the table
    area->show();
    area->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(area.get()));
    LauncherTable* table = area->table();
    const int selected = table->tableModel().rowOf("R2");
    // R2 must not be the first row, or a table that simply starts at row 0 would pass the check of
    // the current row below.
    ASSERT_GT(selected, 0);
    state->setSelection({"R2"});
    state->accent = QColor(255, 0, 255);
    // Renders the viewport and samples one pixel at its left edge, four rows of pixels up from the
    // bottom, where three studies leave the background bare. The expected value comes from
    // chosenColours() because the accent itself may be adjusted for contrast with the table's base
    // colour.
    const auto ringShown = [&] {
        const QImage picture = table->viewport()->grab().toImage();
        // The accent's chosen colour beside the rows, 3:1 from them.
        return picture.pixelColor(1, picture.height() - 4).rgb() ==
               chosenColours(state->accent, table->palette().color(QPalette::Base)).ground.rgb();
    };
    // With the focus elsewhere the pixel must differ, which shows that the later match comes from
    // the ring and not from the background.
    next->setFocus();
    EXPECT_FALSE(ringShown());

    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so both are sent.
    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(table->hasFocus());
    EXPECT_TRUE(ringShown());
    EXPECT_EQ(table->currentIndex().row(), selected);

    // Tab has to leave the table, not step from cell to cell, and leaving must keep the selection.
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(state->selection(), std::set<QString>{"R2"});
    EXPECT_FALSE(ringShown());

    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_TRUE(state->busy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->busy; }));
    EXPECT_EQ(state->message(), QString("read R2"));
}

TEST_F(LauncherActionsTest, SeriesActions)
{
    const StudyRecord record = launcherRecord("R1", "DOE");
    const SeriesIndex series = launcherSeries("s1", "PET WB", "PT");
    make({record});
    actions->performSeriesAction(SeriesPreviewAction::open, record, series);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->busy; }));
    EXPECT_EQ(state->message(), QString("read R1"));
    // Cleared so that the nullopt expected at the end shows that neither cancelled panel left a
    // message.
    state->setMessage(std::nullopt);
    actions->performSeriesAction(SeriesPreviewAction::dicom, record, series);  // the export panel, cancelled
    // One series was asked for, so the panel is opened without the ZIP choice.
    EXPECT_EQ(panels.exportAsked, std::vector<bool>{false});
    EXPECT_FALSE(state->busy);
    // This action opens no panel: it places the series in the state's `seriesDetails`.
    actions->performSeriesAction(SeriesPreviewAction::tags, record, series);
    ASSERT_TRUE(state->seriesDetails);
    EXPECT_EQ(state->seriesDetails->series.id, "s1");
    panels.answer = std::nullopt;
    actions->performSeriesAction(SeriesPreviewAction::images, record, series);
    EXPECT_EQ(panels.asked, 1);
    EXPECT_FALSE(state->busy);  // cancelled: nothing changes
    EXPECT_EQ(state->message(), std::nullopt);
}

TEST_F(LauncherActionsTest, ShowInFileManager)
{
    make({});
    StudyRecord record = launcherRecord("R1", "DOE");
    const QString second = dir.filePath("b.dcm");
    QFile(second).open(QIODevice::WriteOnly);
    // The first file is listed but was not created, so the second, being the first that exists, is
    // the one to show.
    record.files = {dir.filePath("a.dcm"), second};
    actions->showInFileManager(record);
    EXPECT_EQ(files.shown, QStringList({second}));
    EXPECT_TRUE(files.opened.isEmpty());

    files.answers = false;  // no file manager on the bus: the folder opens
    actions->showInFileManager(record);
    EXPECT_EQ(files.opened, QStringList({dir.path()}));

    files.opened.clear();
    // No listed file exists any more, so the record's own folder is opened and no message is
    // needed.
    record.files = {dir.filePath("gone.dcm")};
    record.folder = dir.path();
    actions->showInFileManager(record);
    EXPECT_EQ(files.opened, QStringList({dir.path()}));
    EXPECT_EQ(state->message(), std::nullopt);

    // With files and folder both gone nothing can be opened, and the user is told so.
    record.folder = dir.filePath("missing");
    actions->showInFileManager(record);
    EXPECT_EQ(state->message(), "The source files are unavailable.");
}

TEST_F(LauncherActionsTest, SeriesImageExport)
{
    make({});
    QTemporaryDir out;
    SeriesIndex series;
    series.id = "1.2.5";
    const QString file = dir.filePath("a.dcm");
    // Writes a real 2 by 2 slice, so that there are pixels for the JPEG looked for below.
    slice("PT", "1", 0, {0, 10, 20, 30}, 2, 2, "1.2.5").write(file.toStdString());
    series.images.insert_or_assign(file, SeriesIndex::Instance{file, 1, 1});

    panels.answer = LauncherPanels::SeriesImagesChoice{out.path(), false};
    // The spy is connected before the export starts, so the signal cannot be missed.
    QSignalSpy finished(actions.get(), &LauncherSeriesActions::seriesImageExportFinished);
    actions->exportSeriesImages(series);
    EXPECT_TRUE(state->busy);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(state->busy);
    // Hidden entries are listed too, so a working folder left behind under a dotted name would
    // make the count 2.
    const QStringList made = QDir(out.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made[0].startsWith("Series Images "));
    // "Series Images " has 14 characters, which leaves 8 for the suffix that tells one export from
    // another.
    EXPECT_EQ(made[0].size(), 22);
    EXPECT_TRUE(QFile::exists(out.filePath(made[0] + "/Image 00001.jpg")));
    EXPECT_EQ(state->message(), "Exported series images to " + made[0]);

    SeriesIndex empty;
    empty.id = "1.2.6";
    actions->exportSeriesImages(empty);
    // The signal also ends an export that had nothing to do, and it arrives after the call has
    // returned: wait() counts only signals that come while it is waiting.
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(state->message(), "No source images are indexed for this series.");
    EXPECT_FALSE(state->busy);
}

// Under a session bus of its own (dbus-run-session), a file manager object
// registered by the test receives ShowItems with the file's URI.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList received;
public slots:
    // Qt exports a slot under its own name and argument types, so the spelling and the two
    // parameters have to match the D-Bus call.
    void ShowItems(const QStringList& uris, const QString&) { received << uris; }
};

TEST(DesktopFileManager, ShowItemsOverTheSessionBus)
{
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    // The file manager on a connection of its own, as another program would be.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fakeFileManager");
    ASSERT_TRUE(bus.isConnected());
    FakeFileManager fake;
    // The object is registered before the service name, so a caller that finds the name also finds
    // the object behind it.
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &fake, QDBusConnection::ExportAllSlots));
    // This fails if another program already owns the name, which is why the test wants a bus of
    // its own.
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
    DesktopFileManager manager;
    QTemporaryDir dir;
    // The space shows the encoding: the URI has to arrive with "a%20b.dcm".
    const QString file = dir.filePath("a b.dcm");
    // The call is answered by this thread's own event loop: run it aside.
    bool shown = false;
    std::thread caller([&] { shown = manager.showItem(file); });
    // Waiting here runs this thread's event loop, which delivers the call to the fake and sends
    // the reply. Joining the caller first would block that loop while the caller waits for its
    // answer.
    QTRY_VERIFY_WITH_TIMEOUT(!fake.received.isEmpty(), 5000);
    caller.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(fake.received, QStringList({QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)}));
    bus.unregisterService("org.freedesktop.FileManager1");
    bus.unregisterObject("/org/freedesktop/FileManager1");
    // Qt keeps named connections in a global list, so this one would outlast the local `bus`
    // unless it is closed by name.
    QDBusConnection::disconnectFromBus("fakeFileManager");
}

#include "LauncherSeriesActionsTest.moc"
