// Commands that wait in a nested event loop (a save panel, a question, a
// prompt, a menu) while timers and other windows go on: what they read was
// taken before the loop, and what they act on is looked for again after.
// The "dialogs" are the commands' own seams, which run the change that
// comes while the reader looks at them and then answer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "AppTesting.h"
#include "app/WorkstationContent.h"
#include "commands/views/CommandToolbar.h"
#include "database/StudyAnnotations.h"
#include "database/StudyDatabase.h"
#include "display/CTWindowLibrary.h"
#include "display/views/CustomWindowEditor.h"
#include "export/BatchPlan.h"
#include "export/views/BatchSettings.h"
#include "export/views/PlanarExport.h"
#include "launcher/LauncherReports.h"
#include "launcher/LauncherTesting.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"
#include "launcher/StudySummary.h"
#include "launcher/views/LauncherDesktop.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "launcher/views/StudyStatusViews.h"
#include "measure/PatientNotes.h"
#include "platform/UserDefaults.h"
#include "platform/views/PickerOptionRow.h"
#include "preferences/StationPreferences.h"
#include "render/gpu/ProjectionRenderer.h"
#include "settings/AdministratorCheck.h"
#include "settings/SettingsPages.h"
#include "settings/StorageUsageMonitor.h"
#include "settings/views/PreferencesView.h"
#include "support/MarkTesting.h"
#include "support/QtPrinting.h"
#include "support/SettingsStore.h"
#include "support/VRTPhantoms.h"
#include "viewport/ViewportTesting.h"
#include "viewport/views/SnapshotAnchor.h"
#include "vrt/views/VRTToolPanel.h"
#include "workspace/KeyImageServices.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {
namespace {

// A missing or unreadable file reads as empty, the same as a file of no bytes. The first snapshot
// test therefore asserts that the stored image has bytes before it compares a copy with them.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A text of its own, sharing no memory with `text`.
QString ownCopy(const QString& text) { return QString(text.constData(), text.size()); }

// What the event loop does while a dialog is open, in small: texts made
// and dropped, which take the memory a dropped text of `length` characters
// had (of any spare room it kept).
void reuseFreedText(qsizetype length)
{
    std::vector<QString> texts;
    // A text of 50 characters leads to sizes 50 to 116, four of each, so 268 texts. The vector
    // keeps them all until the function returns, so each needs a block of its own and a freed one
    // is soon taken up and overwritten with '#'.
    for (qsizetype size = length; size <= 2 * length + 16; ++size)
        for (int i = 0; i < 4; ++i) texts.emplace_back(size, QLatin1Char('#'));
}

// ---- Save Copy… of the status bar ------------------------------------------

// The open-study frame over a catalogued PET/CT whose key image is stored by
// a stand-in screen capture; the status text's expiry waits in `expiries`
// until the test runs it.
struct SnapshotFrame {
    // Members go in reverse order, so the folder is declared first and removed last, after the
    // database whose file lies in it.
    QTemporaryDir folder;
    CTWindowLibrary windows{UserDefaults::standard(), StationPreferences::shared()};
    std::unique_ptr<StudyDatabase> database =
        std::make_unique<StudyDatabase>(folder.filePath(QStringLiteral("Studies.json")));
    std::unique_ptr<Workspace> library = test::petCTWorkspace();
    // The content is deleted by hand, sometimes while the save panel is open. The guarded pointer
    // then reads null, which lets a test check that it is gone and lets the destructor delete it
    // again without effect.
    QPointer<WorkstationContent> content;
    std::vector<std::function<void()>> expiries;

    SnapshotFrame()
    {
        // The database record and the browser row both take the id of the volume in the focused
        // pane, so the catalogue, the list and the picture all name one study.
        const QString study = library->volume(library->focusedPane())->study();
        StudyRecord record;
        record.id = study;
        EXPECT_TRUE(database->upsert({{record.id, record}}));
        BrowserStudy row;
        row.id = study;
        library->study().browserStudies.set({row});
        content = new WorkstationContent(*library, {}, windows, test::fakeCanvases(std::make_shared<test::CanvasLog>()),
                                         *database);
        // Stopped so that it cannot fire in the event loops the test waits in.
        content->cineTimer()->stop();
        KeyImageServices& services = keyImageServices();
        // Returns true at once but hands over the image on a later turn of the loop, with no
        // error. The capture is thus still under way when captureKeyImage returns, which is why
        // snapshot() has to wait for it.
        services.capture = [](Workspace&, Pane, PaneImageDone done) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(QColor(200, 40, 10));
            QTimer::singleShot(0, QCoreApplication::instance(), [done, image] { done(image, std::nullopt); });
            return true;
        };
        // The delay is ignored and the callback is only queued, so the test decides when the time
        // is up. As with a timer that has a context object, the callback is dropped if its context
        // has been destroyed by then.
        services.later = [this](std::chrono::milliseconds, QObject* context, std::function<void()> expire) {
            expiries.push_back([context = QPointer<QObject>(context), expire] {
                if (context) expire();
            });
        };
    }
    ~SnapshotFrame()
    {
        // The content was built on references to the library and the database, which are members
        // and go only after this body. It has to be deleted here, before them.
        delete content.data();
        // The services are shared by the whole process and the queued-expiry function holds this
        // fixture's address, so they are put back to their defaults before the fixture is gone.
        keyImageServices() = {};
    }

    // The toolbar's Snapshot, until the status bar offers its copy.
    QString snapshot()
    {
        library->study().captureKeyImage(*library, *database);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !library->study().snapshotBusy(); }, 5000));
        content->refreshNow();
        EXPECT_TRUE(content->saveCopyButton()->isVisibleTo(content));
        // The test keeps a copy of its own, so that the window's is the
        // path's only holder, as it is in the application.
        return ownCopy(library->study().lastSnapshot().value_or(QString()));
    }
    // The save panel: runs `during` while it is open, then answers `answer`.
    void answerSavePanel(std::function<void()> during, QString answer)
    {
        // The closure owns the change and the answer, while the lambdas the tests pass in capture
        // their locals by reference. That holds because the button's click runs the panel before
        // the test's scope ends.
        keyImageServices().savePanel = [during = std::move(during), answer](const QString&) -> std::optional<QString> {
            during();
            return answer;
        };
    }
    void expire()
    {
        // The queue is emptied before anything runs, so a callback that queues another one does
        // not alter the list being walked. The new one waits for the next call.
        for (const auto& run : std::exchange(expiries, {})) run();
    }
};

TEST(NestedLoops, ASnapshotCopyWhosePanelOutlivesTheSnapshotsText)
{
    SnapshotFrame f;
    const QString stored = f.snapshot();
    const QByteArray bytes = contents(stored);
    ASSERT_FALSE(bytes.isEmpty());
    const QString copy = QDir(f.folder.path()).filePath(QStringLiteral("copy.dcm"));
    f.answerSavePanel(
        [&] {
            // Ten seconds pass: the text and its snapshot go.
            f.expire();
            EXPECT_FALSE(f.library->study().lastSnapshot());
            // The size comes from the test's own copy of the path. The loop's filler then lands
            // where the window's path text was, so a command still reading that text would copy
            // from a wrong path and the comparison below would fail.
            reuseFreedText(stored.size());
        },
        copy);
    f.content->saveCopyButton()->click();
    EXPECT_EQ(contents(copy), bytes);
    // The snapshot expired under the panel, so the finished copy must not bring a message back to
    // the status bar.
    EXPECT_TRUE(f.library->study().snapshotMessage().isEmpty());
}

TEST(NestedLoops, ASnapshotCopyWhoseWindowClosesUnderThePanel)
{
    SnapshotFrame f;
    const QString stored = f.snapshot();
    const QByteArray bytes = contents(stored);
    const QString copy = QDir(f.folder.path()).filePath(QStringLiteral("copy.dcm"));
    f.answerSavePanel(
        [&] {
            // The same order as in the destructor: the content first, then the library it refers
            // to. The destructor later finds a null pointer and an empty owner and has nothing
            // left to delete for either.
            delete f.content.data();
            f.library.reset();
            reuseFreedText(stored.size());
        },
        copy);
    f.content->saveCopyButton()->click();
    // The file was the reader's choice; the window that would say more is gone.
    EXPECT_FALSE(f.content);
    EXPECT_EQ(contents(copy), bytes);
}


// ---- Every other command that waits in a nested loop ---------------------------

// The administrator check with the security setting on for a reader who is
// no administrator: the system right is asked, in a dialog that blocks; the
// stand-in runs `during` in its place and answers `grants`.
class SystemRightPrompt : public AdministratorCheck {
public:
    std::function<void()> during;
    // Read only after `during` has run, so the change made under the prompt can still decide the
    // answer.
    bool grants = true;

    // The base is built before `during` and `grants` exist. Passing `this` works because parts()
    // only stores the pointer in a closure and reads no member until the check is asked.
    SystemRightPrompt() : AdministratorCheck(parts(this)) {}

private:
    static Parts parts(SystemRightPrompt* prompt)
    {
        Parts parts;
        // These three answers leave the system right as the only way to be authorized, so a
        // guarded command reaches the prompt below.
        parts.security = [] { return true; };
        parts.settingsKey = [] { return false; };
        parts.administrator = [] { return false; };
        parts.systemRight = [prompt] {
            // `during` is taken out before it runs, so it happens once. A change that itself needs
            // the administrator, such as saving another preset, asks again, finds nothing to run
            // and gets its answer instead of recursing.
            if (const std::function<void()> run = std::exchange(prompt->during, {})) run();
            return prompt->grants;
        };
        return parts;
    }
};

// The shared check for one case.
struct SharedPrompt {
    SystemRightPrompt prompt;
    SharedPrompt() { AdminAuthorizer::setShared(&prompt); }
    // The shared pointer does not own the prompt. It is cleared in the destructor's body, while
    // the member it points to still exists.
    ~SharedPrompt() { AdminAuthorizer::setShared(nullptr); }
};

// Launcher panels whose every panel runs `during` and then answers.
struct WaitingPanels : LauncherPanels {
    std::function<void()> during;
    // Empty means that the reader cancelled. Each panel looks at it only after wait(), so `during`
    // may still change the answer.
    std::optional<QString> file;
    std::optional<SeriesImagesChoice> chooseSeriesImagesFolder(const std::optional<QString>&) override
    {
        wait();
        return file ? std::optional<SeriesImagesChoice>(SeriesImagesChoice{*file, true}) : std::nullopt;
    }
    std::optional<ExportChoice> chooseExportFolder(const std::optional<QString>&, bool) override
    {
        wait();
        return file ? std::optional<ExportChoice>(ExportChoice{*file, false}) : std::nullopt;
    }
    std::optional<QString> chooseReportFile() override
    {
        wait();
        return file;
    }
    std::optional<QString> chooseSummaryFile(const QString&) override
    {
        wait();
        return file;
    }
    void wait()
    {
        // Taken out before the call, so the change runs for the first panel only and may itself
        // open another without repeating.
        if (const std::function<void()> run = std::exchange(during, {})) run();
    }
};

// A catalogue of studies A, B and C and a launcher state over it.
struct Catalogue {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    StudyDatabase db{dir.filePath(QStringLiteral("db/Studies.json")), StudyDatabase::Services{&defaults, {}}};
    StudyFilters filters;
    QString albumKey;
    // Declared last because it is built on the database, the filters and the album key above, and
    // so it is destroyed before them.
    std::unique_ptr<LauncherState> state;

    Catalogue()
    {
        // The database was constructed with a path in this folder, which must exist before the
        // first save writes there.
        QDir(dir.path()).mkpath(QStringLiteral("db"));
        db.save(records({"A", "B", "C"}));
        state = std::make_unique<LauncherState>(db, LauncherState::WindowShare{filters, albumKey}, nullptr, nullptr,
                                                &defaults);
    }
    // The ids shape every text: "A" becomes "PATIENT A" with the title "Study A". Studies
    // therefore differ in what is shown of them, while date and modality are the same for all.
    static std::vector<StudyRecord> records(std::initializer_list<const char*> ids)
    {
        std::vector<StudyRecord> made;
        for (const char* id : ids) {
            StudyRecord r;
            r.id = QString::fromLatin1(id);
            r.patient = QStringLiteral("PATIENT ") + r.id;
            r.date = QStringLiteral("2024-01-15");
            r.title = QStringLiteral("Study ") + r.id;
            r.modalities = {QStringLiteral("CT")};
            made.push_back(r);
        }
        return made;
    }
    // Another process's write, read back: every record is a new one.
    void rewrittenElsewhere() { db.save(records({"A", "B", "C", "D"})); }
    QString file(const QString& name, const QByteArray& bytes = "report") const
    {
        const QString path = dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    // An unknown study and one without reports both give an empty list, so only a count above zero
    // shows that the study was found.
    std::vector<StudyReport> reportsOf(const QString& id) const
    {
        for (const StudyRecord& r : db.records())
            if (r.id == id) return r.reports.value_or(std::vector<StudyReport>{});
        return {};
    }
};

// Runs `change` on the next turn of the loop: inside the dialog that the
// command opens next.
void whileTheDialogIsOpen(std::function<void()> change) { QTimer::singleShot(0, qApp, std::move(change)); }

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores only.
struct NestedLoopCase {
    const char* name;
    std::function<void()> run;
};

const NestedLoopCase nestedLoopCases[] = {
    {"OpenPanel_TheWindowClosesAndLetsGoOfItsChooser",
     [] {
         auto window = std::make_unique<Workspace>();
         const QString folder = QStringLiteral("/nowhere/study");
         window->study().chooseFolder = [&window, folder](const WorkspaceStudy::FolderRequest&) -> std::optional<QString> {
             // The chooser is cleared and its window destroyed while it is still running, and its
             // answer comes from the closure itself. The command must therefore call a chooser it
             // holds on its own, not the one stored in the study.
             window->study().chooseFolder = {};
             window.reset();
             return folder;
         };
         window->study().openFolder(false);
         EXPECT_FALSE(window);
     }},
    {"PNGSnapshotPanel_TheViewCloses",
     [] {
         QTemporaryDir dir;
         const QString path = QDir(dir.path()).filePath(QStringLiteral("axial.png"));
         auto view = test::petCTWorkspace();
         QObject receiver;
         // The outer optional tells whether the receiver was answered at all, the inner one
         // carries the error. An outer value with an empty inner one would mean that the image was
         // saved.
         std::optional<std::optional<QString>> answered;
         saveActiveImageAsPNG(
             *view,
             [&](const QString&) -> std::optional<QString> {
                 view.reset();
                 return path;
             },
             &receiver, [&](std::optional<QString> error) { answered = error; });
         ASSERT_TRUE(test::eventually([&] { return answered.has_value(); }));
         EXPECT_EQ(*answered, QStringLiteral("The view was closed before its image was saved."));
         EXPECT_FALSE(QFileInfo::exists(path));
     }},
    {"PNGSnapshotPanel_TheToolbarThatAskedCloses",
     [] {
         auto view = test::petCTWorkspace();
         auto receiver = std::make_unique<QObject>();
         bool answered = false;
         saveActiveImageAsPNG(
             *view,
             [&](const QString&) -> std::optional<QString> {
                 receiver.reset();
                 return std::nullopt;
             },
             receiver.get(), [&](std::optional<QString>) { answered = true; });
         // Gives an answer that was queued rather than called directly its chance to arrive.
         // Without this turn of the loop the check below would pass too early.
         QCoreApplication::processEvents();
         EXPECT_FALSE(answered);
     }},
    {"PlanarExportQuestion_TheWorkspaceGoes",
     [] {
         auto model = std::make_unique<Workspace>();
         model->loading().showPlanarSeries(test::planarSeries(4, false), 2);
         QWidget window;
         window.resize(300, 200);
         auto* anchor = new SnapshotAnchor(*model, model->focusedPane(), &window);
         anchor->setGeometry(10, 10, 120, 80);
         window.show();
         ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
         PlanarExportServices& services = planarExportServices();
         services.window = [&window] { return &window; };
         int saved = 0;
         services.ask = [&](QWidget*, const QString&, const QString&, const QStringList&) {
             // The anchor was built on the model's pane, so it goes before the model does.
             delete anchor;
             model.reset();
             return 1;
         };
         services.save = [&](QWidget*, const QString&, const QString&, const QString&) {
             ++saved;
             return std::optional<QString>();
         };
         std::optional<std::optional<QString>> answer;
         exportPlanarNMView(*model, false, [&](const std::optional<QString>& failure) { answer = failure; });
         planarExportServices() = {};
         ASSERT_TRUE(answer);
         EXPECT_EQ(*answer, QStringLiteral("The selected NM frame changed."));
         EXPECT_EQ(saved, 0);
     }},
    {"BatchExportFolderPanel_TheExportTabCloses",
     [] {
         Workspace window;
         const auto ct = test::ct();
         window.loading().install(ct, test::pet(), ct->worldCenter());
         window.exporting().openExportTab(window);
         const std::shared_ptr<Workspace> preview = window.tabs().exportTab();
         ASSERT_TRUE(preview);
         auto form = std::make_unique<BatchSettings>(*preview, preview->exporting().batchPlan, window, nullptr);
         // Without a plan that can export, the folder would stay empty for the wrong reason and
         // the last check would prove nothing.
         ASSERT_TRUE(preview->exporting().batchPlan->canExport());
         QTemporaryDir dir;
         // Resetting the form destroys the object whose exportNow is still on the stack, together
         // with the chooser stored in it. After the panel, the command may use only what it took
         // beforehand.
         form->chooseFolder = [&](const std::optional<QString>&) -> std::optional<QString> {
             form.reset();
             return dir.path();
         };
         form->exportNow();
         EXPECT_FALSE(form);
         EXPECT_TRUE(QDir(dir.path()).isEmpty());
     }},
    {"LauncherExportPanel_TheCatalogueIsReReadAndTheLauncherGoes",
     [] {
         Catalogue c;
         WaitingPanels panels;
         test::NoFileManager files;
         auto actions = std::make_unique<LauncherSeriesActions>(*c.state, files, panels);
         panels.file = c.dir.filePath(QStringLiteral("out"));
         // First the records are all replaced, then the object running the command goes, and only
         // then does the folder come back. The export must not touch either afterwards, and must
         // not leave the launcher marked as busy.
         panels.during = [&] {
             c.rewrittenElsewhere();
             actions.reset();
         };
         actions->exportDICOM(false, {c.db.worklist().front()}, std::nullopt);
         EXPECT_FALSE(actions);
         EXPECT_FALSE(c.state->busy);
     }},
    {"SeriesImagesPanel_TheStudyIsDeletedElsewhere",
     [] {
         Catalogue c;
         {
             SeriesIndex series;
             series.id = QStringLiteral("1.2.3.4");
             series.name = QStringLiteral("CT 5 mm");
             StudyRecord withSeries = c.db.worklist().front();
             withSeries.series = std::map<QString, SeriesIndex>{{series.id, series}};
             c.db.save({withSeries});
         }
         WaitingPanels panels;
         test::NoFileManager files;
         LauncherSeriesActions actions(*c.state, files, panels);
         panels.file = c.dir.filePath(QStringLiteral("images"));
         // The new catalogue holds only B and C, so the study whose series was handed to the
         // command is gone before the panel answers. The message expected below still speaks of
         // that series, so the command has to keep it.
         panels.during = [&] { c.db.save(Catalogue::records({"B", "C"})); };
         actions.exportSeriesImages(c.db.worklist().front().series->begin()->second);
         ASSERT_TRUE(test::eventually([&] { return !c.state->busy; }));
         // The series of the command, which indexes no images.
         EXPECT_EQ(c.state->message(), QStringLiteral("No source images are indexed for this series."));
     }},
    {"AttachReportPanel_TheCatalogueIsReRead",
     [] {
         Catalogue c;
         WaitingPanels panels;
         LauncherReports reports(*c.state, panels, c.dir.filePath(QStringLiteral("home")));
         c.state->setSelection({QStringLiteral("B")});
         panels.file = c.file(QStringLiteral("letter.pdf"));
         panels.during = [&] { c.rewrittenElsewhere(); };
         for (const LauncherMenuItem& item : reports.reportMenu())
             if (item.title == QStringLiteral("Attach Existing Report to Study…")) item.action();
         // The state is also not busy before any work starts, so the message and the report count
         // below are what show that the attachment happened.
         ASSERT_TRUE(test::eventually([&] { return !c.state->busy; }));
         EXPECT_EQ(c.state->message(), QStringLiteral("Attached letter.pdf"));
         EXPECT_EQ(c.reportsOf(QStringLiteral("B")).size(), 1u);
     }},
    {"StudySummaryPanel_TheSelectionChanges",
     [] {
         Catalogue c;
         WaitingPanels panels;
         c.state->setSelection({QStringLiteral("A")});
         const QString pressed = c.state->studySummaryText();
         panels.file = c.dir.filePath(QStringLiteral("summary.txt"));
         panels.during = [&] {
             c.state->setSelection({QStringLiteral("C")});
             // Makes sure the two selections give different summaries. If they were equal, the
             // comparison with the saved file could not tell which of them was written.
             ASSERT_NE(c.state->studySummaryText(), pressed);
         };
         saveStudyReport(*c.state, panels);
         EXPECT_EQ(QString::fromUtf8(contents(*panels.file)), pressed);
     }},
    {"LauncherImportPanel_TheLauncherGoes",
     [] {
         Catalogue c;
         Workspace model;
         CTWindowLibrary windows(c.defaults, StationPreferences::shared());
         QPointer<StudyDatabaseLauncher> launcher =
             new StudyDatabaseLauncher(model, c.db, c.filters, c.albumKey, &windows);
         const QString dropped = c.file(QStringLiteral("one.dcm"));
         launcher->setImportChooser([&]() -> std::optional<std::vector<QUrl>> {
             delete launcher.data();
             return std::vector<QUrl>{QUrl::fromLocalFile(dropped)};
         });
         launcher->chooseImportItems();
         EXPECT_FALSE(launcher);
     }},
    {"LauncherPanel_ItsWindowCloses",
     [] {
         auto* window = new QWidget;
         window->show();
         LauncherDialogPanels panels(window);
         // Queued before the panel opens, because the call below does not return until its dialog
         // ends. Closing the window has to end that dialog and give no file.
         whileTheDialogIsOpen([window] { delete window; });
         EXPECT_FALSE(panels.chooseReportFile());
     }},
    {"TagColorDialog_TheStatusFormCloses",
     [] {
         Catalogue c;
         QPointer<StatusCustomForm> form = new StatusCustomForm(StudyStatusCell(c.db.worklist().front(), c.db));
         form->show();
         whileTheDialogIsOpen([form] { delete form.data(); });
         form->colorButton()->click();
         EXPECT_FALSE(form);
     }},
    {"ToolMenu_TheToolbarCloses",
     [] {
         QTemporaryDir dir;
         StudyDatabase database(QDir(dir.path()).filePath(QStringLiteral("Studies.json")));
         auto library = test::petCTWorkspace();
         QPointer<CommandToolbar> toolbar = new CommandToolbar(*library, *library, database, {ToolSection::analysis});
         toolbar->show();
         QAbstractButton* measure = toolbar->cell(WorkCommand::measure);
         ASSERT_TRUE(measure);
         whileTheDialogIsOpen([toolbar] {
             // Shows that the menu was really open when the toolbar goes. Otherwise the deletion
             // could come after the loop and the case would test nothing.
             ASSERT_TRUE(QApplication::activePopupWidget());
             delete toolbar.data();
         });
         emit measure->customContextMenuRequested(QPoint(4, 4));
         EXPECT_FALSE(toolbar);
     }},
    {"CTWindowSave_TheLibraryFillsWhileTheAdministratorIsAsked",
     [] {
         test::SettingsStore store;
         SystemRightPrompt prompt;
         CTWindowLibrary library(store.defaults, store.preferences, &prompt);
         library.save(QStringLiteral("Lung 1"), std::nullopt, 1500, -600);
         library.save(QStringLiteral("Lung 2"), std::nullopt, 1500, -600);
         // Two presets are saved when "Lung 4" asks, so a count taken before the prompt would
         // allow it. "Lung 3" comes in under the prompt and makes three, so the limit has to be
         // checked after the answer.
         prompt.during = [&] {
             prompt.grants = true;
             library.save(QStringLiteral("Lung 3"), std::nullopt, 1500, -600);
         };
         try {
             library.save(QStringLiteral("Lung 4"), std::nullopt, 1500, -600);
             ADD_FAILURE() << "a fourth preset was saved";
         } catch (const Failure& refused) {
             EXPECT_EQ(refused.message(),
                       "Three custom CT windows are already saved. Edit or delete a saved preset.");
         }
         EXPECT_EQ(library.saved().size(), 3u);
         // A preset deleted while the administrator is asked is gone: nothing more.
         prompt.during = [&] { library.deletePreset(QStringLiteral("Lung 1")); };
         // The inner call removes the preset first, and the outer one then finds it gone. It must
         // neither throw nor take another in its place: three presets less one leaves two.
         library.deletePreset(QStringLiteral("Lung 1"));
         EXPECT_EQ(library.saved().size(), 2u);
     }},
    {"CustomWindowEditor_TheEditorClosesWhileTheAdministratorIsAsked",
     [] {
         test::SettingsStore store;
         SystemRightPrompt prompt;
         CTWindowLibrary library(store.defaults, store.preferences, &prompt);
         int applied = 0;
         QPointer<CustomWindowEditor> editor = new CustomWindowEditor(
             library, {400, 40}, true, false, {}, [&](WidthLevel, const std::optional<QString>&) { ++applied; });
         QTest::keyClicks(editor->nameField(), QStringLiteral("Lung Wide"));
         prompt.during = [&] { delete editor.data(); };
         editor->primaryButton()->click();
         EXPECT_FALSE(editor);
         // The apply callback belongs to the editor's use of the preset, so it is not called once
         // the editor is gone, even though the preset itself was saved.
         EXPECT_EQ(applied, 0);
         EXPECT_TRUE(library.preset(QStringLiteral("Lung Wide")));  // the administrator granted the save
         // Refused while it goes: no sentence is written anywhere.
         editor = new CustomWindowEditor(library, {400, 40}, true, false, {},
                                         [&](WidthLevel, const std::optional<QString>&) { ++applied; });
         QTest::keyClicks(editor->nameField(), QStringLiteral("Lung Narrow"));
         prompt.grants = false;
         prompt.during = [&] { delete editor.data(); };
         editor->primaryButton()->click();
         EXPECT_EQ(applied, 0);
     }},
    {"RenderingEngine_TheVRTPanelGoesWhileTheAdministratorIsAsked",
     [] {
         test::SettingsStore store;
         // The panel is given no check of its own in its constructor, so the prompt is installed
         // as the shared one.
         SharedPrompt shared;
         Workspace w;
         w.anatomy.set(test::fieldVolume(QStringLiteral("CT"), {8, 8, 4}, {1, 1, 1}, [](Float3) { return 40.0f; }));
         w.isVRT.set(true);
         QPointer<VRTToolPanel> panel = new VRTToolPanel(w, store.preferences);
         panel->show();
         shared.prompt.during = [&] { delete panel.data(); };
         pickerOptionRowFor(panel->enginePicker(), QStringLiteral("CPU"))->click();
         EXPECT_FALSE(panel);
         // The choice was made and granted before the command went on, and it belongs to the
         // preferences rather than the panel. It is stored although the panel no longer exists.
         EXPECT_EQ(store.preferences.configuration().computeEngine, ComputeEngine::cpu);
     }},
    {"SettingsFolderPanel_TheSettingsWindowCloses",
     [] {
         test::SettingsStore store;
         QTemporaryDir dir;
         StudyDatabase database(QDir(dir.path()).filePath(QStringLiteral("Studies.json")));
         CTWindowLibrary windows(store.defaults, store.preferences);
         QPointer<PreferencesView> view = new PreferencesView(database, windows, store.preferences, store.defaults);
         // A long interval and an empty summary keep the storage monitor from doing work of its
         // own while the case runs.
         view->usageMonitor().setInterval(std::chrono::hours(1));
         view->usageMonitor().setSummary([](const QString&) { return QString(); });
         view->setPage(SettingsPage::io);
         const QString before = store.preferences.configuration().exportPath;
         view->setFolderChooser([&](QWidget*) -> std::optional<QString> {
             delete view.data();
             return dir.path();
         });
         QWidget* row = view->form()->findChild<QWidget*>(QStringLiteral("exportFolder"));
         ASSERT_TRUE(row);
         QPushButton* choose = row->findChild<QPushButton*>();
         ASSERT_TRUE(choose);
         choose->click();
         EXPECT_FALSE(view);
         // Unlike the granted engine choice, a folder picked after the settings window has gone is
         // dropped, and the export path stays as it was.
         EXPECT_EQ(store.preferences.configuration().exportPath, before);
     }},
};

class NestedLoopCommands : public ::testing::TestWithParam<NestedLoopCase> {};

TEST_P(NestedLoopCommands, FinishSafelyAfterTheLoopChangedTheirState) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(NestedLoops, NestedLoopCommands, ::testing::ValuesIn(nestedLoopCases),
                         [](const ::testing::TestParamInfo<NestedLoopCase>& info) { return std::string(info.param.name); });

// ---- The unsaved-marks question -------------------------------------------------

// A window whose open study holds a measurement that could not be written
// (a file stands where its series folder should be).
struct UnsavedMarkWindow {
    // Declared before the application, which is built from its services and so has to be destroyed
    // first.
    test::ShellFixture f;
    std::function<UnsavedMarksAnswer()> answer;
    int asked = 0;
    std::unique_ptr<CardenorApp> app;
    QPointer<ViewerWindow> window;

    UnsavedMarkWindow()
    {
        f.services.askUnsavedMarks = [this](QWidget*, const UnsavedMarksQuestion&) {
            ++asked;
            return answer ? answer() : UnsavedMarksAnswer::keepOpen;
        };
        app = std::make_unique<CardenorApp>(f.services);
        window = app->openWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        test::openStudy(test::mainOf(*window));
        EXPECT_TRUE(test::eventually([&] { return test::workstationOf(*window).content() != nullptr; }));
        StudyAnnotations& store = test::mainOf(*window).marks().patientNotes->annotationFiles();
        const auto volume = test::makeVolume();
        const QString series = *store.seriesFolder(*volume);
        // Only the parent folder is made. The file opened below then takes the series folder's own
        // path, so that folder cannot be created and the measurement stays unwritten.
        EXPECT_TRUE(QDir().mkpath(QFileInfo(series).path()));
        QFile obstacle(series);
        EXPECT_TRUE(obstacle.open(QIODevice::WriteOnly));
        store.saveMeasurementInBackground(test::sampleMark(DrawTool::roi, 1), *volume);
        // The save runs in the background. Waiting here means that its failure is known before a
        // test closes the window, since otherwise the question might not be asked.
        store.finishWrites();
    }
};

TEST(NestedLoops, TheWindowClosesWhileTheUnsavedMarksQuestionIsAsked)
{
    UnsavedMarkWindow w;
    w.answer = [&] {
        delete w.window.data();
        return UnsavedMarksAnswer::closeAndLose;
    };
    // The close is refused at first, and the question comes on a later turn of the loop, hence the
    // wait that follows. The answer then deletes the window that asked.
    EXPECT_FALSE(w.window->close());
    ASSERT_TRUE(test::eventually([&] { return w.asked == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.window);
}

TEST(NestedLoops, QuittingAsksOverTheWindowsAsTheyWereWhenWindowsComeAndGo)
{
    UnsavedMarkWindow w;
    QPointer<ViewerWindow> second = w.app->openWindow();
    w.answer = [&] {
        // The other window's study closes (its workstation goes, a new one
        // comes), and a third window opens.
        second->session()->closeStudy();
        // Waiting here runs a further event loop inside the question, so the second window's
        // workstation is already replaced when the quit goes on.
        EXPECT_TRUE(test::eventually([&] { return second->session()->renewals() == 1; }));
        w.app->openWindow();
        return UnsavedMarksAnswer::closeAndLose;
    };
    w.app->quit();
    // Only the first window holds an unwritten mark, so one question is expected. The renewed
    // second window and the third one opened under the question add none, yet all of them must
    // close.
    EXPECT_EQ(w.asked, 1);
    EXPECT_TRUE(CardenorApp::isQuitting());
    EXPECT_TRUE(test::eventually([&] { return w.app->windows().empty(); }));
}

}  // namespace
}  // namespace cardenor
