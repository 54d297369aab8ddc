// The assembled launcher window on the offscreen platform: layout, toolbar
// and filter popover, alerts and sheets, album strip and editor, the tab
// control, and the table's view actions in place.
#include <gtest/gtest.h>

#include <atomic>

#include <QFontMetricsF>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "LauncherTesting.h"
#include "browser/views/ImportNotices.h"
#include "core/Failure.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"
#include "database/StudyDatabase.h"
#include "launcher/AlbumStudyItem.h"
#include "launcher/LauncherActions.h"
#include "launcher/LauncherAlbums.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherTableModel.h"
#include "launcher/StudyStatuses.h"
#include "launcher/views/AlbumTabControl.h"
#include "launcher/views/CompareStudyPicker.h"
#include "launcher/views/LauncherAlbumStrip.h"
#include "launcher/views/LauncherFilterViews.h"
#include "launcher/views/LauncherMenus.h"
#include "launcher/views/LauncherPopover.h"
#include "launcher/views/LauncherPreviewSplit.h"
#include "launcher/views/LauncherSeriesPreview.h"
#include "launcher/views/LauncherSheets.h"
#include "launcher/views/LauncherTable.h"
#include "launcher/views/LauncherTableArea.h"
#include "launcher/views/LauncherTileButton.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "launcher/views/StudyMetadataEditor.h"
#include "platform/UserDefaults.h"
#include "support/QtPrinting.h"
#include "database/StudyImport.h"
#include "workspace/Workspace.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// Gives each test its own catalogue, filters and album key; the test calls open() to fill the
// catalogue and build the window over them. Albums may be stored before or after that call.
// launcher is declared last because it refers to the other members and must be destroyed before
// them.
class LauncherWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window keeps its preview width and sort order in the standard defaults, not in the
        // fixture's file. Both keys are removed before and after a test so that one test does not
        // set the starting point of the next.
        UserDefaults::standard().remove(LauncherState::previewWidthKey);
        UserDefaults::standard().remove(LauncherState::sortByNameKey);
    }
    void TearDown() override
    {
        // The window reacts to changes of these keys, so it is destroyed before they are removed.
        launcher.reset();
        UserDefaults::standard().remove(LauncherState::previewWidthKey);
        UserDefaults::standard().remove(LauncherState::sortByNameKey);
    }

    // Five studies, A to E, the first with two series; none left for the
    // classification pass.
    void open(int count = 5)
    {
        std::vector<StudyRecord> records;
        // Study i gets the letter 'A' + i and the date 2024-01-1i, so C is from 2024-01-12. Shown
        // newest first, the rows run from E to A, opposite to the catalogue order. The date has
        // room for one digit, so count must not exceed 10.
        for (int i = 0; i < count; ++i) {
            const QString id(QChar('A' + i));
            StudyRecord r = launcherRecord(id, QStringLiteral("PATIENT ") + id, QStringLiteral("2024-01-1%1").arg(i));
            // series is optional and has to hold a map before the first study can add to it
            // through the arrow below.
            r.series = SeriesMap{};
            if (i == 0) {
                r.series->emplace("s1", launcherSeries("s1", "CT WB", "CT"));
                r.series->emplace("s2", launcherSeries("s2", "PET WB", "PT"));
            }
            r.classificationVersion = StudyRecord::currentClassificationVersion;
            records.push_back(r);
        }
        db.save(records);
        launcher = std::make_unique<StudyDatabaseLauncher>(model, db, filters, albumKey);
        launcher->resize(1200, 700);
        launcher->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher.get()));
        // Widgets get keyboard focus in an active window, so the window is activated before a test
        // sets focus or sends keys.
        launcher->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(launcher.get()));
        QCoreApplication::processEvents();
    }
    LauncherState& state() const { return launcher->state(); }
    StudyAlbum album(const QString& name)
    {
        StudyAlbum a = StudyAlbum::makeNew();
        a.name = name;
        db.saveAlbum(a);
        return a;
    }
    QMessageBox* alert() const { return launcher->alert(); }
    // The order of the buttons is not part of what is tested, so the titles are sorted. An
    // expected list has to be in alphabetical order too.
    QStringList alertButtons() const
    {
        QStringList titles;
        for (QAbstractButton* b : alert()->buttons()) titles << b->text();
        titles.sort();
        return titles;
    }
    // Call this while an alert is open. The loop ends with the click, since the answer can close
    // the alert and its buttons must not be visited after that. A title that is not found fails
    // the test.
    void pressAlert(const QString& title)
    {
        for (QAbstractButton* b : alert()->buttons())
            if (b->text() == title) return b->click();
        FAIL() << "no button " << title.toStdString();
    }
    // Reads the albums from the disk and not from the catalogue in memory, so a check on the
    // result covers what was really written. A file that cannot be opened gives an empty array,
    // which a size check then reports.
    QJsonArray storedAlbums() const
    {
        QFile file(db.albumsFile());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
    StudyDatabase db{dir.filePath("Studies.json"), StudyDatabase::Services{&defaults, {}}};
    Workspace model;
    StudyFilters filters;
    QString albumKey;
    std::unique_ptr<StudyDatabaseLauncher> launcher;
};

}  // namespace

TEST_F(LauncherWindowTest, LayoutHeaderFooterAndMinimum)
{
    open();
    EXPECT_FALSE(launcher->resumeButton()->isVisible());  // nothing loaded
    EXPECT_TRUE(launcher->createAlbumButton()->isVisible());
    EXPECT_EQ(launcher->searchField()->placeholderText(), "Search studies");
    EXPECT_EQ(launcher->countLabel()->text(), "5 studies");
    EXPECT_FALSE(launcher->messageLabel()->isVisible());
    state().setMessage(QStringLiteral("Exported."));
    EXPECT_TRUE(launcher->messageLabel()->isVisible());
    EXPECT_TRUE(launcher->messageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    launcher->searchField()->setText("PATIENT B");
    // The count follows the typed text at once and tells how many studies are shown, not how many
    // are stored. Its wording has no singular.
    EXPECT_EQ(launcher->countLabel()->text(), "1 studies");
    launcher->searchField()->clear();

    EXPECT_EQ(launcher->minimumWidth(), launcherMinimumWidth(state().minimumStudyTableWidth()));
    EXPECT_EQ(launcher->minimumHeight(), 520);
    // The window's minimum follows the table's as soon as it changes. 990 is taken as it is, while
    // 600 falls under the floor of 865.
    state().setMinimumStudyTableWidth(990);
    EXPECT_EQ(launcher->minimumWidth(), 990);
    state().setMinimumStudyTableWidth(600);
    EXPECT_EQ(launcher->minimumWidth(), 865);

    // "database.sortByName" written elsewhere re-sorts at once.
    UserDefaults::standard().set(LauncherState::sortByNameKey, PlistValue(true));
    EXPECT_EQ(state().sort(), preferredLauncherSort(true));

    // Busy: disabled, drops refused and nothing imported.
    const QList<QUrl> folder{QUrl::fromLocalFile(dir.path())};
    // busy is a plain field, so setting it tells nobody. The signal has to be emitted by hand for
    // the window to take it up, and again when the field is reset.
    state().busy = true;
    emit state().presentationChanged();
    EXPECT_FALSE(launcher->root()->isEnabled());
    EXPECT_FALSE(launcher->dropUrls(folder));
    state().busy = false;
    emit state().presentationChanged();
    EXPECT_TRUE(launcher->root()->isEnabled());
    // The replaced import fails with the path it was given. The final message then shows both that
    // the dropped folder reached the import and how a failure is reported.
    launcher->actions().importServices.importDICOM = [](const QString& source, const StationConfiguration&, const CancellationToken&) -> StudyImport {
        throw Failure(("dropped " + source).toStdString());
    };
    // A drop without any URL is refused and must not start a job, so busy stays false.
    EXPECT_FALSE(launcher->dropUrls({}));
    EXPECT_FALSE(state().busy);
    // The answer true means that the import has started. Its outcome comes later as a message,
    // once busy is cleared.
    EXPECT_TRUE(launcher->dropUrls(folder));
    EXPECT_TRUE(state().busy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state().busy; }));
    EXPECT_EQ(state().message(), "Nothing was imported. dropped " + dir.path());
}

// An import goes on after its launcher (and the window that keeps the
// filters) is gone: what finishes it reads the launcher's own copy.
TEST_F(LauncherWindowTest, AnImportThatOutlivesItsLauncherReadsNoFiltersOfTheWindow)
{
    open();
    QTemporaryDir dir;
    StudyFilters named;
    named.name = QStringLiteral("PATIENT");
    state().setFilters(named);
    // The test and the worker share this flag, so it stays valid for whichever of them ends last.
    // While it is false the import keeps running, which gives the test time to destroy the
    // launcher.
    auto release = std::make_shared<std::atomic<bool>>(false);
    launcher->actions().importServices.importDICOM = [release](const QString&, const StationConfiguration&, const CancellationToken&) -> StudyImport {
        while (!*release) QThread::msleep(5);
        throw Failure("read");
    };
    ASSERT_TRUE(launcher->dropUrls({QUrl::fromLocalFile(dir.path())}));
    // A weak pointer watches the state without keeping it alive. A strong one would make the last
    // check of the test wait in vain.
    const std::weak_ptr<LauncherState> kept = state().weak_from_this();
    launcher.reset();
    // The launcher is gone, and the state is still there because the running import holds on to
    // it.
    ASSERT_FALSE(kept.expired());

    // The window's filters change, or go with the window.
    filters = StudyFilters{};
    filters.name = QStringLiteral("changed after the launcher left");
    // The state must answer from its own copy. Had it gone on reading the fixture's filters, it
    // would now see the changed name, and in the program it would read a member of a destroyed
    // window.
    EXPECT_EQ(kept.lock()->filters(), named);
    *release = true;
    // The wait runs the event loop, through which the failed import reports back and then lets go
    // of the state. If it kept its hold, the state would leak and this would time out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return kept.expired(); }));
}

TEST_F(LauncherWindowTest, AnImportsNoticeCountOpensTheNoticesSheet)
{
    open();
    // The notices travel beside the text. In the label the sentence with their count becomes a
    // link and the rest of the message stays as it is.
    state().setMessage(QStringLiteral("Indexed 1 studies. 2 import notices."),
                       {QStringLiteral("a.txt \u00B7 not a DICOM file: The file ends before its data does."), QStringLiteral("<b>")});
    QLabel& label = *launcher->messageLabel();
    EXPECT_EQ(label.text(), "Indexed 1 studies. <a href=\"notices\">2 import notices.</a>");
    // Emitting the signal stands for a click on the link and saves the test from finding the
    // link's position in the label.
    emit label.linkActivated(QStringLiteral("notices"));
    auto* sheet = qobject_cast<ImportNoticesSheet*>(launcher->sheet());
    ASSERT_TRUE(sheet);
    // The notices are joined by line breaks and shown as plain text, so "<b>" appears as three
    // characters and does not switch to bold.
    EXPECT_EQ(sheet->text()->toPlainText(), "a.txt \u00B7 not a DICOM file: The file ends before its data does.\n<b>");
    sheet->doneButton()->click();
    EXPECT_FALSE(launcher->sheet());
    EXPECT_FALSE(state().noticesOpen);

    // Another message drops the notices and their link; text stays text.
    state().setMessage(QStringLiteral("Exported <here>"));
    // The label has to understand markup for the sake of the link, so ordinary messages are
    // escaped before they are shown. Without that "<here>" would be read as a tag and vanish.
    EXPECT_TRUE(state().messageNotices().empty());
    EXPECT_EQ(label.text(), "Exported &lt;here&gt;");
}

TEST_F(LauncherWindowTest, TheSplitFollowsTheWidthAndTheDivider)
{
    open();
    LauncherPreviewSplit& split = *launcher->split();
    // The width leaves enough room beside the table, so the preview gets its default of 240.
    split.resize(1200, 500);
    EXPECT_TRUE(split.split().sideBySide);
    EXPECT_EQ(launcher->preview()->width(), 240);
    EXPECT_EQ(split.divider()->width(), 7);
    EXPECT_EQ(split.divider()->accessibleName(), "Series Preview divider");
    EXPECT_EQ(split.divider()->cursor().shape(), Qt::SplitHCursor);

    // Dragging 40 to the left from 240, then again from the new width.
    const QPoint middle = split.divider()->rect().center();
    // Moving left widens the preview, 240 + 40 = 280, and the new width is stored in the standard
    // defaults as well as in the state.
    QTest::mousePress(split.divider(), Qt::LeftButton, {}, middle);
    QTest::mouseMove(split.divider(), middle - QPoint(40, 0));
    QTest::mouseRelease(split.divider(), Qt::LeftButton, {}, middle - QPoint(40, 0));
    EXPECT_EQ(state().previewWidth(), 280);
    EXPECT_EQ(UserDefaults::standard().real(LauncherState::previewWidthKey), 280);
    // splitStart is empty again after the release, so the next drag starts from the present width:
    // 280 - 30 = 250 and not 240 - 30 = 210.
    EXPECT_FALSE(state().splitStart);
    EXPECT_EQ(launcher->preview()->width(), 280);
    const QPoint again = split.divider()->rect().center();
    // The divider has moved together with the preview, so its middle was asked for again before
    // this second press.
    QTest::mousePress(split.divider(), Qt::LeftButton, {}, again);
    QTest::mouseMove(split.divider(), again + QPoint(30, 0));
    QTest::mouseRelease(split.divider(), Qt::LeftButton, {}, again + QPoint(30, 0));
    EXPECT_EQ(state().previewWidth(), 250);

    // The keys: Left widens, Down narrows, within the available width.
    split.divider()->setFocus();
    // A key press moves the divider by 24: 250 + 24 = 274 with Left, and back to 250 with Down.
    QTest::keyClick(split.divider(), Qt::Key_Left);
    EXPECT_EQ(state().previewWidth(), 274);
    QTest::keyClick(split.divider(), Qt::Key_Down);
    EXPECT_EQ(state().previewWidth(), 250);

    // The 7 is the divider, and the 93 left over is less than the preview's minimum of 100.
    // Stacked, the preview gets 0.3 of the height, 0.3 × 500 = 150, which is under the limit of
    // 180. The stored width is not touched, so it applies again when the window is widened.
    split.resize(int(state().minimumStudyTableWidth()) + 7 + 93, 500);  // 93 available: stacked
    EXPECT_FALSE(split.split().sideBySide);
    EXPECT_EQ(launcher->preview()->height(), 150);
    EXPECT_EQ(launcher->preview()->width(), split.width());
    EXPECT_EQ(state().previewWidth(), 250);  // kept
}

TEST_F(LauncherWindowTest, ThePreviewShowsTheFocusedSelectedStudy)
{
    open();
    EXPECT_FALSE(launcher->preview()->record());
    state().setSelection({"A", "C"});
    ASSERT_TRUE(launcher->preview()->record());
    EXPECT_EQ(launcher->preview()->record()->id, "C");  // newest first: C shows before A
    state().setSelection({"A"});
    // The selection was cut down to A first, so B is the one added row and takes the focus. When B
    // is then deselected the focus still names it, and the preview falls back to the first study
    // that is selected.
    state().setSelection({"A", "B"});
    EXPECT_EQ(state().focusedStudy(), QString("B"));
    state().setSelection({"A"});  // the focus names a study no longer selected
    EXPECT_EQ(launcher->preview()->record()->id, "A");
}

TEST_F(LauncherWindowTest, TheExportPopoverNamesThePreviewedSeriesAsACaption)
{
    open();
    // This is a copy of the catalogue's records. The new name reaches the launcher through the
    // save below.
    std::vector<StudyRecord> records = db.records();
    (*records[0].series)["s1"].name = QStringLiteral("<b>CT WB</b> with a name long enough to need more than one "
                                                     "line of the popover, and then a good deal more than two");
    db.save(records);
    state().setSelection({"A"});
    // The popover names the series chosen in the preview, so both the study and the series are set
    // before the tile is pressed.
    state().previewSelection->studyID = QString("A");
    state().previewSelection->setSeriesID(QString("s1"));
    launcher->tile("Export")->click();
    auto* caption = launcher->exportPopover()->findChild<QLabel*>(QStringLiteral("popoverCaption"));
    ASSERT_TRUE(caption);
    EXPECT_TRUE(caption->text().startsWith("<b>CT WB</b>"));  // as written, not markup
    EXPECT_EQ(caption->textFormat(), Qt::PlainText);
    EXPECT_EQ(caption->font().pointSizeF(), workstationCaptionFont().pointSizeF());
    EXPECT_EQ(caption->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_TRUE(caption->wordWrap());
    // The height is limited to two lines of the caption's font plus 3 for rounding. The name above
    // needs more than that and must not stretch the popover.
    EXPECT_LE(caption->maximumHeight(), 2 * QFontMetricsF(caption->font()).lineSpacing() + 3);
}

// An alert or sheet is open while its field in the state is filled, and closes when the field is
// emptied. The test goes through this from both sides: by pressing buttons, which empties the
// field, and by changing the fields directly and emitting presentationChanged. The steps share one
// catalogue, so the later ones count on what the earlier ones have deleted.
TEST_F(LauncherWindowTest, AlertsFollowTheirFields)
{
    open();
    std::vector<StudyRecord> records = db.records();
    // The two paths are those launcherSeries gives to the instances of s1 and s2, so removing s1
    // still leaves a file for s2.
    records[0].files = {"/data/s1", "/data/s2"};  // A keeps a series after removing one
    db.save(records);
    // One study with a series chosen in the preview.
    state().setSelection({"A"});
    state().previewSelection->studyID = QString("A");
    state().previewSelection->setSeriesID(QString("s1"));
    launcher->tableArea()->table()->setFocus();
    // The Delete key in the table leads to the same request as the Delete tile. With one study
    // selected and a series chosen in the preview, it asks about the series.
    QTest::keyClick(launcher->tableArea()->table(), Qt::Key_Delete);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->text(), "Remove series from the database?");
    EXPECT_EQ(alert()->informativeText(), "CT WB");
    EXPECT_EQ(alert()->windowModality(), Qt::WindowModal);
    pressAlert("Delete Series");
    EXPECT_FALSE(state().pendingSeries);
    for (const StudyRecord& r : db.worklist()) EXPECT_FALSE(r.series && r.series->count("s1")) << r.id.toStdString();
    // The preview must let go of the removed series too, or it would hold the id of something that
    // no longer exists.
    EXPECT_FALSE(state().previewSelection->seriesID());
    EXPECT_FALSE(alert());
    // Taken after the series was removed, as the base for the study counts that follow.
    const std::size_t listed = db.worklist().size();

    // Two studies, through the Delete tile.
    state().setSelection({"A", "B"});
    launcher->tile("Delete")->click();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->text(), "Delete selected studies from the database?");
    EXPECT_EQ(alert()->informativeText(), "2 selected studies\nThe original DICOM files stay in their folder.");
    EXPECT_EQ(alertButtons(), (QStringList{"Cancel", "Delete Studies"}));
    // Cancelling empties the list of studies as well as the flag, so a later request does not
    // start with studies from this one.
    pressAlert("Cancel");
    EXPECT_FALSE(state().deletePresented);
    EXPECT_TRUE(state().studiesToDelete.empty());
    EXPECT_EQ(db.worklist().size(), listed);

    state().setSelection({"B"});
    launcher->tile("Delete")->click();
    EXPECT_EQ(alert()->text(), "Delete study from the database?");
    pressAlert("Delete Study");
    EXPECT_EQ(db.worklist().size(), listed - 1);
    for (const StudyRecord& r : db.worklist()) EXPECT_NE(r.id, "B");

    // Merge; a field cleared elsewhere closes its alert without acting.
    state().mergeSelection = {db.worklist()[1], db.worklist()[2]};  // B is gone: C and D
    // The fields are set directly here, so the window is told by hand. The worklist without B
    // reads A, C, D, E, which puts C first in the merge, and C lends its title and date to the
    // text.
    emit state().presentationChanged();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->text(), "Merge 2 selected studies?");
    EXPECT_EQ(alert()->informativeText(), "All series will appear under Study C (2024-01-12). The original DICOM "
                                          "files keep their study identifiers.");
    state().mergeSelection.clear();
    emit state().presentationChanged();
    EXPECT_FALSE(alert());
    EXPECT_FALSE(state().busy);  // nothing merged

    // The comparison picker compares the study it was asked for first.
    state().compareRecord = db.worklist()[1];
    // The id is copied now because confirming empties compareRecord, and the last check still
    // needs it.
    const QString asked = state().compareRecord->id;
    emit state().presentationChanged();
    auto* picker = qobject_cast<CompareStudyPicker*>(launcher->sheet());
    ASSERT_TRUE(picker);
    const QString picked = picker->candidates().front().id;
    picker->setSelected(picked);
    // The reader stays stored in the state after the test's last line, so it owns a share of the
    // set instead of referring to a local.
    auto reads = std::make_shared<std::set<QString>>();  // one read at a time
    state().openServices.read = [reads](const StudyRecord& record) {
        reads->insert(record.id);
        StudyImport read;
        read.issues << "read " + record.id;
        return read;
    };
    picker->confirm();
    EXPECT_FALSE(state().compareRecord);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state().busy; }));
    // The newer of the two is read first; its failed read ends the job.
    ASSERT_EQ(reads->size(), 1u);
    // Which of the two is newer depends on the candidate the picker lists first, so either id is
    // accepted. What matters is that a single study was read.
    EXPECT_TRUE(reads->count(asked) || reads->count(picked));
}

TEST_F(LauncherWindowTest, ToolbarTilesEnableByTheSelection)
{
    open();
    // Kept in a fixed order because enabled() collects its answer in this order and is compared
    // with lists written the same way.
    const QStringList titles{"Settings", "Import", "Export", "Launch", "Edit", "Delete", "Filter", "Report", "Help"};
    for (const QString& title : titles) {
        LauncherTileButton* tile = launcher->tile(title);
        ASSERT_TRUE(tile) << title.toStdString();
        EXPECT_EQ(tile->accessibleName(), title);
        EXPECT_EQ(tile->size(), QSize(73, 65));
        // The picture's name follows from the title, for example "launcher-settings" for Settings.
        EXPECT_EQ(tile->pictureName(), "launcher-" + title.toLower());
    }
    const auto enabled = [&] {
        QStringList on;
        for (const QString& title : titles)
            if (launcher->tile(title)->isEnabled()) on << title;
        return on;
    };
    // With nothing selected, the tiles that work on a study are off and the five that do not need
    // one stay on.
    EXPECT_EQ(enabled(), (QStringList{"Settings", "Import", "Filter", "Report", "Help"}));
    EXPECT_DOUBLE_EQ(launcher->tile("Export")->look().opacity, 0.42);

    // The series rows have to be visible before they can be selected, so A is opened first.
    state().toggleExpanded("A");
    QStringList seriesRows;
    for (const LauncherRow& row : state().visibleRows())
        if (row.series) seriesRows << row.id();
    ASSERT_EQ(seriesRows.size(), 2);
    state().setSelection({seriesRows[0]});
    // A single series row stands for its study, so it turns on all nine tiles.
    EXPECT_EQ(enabled(), titles);
    // The replaced reader returns just an issue, so the launch ends with "read A" as its message.
    // That shows the selected series row led to its study.
    state().openServices.read = [](const StudyRecord& record) {
        StudyImport read;
        read.issues << "read " + record.id;
        return read;
    };
    launcher->tile("Launch")->click();
    EXPECT_TRUE(state().busy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state().busy; }));
    EXPECT_EQ(state().message(), QString("read A"));
    launcher->tile("Edit")->click();  // the sex is settled in the background first
    ASSERT_TRUE(QTest::qWaitFor([&] { return state().editRecord.has_value(); }, 10000));
    EXPECT_EQ(state().editRecord->id, "A");
    ASSERT_TRUE(launcher->sheet());
    EXPECT_EQ(launcher->sheet()->windowTitle(), "Edit Study");
    // Closing the sheet without saving has to empty editRecord, since the sheet follows that field
    // and would otherwise still count as open.
    launcher->sheet()->reject();
    EXPECT_FALSE(state().editRecord);

    // Two series of A are two rows of one study: too many for Launch, but still one study to edit.
    // Two studies below turn this round, as they can be launched for comparison but not edited
    // together.
    state().setSelection({seriesRows[0], seriesRows[1]});
    EXPECT_FALSE(launcher->tile("Launch")->isEnabled());
    EXPECT_TRUE(launcher->tile("Edit")->isEnabled());
    state().setSelection({"B", "C"});
    EXPECT_TRUE(launcher->tile("Launch")->isEnabled());
    EXPECT_FALSE(launcher->tile("Edit")->isEnabled());
    state().setSelection({"B", "C", "D"});
    EXPECT_FALSE(launcher->tile("Launch")->isEnabled());
}

TEST_F(LauncherWindowTest, FilterPopoverFollowsItsFieldAndTheFilters)
{
    open();
    std::vector<StudyRecord> records = db.records();
    // The two custom statuses are stored in the wrong order on purpose, to show that the picker
    // sorts "Case 2" before "Case 10".
    records[1].statusName = QStringLiteral("Case 10");
    records[2].statusName = QStringLiteral("Case 2");
    db.save(records);

    LauncherTileButton* filter = launcher->tile("Filter");
    EXPECT_FALSE(filter->isActive());
    filter->click();
    EXPECT_TRUE(state().filterOpen);
    LauncherPopover* popover = launcher->filterPopover();
    ASSERT_TRUE(popover->isVisible());
    auto* content = popover->findChild<LauncherFilterContent*>();
    ASSERT_TRUE(content);
    QStringList statuses;
    for (int i = 0; i < content->fields()->statusPicker()->count(); ++i)
        statuses << content->fields()->statusPicker()->itemText(i);
    EXPECT_EQ(statuses, (QStringList{"All Statuses", "Unassigned", "Read", "Reviewed", "Pending", "Signed", "Case 2",
                                     "Case 10"}));

    // Only a status set: the accent plate; "Clear" restores it and stays open.
    content->fields()->statusPicker()->setCurrentIndex(2);
    // Qt sends activated for a choice made by the user and not for setCurrentIndex, so the signal
    // is emitted by hand. Index 2 is "Read", after "All Statuses" and "Unassigned".
    emit content->fields()->statusPicker()->activated(2);
    EXPECT_EQ(state().filters().status, QString("Read"));
    EXPECT_TRUE(filter->isActive());
    // The button has no accessor and is found by its text. The null result lets the check below
    // report a missing button instead of clicking on one.
    auto* clear = [&] {
        for (QPushButton* b : content->findChildren<QPushButton*>())
            if (b->text() == "Clear") return b;
        return static_cast<QPushButton*>(nullptr);
    }();
    ASSERT_TRUE(clear);
    clear->click();
    EXPECT_TRUE(state().filters() == StudyFilters{});
    EXPECT_FALSE(filter->isActive());
    EXPECT_TRUE(popover->isVisible());

    // The date pickers: "From" with "Through" empty sets both; an earlier
    // "Through" moves "From"; a later "From" moves "Through".
    content->dateFilters()->button("Custom Range")->click();
    // The filters are emptied after the click, so that the first date below meets a range with
    // neither end set.
    state().setFilters(StudyFilters{});  // "Through" empty
    content->dateFilters()->rules().setFrom(QDate(2024, 3, 10));
    EXPECT_EQ(state().filters().since, "2024-03-10");
    EXPECT_EQ(state().filters().until, "2024-03-10");
    // The range must not end before it begins, and the date entered last wins. With both ends at
    // 10 March, a "Through" of 1 March pulls "From" back to 1 March; a "From" of 5 March then
    // pushes "Through" on to 5 March.
    content->dateFilters()->rules().setThrough(QDate(2024, 3, 1));
    EXPECT_EQ(state().filters().since, "2024-03-01");
    EXPECT_EQ(state().filters().until, "2024-03-01");
    content->dateFilters()->rules().setFrom(QDate(2024, 3, 5));
    EXPECT_EQ(state().filters().until, "2024-03-05");

    // "Done" closes; so does hiding it as a click outside does.
    for (QPushButton* b : content->findChildren<QPushButton*>())
        if (b->text() == "Done") b->click();
    EXPECT_FALSE(state().filterOpen);
    EXPECT_FALSE(popover->isVisible());
    filter->click();
    ASSERT_TRUE(popover->isVisible());
    // The popover has to report its own hiding to the state. If filterOpen stayed true, the next
    // press on the tile would close a popover that is already gone instead of opening it.
    popover->hide();
    EXPECT_FALSE(state().filterOpen);
    filter->click();
    filter->click();  // a second press closes
    EXPECT_FALSE(popover->isVisible());
}

TEST_F(LauncherWindowTest, ReportReadsTheTemplatesOnEveryPress)
{
    open();
    int reads = 0;
    // The source is replaced so that the test does not depend on the templates installed on the
    // machine, and so that the reads can be counted.
    launcher->setTemplateSource([&] {
        ++reads;
        return QStringList{"/t/Letter.docx"};
    });
    launcher->tile("Report")->click();
    EXPECT_TRUE(state().reportOpen);
    EXPECT_TRUE(launcher->reportPopover()->isVisible());
    EXPECT_EQ(state().templates, QStringList{"/t/Letter.docx"});
    launcher->tile("Report")->click();
    EXPECT_FALSE(state().reportOpen);
    // The press that closes the popover reads as well, so two presses give two reads.
    EXPECT_EQ(reads, 2);
}

TEST_F(LauncherWindowTest, ReportPopoverAndStudyEditorInPlace)
{
    open();
    launcher->setTemplateSource([] { return QStringList{"/t/Letter.docx"}; });
    state().setSelection({"B"});
    launcher->tile("Report")->click();
    QPushButton* write = nullptr;
    QPushButton* summary = nullptr;
    // The popover offers no accessors for these buttons, so they are picked out by their labels.
    // Either one stays null if its label changes, and the check after the loop reports it.
    for (QPushButton* button : launcher->reportPopover()->findChildren<QPushButton*>()) {
        if (button->text() == "Write Report From Template") write = button;
        if (button->text() == "Study Summary…") summary = button;
    }
    ASSERT_TRUE(write && summary);
    ASSERT_TRUE(write->menu());
    ASSERT_EQ(write->menu()->actions().size(), 1);
    // The menu shows the file name alone, without the folder "/t".
    EXPECT_EQ(write->menu()->actions()[0]->text(), "Letter.docx");
    // The summary takes the place of the popover: the popover closes and the state's sheet field
    // opens the report.
    summary->click();
    EXPECT_FALSE(state().reportOpen);
    EXPECT_FALSE(launcher->reportPopover()->isVisible());
    ASSERT_TRUE(launcher->sheet());
    EXPECT_EQ(launcher->sheet()->windowTitle(), "Study report");
    launcher->sheet()->reject();
    EXPECT_FALSE(state().sheet);

    // "Edit Study" stores through the catalogue and closes.
    launcher->tile("Edit")->click();
    // The sheet opens once the patient's sex is settled in the background.
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->sheet() != nullptr; }, 5000));
    auto* editor = qobject_cast<StudyMetadataEditor*>(launcher->sheet());
    ASSERT_TRUE(editor);
    editor->field("Comment")->setText("checked");
    editor->saveButton()->click();
    EXPECT_FALSE(state().editRecord);
    EXPECT_FALSE(launcher->sheet());
    // Position 1 is B in the catalogue's order, the study selected above. The edited comment is
    // stored twice, in the record itself and in its metadataOverride.
    EXPECT_EQ(db.worklist()[1].comment, "checked");
    ASSERT_TRUE(db.worklist()[1].metadataOverride);
    EXPECT_EQ(db.worklist()[1].metadataOverride->comment, "checked");
}

TEST_F(LauncherWindowTest, CreatingAnAlbumActivatesItInThisWindowOnly)
{
    open();
    LauncherAlbumStrip& strip = *launcher->albumStrip();
    ASSERT_EQ(strip.tabs().size(), 1u);
    EXPECT_EQ(strip.tabs()[0]->text(), "All Studies");
    EXPECT_EQ(strip.tabs()[0]->tabState(), AlbumTabState::active);

    launcher->createAlbumButton()->click();
    auto* sheet = qobject_cast<LauncherSheet*>(launcher->sheet());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->albumEditor());
    LauncherAlbumEditor& editor = *sheet->albumEditor();
    // A new album starts without automatic matching, so its rule fields are hidden. isVisibleTo
    // asks relative to the editor and does not depend on whether the sheet itself is on screen.
    EXPECT_FALSE(editor.includeToggle()->isChecked());
    EXPECT_FALSE(editor.ruleFields()->isVisibleTo(&editor));
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    // Spaces alone do not make a name, so the save button stays off as it did for the empty field.
    QTest::keyClicks(editor.nameField(), "   ");
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    editor.nameField()->clear();
    QTest::keyClicks(editor.nameField(), "Lymphoma");
    // As the default button, Save also answers to Return in the dialog.
    EXPECT_TRUE(editor.saveButton()->isDefault());
    editor.saveButton()->click();
    EXPECT_FALSE(state().sheet);
    EXPECT_FALSE(launcher->sheet());

    const QJsonArray stored = storedAlbums();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].toObject().value("name").toString(), "Lymphoma");
    // The false has to be written out, because a stored album without this value counts as
    // including its matches.
    EXPECT_EQ(stored[0].toObject().value("automaticallyIncludesMatches"), QJsonValue(false));
    EXPECT_EQ(albumKey, db.albums()[0].id);
    // The new album is active at once and has neither members nor automatic matching, so the list
    // is empty.
    EXPECT_EQ(launcher->countLabel()->text(), "0 studies");
    ASSERT_EQ(strip.tabs().size(), 2u);
    EXPECT_EQ(strip.tabs()[1]->tabState(), AlbumTabState::active);
    EXPECT_EQ(strip.tabs()[0]->tabState(), AlbumTabState::plain);
    // Each tab is wide enough for its whole title (no "All Studi…").
    for (const LauncherAlbumTab* tab : strip.tabs()) {
        // The text has the tab's width less both insets. If elidedText returns the title
        // unchanged, it fits without being cut.
        const int label = tab->width() - AlbumTabMetrics::leadingInset - AlbumTabMetrics::trailingInset;
        EXPECT_EQ(QFontMetricsF(tab->font()).elidedText(tab->text(), Qt::ElideRight, label), tab->text());
    }

    // Another window of the catalogue keeps All Studies.
    StudyFilters otherFilters;
    // The active album lives in the key each window is given. The second window shares the
    // catalogue but has a key of its own, so it lists the new album without switching to it.
    QString otherKey;
    StudyDatabaseLauncher other(model, db, otherFilters, otherKey);
    EXPECT_FALSE(other.state().activeAlbum());
    EXPECT_EQ(other.albumStrip()->tabs()[0]->tabState(), AlbumTabState::active);

    // A click on All Studies, then on the album's control.
    strip.tabs()[0]->click();
    EXPECT_EQ(albumKey, "");
    strip.control(db.albums()[0].id)->click();
    EXPECT_EQ(albumKey, db.albums()[0].id);

    // Deleting the active album after its alert shows All Studies.
    strip.control(db.albums()[0].id)->contextMenu()->actions()[1]->trigger();
    // Action 1 of the control's menu asks for the deletion, action 0 edits. The album is still in
    // the catalogue until the alert is confirmed.
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->text(), "Delete album?");
    EXPECT_EQ(alert()->informativeText(), "Lymphoma");
    pressAlert("Delete Album");
    // The deleted album was the active one, so the list has to go back to All Studies. Otherwise
    // it would go on filtering by an album that is gone.
    EXPECT_TRUE(db.albums().empty());
    EXPECT_FALSE(state().activeAlbum());
    EXPECT_EQ(launcher->countLabel()->text(), "5 studies");
    EXPECT_EQ(strip.tabs().size(), 1u);
}

// "All Studies" is a page tab whose selected state follows the active
// album, as the album tabs' controls do; its press shows All Studies.
TEST_F(LauncherWindowTest, TheAllStudiesTabIsSelectedWhileNoAlbumIsActive)
{
    open();
    const StudyAlbum lung = album("Lung");
    // The album was stored with the window already open, so pending events are processed before
    // the strip's tabs are counted.
    QCoreApplication::processEvents();
    LauncherAlbumStrip& strip = *launcher->albumStrip();
    ASSERT_EQ(strip.tabs().size(), 2u);
    // The interface is asked for anew at each use, so a check refers to the tab that stands first
    // in the strip at that moment and not to one kept from before.
    const auto allStudies = [&] { return QAccessible::queryAccessibleInterface(strip.tabs()[0]); };
    ASSERT_TRUE(allStudies());
    EXPECT_EQ(allStudies()->role(), QAccessible::PageTab);
    EXPECT_EQ(allStudies()->text(QAccessible::Name), "All Studies");
    EXPECT_TRUE(allStudies()->state().selectable);
    EXPECT_TRUE(allStudies()->state().selected);

    strip.control(lung.id)->click();
    EXPECT_EQ(albumKey, lung.id);
    EXPECT_FALSE(allStudies()->state().selected);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(strip.control(lung.id))->state().selected);

    ASSERT_TRUE(allStudies()->actionInterface());
    // A press through the accessibility interface has to do the same as a mouse click, so a screen
    // reader can return to All Studies as well.
    allStudies()->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(albumKey, "");
    EXPECT_TRUE(allStudies()->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(strip.control(lung.id))->state().selected);
}

// The accent tints the whole launcher, its popovers included, as its
// chosen colours; the table's selected rows keep the system's colours, on
// which its accent tags read.
TEST_F(LauncherWindowTest, TheAccentTintsTheLauncher)
{
    open();
    const QColor accent = state().accent;
    ASSERT_TRUE(accent.isValid());
    // The expected colour is computed with the same function and the same base colour, so the test
    // holds for whatever accent is set.
    const QColor tint = chosenColours(accent, launcher->palette().color(QPalette::Base)).ground;
    EXPECT_EQ(launcher->palette().color(QPalette::Active, QPalette::Highlight), tint);
    EXPECT_EQ(launcher->searchField()->palette().color(QPalette::Active, QPalette::Highlight), tint);
    EXPECT_EQ(launcher->filterPopover()->palette().color(QPalette::Active, QPalette::Highlight), tint);
    const QPalette table = launcher->tableArea()->table()->palette();
    // This is the application's palette for a widget of the table's kind, without what the table
    // would inherit from the launcher around it.
    const QPalette system = QApplication::palette(launcher->tableArea()->table());
    EXPECT_EQ(table.color(QPalette::Active, QPalette::Highlight), system.color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(table.color(QPalette::Inactive, QPalette::HighlightedText),
              system.color(QPalette::Inactive, QPalette::HighlightedText));
    // The comparisons above would prove little if the system's highlight happened to equal the
    // tint, so the two are checked to differ.
    EXPECT_NE(system.color(QPalette::Active, QPalette::Highlight), tint);
}

TEST_F(LauncherWindowTest, EditingAnAlbumAndItsFailures)
{
    StudyAlbum stored = StudyAlbum::makeNew();
    stored.name = "Lung";
    // With the value absent, the album has to be read as including its matches. The editor below
    // shows this as a checked toggle.
    stored.automaticallyIncludesMatches.reset();  // as older files hold it
    stored.rules.modality = "CT";
    db.saveAlbum(stored);
    album("Lung");  // two albums of one name
    open();
    LauncherAlbumStrip& strip = *launcher->albumStrip();
    ASSERT_EQ(strip.tabs().size(), 3u);
    // The controls are looked up by id. With two albums of the same name, a lookup by name would
    // reach the wrong one or select both.
    strip.control(db.albums()[1].id)->click();
    EXPECT_EQ(albumKey, db.albums()[1].id);
    strip.control(db.albums()[0].id)->click();
    EXPECT_EQ(albumKey, db.albums()[0].id);
    EXPECT_EQ(strip.control(db.albums()[0].id)->accessibleName(), "Lung");
    EXPECT_TRUE(strip.control(db.albums()[0].id)->isSelectedTab());
    EXPECT_FALSE(strip.control(db.albums()[1].id)->isSelectedTab());

    // The bytes on disk are kept for comparison. Cancelling must leave the file exactly as it was,
    // without even rewriting the absent value as an explicit one.
    const QByteArray before = [&] {
        QFile f(db.albumsFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    strip.control(db.albums()[0].id)->contextMenu()->actions()[0]->trigger();  // "Edit Album…"
    EXPECT_EQ(strip.control(db.albums()[0].id)->contextMenu()->actions()[0]->text(), QString::fromUtf8("Edit Album…"));
    auto* sheet = qobject_cast<LauncherSheet*>(launcher->sheet());
    ASSERT_TRUE(sheet && sheet->albumEditor());
    EXPECT_EQ(sheet->windowTitle(), "Edit Album");
    LauncherAlbumEditor& editor = *sheet->albumEditor();
    EXPECT_TRUE(editor.includeToggle()->isChecked());  // absent reads as on
    EXPECT_TRUE(editor.ruleFields()->isVisibleTo(&editor));
    // The toggle is changed before cancelling, so there is an edit that could reach the file by
    // mistake.
    editor.includeToggle()->click();
    EXPECT_FALSE(editor.ruleFields()->isVisibleTo(&editor));
    editor.cancelButton()->click();
    EXPECT_FALSE(launcher->sheet());
    QFile after(db.albumsFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);

    // A folder where "Albums.json" should be: the sheet stays with the error.
    strip.control(db.albums()[0].id)->contextMenu()->actions()[0]->trigger();
    auto* again = qobject_cast<LauncherSheet*>(launcher->sheet());
    ASSERT_TRUE(again && again->albumEditor());
    again->albumEditor()->includeToggle()->click();
    // The file has to go before a folder can take its name. The albums remain in the catalogue's
    // memory, so the editor can go on working meanwhile.
    ASSERT_TRUE(QFile::remove(db.albumsFile()));
    ASSERT_TRUE(QDir().mkdir(db.albumsFile()));
    again->albumEditor()->saveButton()->click();
    // Comparing the pointers shows that the same sheet is still open, with the user's change in
    // it, and not a new one made from the stored album.
    EXPECT_EQ(launcher->sheet(), again);
    EXPECT_EQ(state().sheet, QString("Edit Album"));
    EXPECT_TRUE(state().message());
    ASSERT_TRUE(QDir().rmdir(db.albumsFile()));
    // The second attempt saves the toggle that was switched off before the failure. The value that
    // was absent is now an explicit false.
    again->albumEditor()->saveButton()->click();
    EXPECT_FALSE(launcher->sheet());
    EXPECT_EQ(db.albums()[0].automaticallyIncludesMatches, false);
    // Switching the toggle off hides the rules without clearing them, so they are still there if
    // it is switched on again.
    EXPECT_EQ(db.albums()[0].rules.modality, "CT");  // kept while hidden
}

TEST_F(LauncherWindowTest, TheTabControlTakesOnlyOwnStudyDrags)
{
    open();
    const StudyAlbum lymphoma = album("Lymphoma");
    LauncherAlbumStrip& strip = *launcher->albumStrip();
    AlbumTabControl& control = *strip.control(lymphoma.id);
    // The list holds A twice and an id the catalogue does not know. After the drop the album must
    // hold just A and B.
    std::unique_ptr<QMimeData> studies(AlbumStudyItem::encode({"A", "B", "A", "merged-away"}));

    EXPECT_EQ(control.enterDrag(false, *studies), AlbumDragAnswer::none);  // another process
    EXPECT_FALSE(state().dropAlbumID);
    QMimeData series;
    series.setData("application/x-cardenor-series", "s1");
    EXPECT_EQ(control.enterDrag(true, series), AlbumDragAnswer::none);
    EXPECT_FALSE(state().dropAlbumID);
    state().dropAlbumID = lymphoma.id;  // a hover left over: the drop ends it
    // A refused drop still has to end the highlight, or the tab would stay marked after the drag
    // is over.
    EXPECT_FALSE(control.performDrop(series));
    EXPECT_FALSE(state().dropAlbumID);
    EXPECT_FALSE(db.albums()[0].includedStudyIDs);

    // An own drag: highlighted (also on the active tab) until it drops.
    strip.control(lymphoma.id)->click();
    // The entry answers copy and marks the tab through dropAlbumID. The tab is also the active one
    // at this point, and the drop target takes precedence in its look.
    EXPECT_EQ(control.enterDrag(true, *studies), AlbumDragAnswer::copy);
    EXPECT_EQ(strip.tabs()[1]->tabState(), AlbumTabState::dropTarget);
    EXPECT_TRUE(control.performDrop(*studies));
    EXPECT_EQ(db.albums()[0].includedStudyIDs, (std::set<QString>{"A", "B"}));
    EXPECT_EQ(strip.tabs()[1]->tabState(), AlbumTabState::active);
    // Leaving without a drop clears the mark and changes nothing in the album.
    control.enterDrag(true, *studies);
    control.leaveDrag();
    EXPECT_FALSE(state().dropAlbumID);

    // A synthetic drop event has no source: the entry is refused.
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, studies.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&control, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(state().dropAlbumID);

    // Before its first update: clicks and menus do nothing, entry answers
    // copy, a drop is refused.
    AlbumTabControl fresh;
    fresh.click();
    fresh.contextMenu()->actions()[0]->trigger();
    EXPECT_EQ(fresh.enterDrag(true, *studies), AlbumDragAnswer::copy);
    EXPECT_FALSE(fresh.performDrop(*studies));
    EXPECT_FALSE(state().sheet);

    // The drop handler gets the ids once, as a set.
    AlbumTabControl counted;
    std::vector<std::set<QString>> drops;
    int hoverEnds = 0;
    AlbumTabControl::Handlers handlers;
    handlers.name = "Counted";
    // Adding !on counts the calls that end a hover and leaves out those that begin one.
    handlers.hover = [&](bool on) { hoverEnds += !on; };
    handlers.drop = [&](const std::set<QString>& ids) {
        drops.push_back(ids);
        return true;
    };
    counted.setHandlers(handlers);
    std::unique_ptr<QMimeData> three(AlbumStudyItem::encode({"X", "Y", "X"}));
    // Three dropped ids with X repeated reach the handler as one call with X and Y, and the hover
    // is ended once.
    EXPECT_TRUE(counted.performDrop(*three));
    EXPECT_EQ(drops, (std::vector<std::set<QString>>{{"X", "Y"}}));
    EXPECT_EQ(hoverEnds, 1);
    EXPECT_EQ(counted.accessibleName(), "Counted");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&counted);
    ASSERT_TRUE(accessible);
    EXPECT_FALSE(accessible->state().selected);
    // Changing the local handlers has no effect on the control until they are set again. The
    // accessible interface obtained before then shows the new selected state without being fetched
    // anew.
    handlers.selected = true;
    counted.setHandlers(handlers);
    EXPECT_TRUE(accessible->state().selected);
}

TEST_F(LauncherWindowTest, TheTableKeepsItsViewActionsInTheLauncher)
{
    open();
    LauncherTable& table = *launcher->tableArea()->table();
    // The rows are sorted by date and not in catalogue order, so the row is looked up by the
    // study's id.
    const int row = table.tableModel().rowOf("C");
    QMenu* menu = table.statusMenu(row);
    ASSERT_TRUE(menu);
    // The menu lists the default statuses first and in their own order, so action 2 belongs to
    // defaultStudyStatuses()[2].
    menu->actions()[2]->trigger();  // "Pending"
    // statusMenu hands the menu over to its caller, who has to delete it.
    delete menu;
    const StudyStatus& pending = defaultStudyStatuses()[2];
    const StudyRecord& c = *std::find_if(db.worklist().begin(), db.worklist().end(),
                                         [](const StudyRecord& r) { return r.id == "C"; });
    EXPECT_EQ(c.statusName, QString("Pending"));
    // Choosing a status stores its colour with it. The colours are kept in the defaults the
    // database was given, here the file in the temporary folder.
    EXPECT_EQ(db.statusColors().at("Pending"), pending.components());
    EXPECT_TRUE(defaults.object(StudyDatabase::statusColorsKey));

    // A click on the washed row selects it and clears the preview's series.
    state().previewSelection->setSeriesID(QString("s1"));
    // The row is looked up again instead of using the earlier number, since the status change may
    // have updated the table.
    const QRect cell = table.visualRect(table.model()->index(table.tableModel().rowOf("C"), int(LauncherColumn::patientID)));
    // visualRect is in the coordinates of the viewport, so the click is sent there and not to the
    // table itself.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(state().selection(), std::set<QString>{"C"});
    EXPECT_FALSE(state().previewSelection->seriesID());
}

TEST_F(LauncherWindowTest, MenuItemsRenderIntoAMenu)
{
    open();
    QMenu menu;
    std::vector<LauncherMenuItem> items = launcher->menuActions().albumMenuItems({"A"});
    // A separator is an ordinary item without a title; its role alone tells the menu what to make
    // of it.
    items.push_back({QString(), LauncherMenuItem::Role::separator});
    items.push_back(LauncherMenuActions::deleteStudiesLabel(2));
    // The renderer turns children into a submenu, so the three items give three entries: the
    // submenu, the separator and the delete action.
    addLauncherMenuItems(menu, items);
    ASSERT_EQ(menu.actions().size(), 3);
    QMenu* albums = menu.actions()[0]->menu();
    ASSERT_TRUE(albums);
    EXPECT_EQ(albums->title(), "Add Study to Album");
    ASSERT_EQ(albums->actions().size(), 1);
    EXPECT_EQ(albums->actions()[0]->text(), "No Albums");
    // An item with the text role is information and not a command, so it becomes a disabled
    // action.
    EXPECT_FALSE(albums->actions()[0]->isEnabled());
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    QAction* remove = menu.actions()[2];
    EXPECT_EQ(remove->text(), QString::fromUtf8("Delete 2 Studies…"));
    // The destructive role should tint the icon. The scan stops at the first nearly opaque pixel
    // with much red and little green; blended edge pixels do not count, since their alpha is too
    // low.
    const QImage icon = remove->icon().pixmap(32, 32).toImage();
    bool red = false;
    for (int y = 0; y < icon.height() && !red; ++y)
        for (int x = 0; x < icon.width() && !red; ++x) {
            const QColor c = icon.pixelColor(x, y);
            red = c.alpha() > 200 && c.red() > 200 && c.green() < 100;
        }
    EXPECT_TRUE(red);
}
