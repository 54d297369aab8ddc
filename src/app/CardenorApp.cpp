#include "app/CardenorApp.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QLoggingCategory>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

#include "app/StartNotices.h"
#include "app/ViewerWindow.h"
#include "app/Workstation.h"
#include "database/DatabaseImport.h"
#include "database/RetentionCleanup.h"
#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "database/StudyRecord.h"
#include "display/CTWindowLibrary.h"
#include "guide/ManualContent.h"
#include "guide/views/ClinicalGuideWindow.h"
#include "launcher/LauncherImport.h"
#include "launcher/LauncherState.h"
#include "launcher/views/LauncherImportShortcut.h"
#include "mar/MARError.h"
#include "mar/MARWorker.h"
#include "mar/gpu/MARGpuServices.h"
#include "platform/Folders.h"
#include "platform/GuardedWork.h"
#include "platform/ProductNotice.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/views/ModalDialog.h"
#include "platform/views/WindowFrame.h"
#include "preferences/StationPreferences.h"
#include "render/EngineFailure.h"
#include "render/gpu/GpuEngine.h"
#include "platform/AdminAuthorizer.h"
#include "settings/views/SettingsWindow.h"
#include "app/AppTheme.h"
#include "workspace/WorkspaceSaving.h"
#include "workspace/views/FolderPanel.h"
#include "export/views/PaneCapture.h"
#include "export/views/PlanarExport.h"

namespace cardenor {

QDialog* CardenorApp::aboutPanel() const { return about_; }

QMessageBox* CardenorApp::settingsNotice() const { return settingsNotice_; }

namespace {

Q_LOGGING_CATEGORY(appLog, "cardenor.app")

bool quitting = false;

// The product's logo lockup among the resources, when they hold one.
std::optional<QString> logoLockup()
{
    for (const char* type : {"svg", "png"})
        if (auto path = Resources::path(QStringLiteral("icons/logo-lockup"), QString::fromLatin1(type))) return path;
    return std::nullopt;
}

}  // namespace

ShellServices ShellServices::completed() const
{
    ShellServices s = *this;
    if (!s.folderPanel) s.folderPanel = [](QWidget* window) { return makeFolderPanel(window); };
    if (!s.importPanel) s.importPanel = [](QWidget* window) { return chooseImportItemsPanel(window); };
    if (!s.readStudy) s.readStudy = [](const StudyRecord& record) { return record.readImport(); };
    if (!s.restoreSession)
        s.restoreSession = [](Workspace& main, const StudyDatabase& database, bool quietly,
                              std::function<void(const std::optional<QString>&)> done) {
            main.saving().restoreSession(database, quietly, std::move(done));
        };
    if (!s.retentionPass)
        s.retentionPass = [](const std::set<QString>& keep, StudyDatabase& database, const QString& cleanup) {
            DatabaseFiles::removeExpiredStudies(keep, database, cleanup);
        };
    if (!s.askUnsavedMarks)
        s.askUnsavedMarks = [](QWidget* window, const UnsavedMarksQuestion& question) {
            ModalDialog<QMessageBox> box(QMessageBox::Warning, QStringLiteral("Close Study"), question.text,
                                         QMessageBox::NoButton, window);
            box->setInformativeText(question.informative);
            QPushButton* keep = box->addButton(question.keepOpen, QMessageBox::RejectRole);
            QPushButton* lose = box->addButton(question.closeAndLose, QMessageBox::DestructiveRole);
            box->setDefaultButton(keep);
            box->setEscapeButton(keep);
            box.exec();
            // A box that went with its window was not answered: nothing is lost.
            return box && box->clickedButton() == lose ? UnsavedMarksAnswer::closeAndLose : UnsavedMarksAnswer::keepOpen;
        };
    if (!s.canvases.gpu || !s.canvases.cpu) s.canvases = PaneCanvasMaker::standard();
    return s;
}

CardenorApp::CardenorApp(ShellServices services, QObject* parent)
    : QObject(parent), prefs_(StationPreferences::shared()), defaults_(UserDefaults::standard()),
      services_(services.completed())
{
    quitting = false;
    installKeyImageServices();
    installPlanarExport();
    // The composition root: the settings store and the user defaults are
    // read here and handed to the models of every window.
    // The catalogue is read off the main thread, so that the launcher
    // paints first and says so; what needs the catalogue waits for it.
    database_ = std::make_unique<StudyDatabase>(services_.catalogueFile.isEmpty()
                                                    ? StudyDatabase::defaultCatalogURL(prefs_.configuration())
                                                    : services_.catalogueFile,
                                                StudyDatabase::Services{&defaults_, {}, {}, true, services_.catalogueReader,
                                                                        LauncherState::cataloguePreparation(defaults_)});
    removeLeftovers();
    // The administrator check, before anything protected can be asked for
    // (the launcher's anonymised export, the CT window library); a check
    // installed earlier (a test's) stays.
    if (!AdminAuthorizer::hasShared()) {
        administratorCheck_ = SettingsWindow::makeAdministratorCheck(prefs_);
        AdminAuthorizer::setShared(administratorCheck_.get());
    }
    ctWindows_ = std::make_unique<CTWindowLibrary>(defaults_, prefs_);
    // On a software rasteriser projections go to the CPU engine unless the
    // reader picked the GPU.
    GpuEngine::setStartObserver([store = &prefs_](const QString& renderer) { store->noteRenderer(renderer); });
    // The GPU engine starts while the launcher is shown, not when a study
    // opens; canvases that tests give need none.
    if (!services.canvases.gpu) {
        GpuEngine::startEarly();
        // Metal-artifact reduction reaches the GL engine once it has started.
        GpuEngine::whenStarted(this, [] {
            try {
                MARWorker::installGpu(marGpuServices(GpuEngine::shared()));
            } catch (const std::exception&) {
                MARWorker::installGpu({[]() -> std::shared_ptr<MARSliceEngine> {
                                           throw MARError(gpuEngineFailureSentence(GpuNeed::reduction));
                                       },
                                       nullptr});
            }
        });
    }

    theme_ = prefs_.configuration().theme;
    applyTheme(theme_);
    connect(&prefs_, &StationPreferences::changed, this, [this] {
        const QString theme = prefs_.configuration().theme;
        if (theme == theme_) return;
        theme_ = theme;
        applyTheme(theme);
    });

    // Logout and the end of the event loop close every window, studies open or not.
    // An import under way stops at the end rather than copy on unseen,
    // with nothing of it left.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this, [] { quitting = true; });
        connect(gui, &QGuiApplication::aboutToQuit, this, [] {
            quitting = true;
            LauncherImportRun::stopAll();
        });
    }
}

CardenorApp::~CardenorApp()
{
    // Windows go first: their workspaces report to the database.
    for (const QPointer<ViewerWindow>& window : windows_) delete window.data();
    if (administratorCheck_ && &AdminAuthorizer::shared() == administratorCheck_.get()) AdminAuthorizer::setShared(nullptr);
}

ViewerWindow* CardenorApp::openWindow()
{
    auto* window = new ViewerWindow(*this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    windows_.erase(std::remove(windows_.begin(), windows_.end(), nullptr), windows_.end());
    windows_.push_back(window);
    window->show();
    // Told once, over the first window.
    if (!std::exchange(settingsNoticeGiven_, true))
        settingsNotice_ = showSettingsNotice(*window, settingsLoadFailures(defaults_, prefs_));
    return window;
}

std::vector<ViewerWindow*> CardenorApp::windows() const
{
    std::vector<ViewerWindow*> open;
    for (const QPointer<ViewerWindow>& window : windows_)
        if (window) open.push_back(window);
    return open;
}

int CardenorApp::run()
{
    openWindow();
    return QApplication::exec();
}

void CardenorApp::removeLeftovers()
{
    // What killed processes left: their private work folders, the
    // temporary files of copies and saves in the database folder and those
    // of the settings. Off the main thread: the walk reads every study
    // folder of the database.
    // The copies of imports that ended before the catalogue took them go
    // too, unless a record names them, with a sentence.
    const QString databaseFolder = QFileInfo(database_->file()).path();
    const QString settingsFolder = QFileInfo(UserDefaults::standard().filePath()).path();
    const QPointer<StudyDatabase> database = database_.get();
    startGuardedWork(appLog(), QStringLiteral("The removal of leftover files"), [databaseFolder, settingsFolder, database] {
        removeLeftoverWorkFolders();
        DatabaseFiles::removeLeftoverTemporaries(databaseFolder);
        removeLeftoverTemporaries(settingsFolder, 0);
        auto interrupted = std::make_shared<DatabaseFiles::InterruptedImports>(DatabaseFiles::interruptedImports(databaseFolder));
        if (interrupted->notes.empty()) return;
        deliverToMainThread([database, databaseFolder, interrupted] {
            if (database && QFileInfo(database->file()).path() == databaseFolder)
                database->removeInterruptedImportCopies(std::move(interrupted->notes), std::move(interrupted->copies));
        });
    });
}

void CardenorApp::applyTheme(const QString& theme) { AppTheme::apply(theme); }

void CardenorApp::showAboutPanel()
{
    if (about_) {
        about_->raise();
        about_->activateWindow();
        return;
    }
    auto* panel = new QDialog;
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(QStringLiteral("About ") + ProductNotice::name);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(8);
    if (const auto logo = logoLockup()) {
        auto* picture = new QLabel(panel);
        picture->setObjectName(QStringLiteral("logo"));
        picture->setPixmap(QPixmap(*logo).scaledToWidth(160, Qt::SmoothTransformation));
        picture->setAlignment(Qt::AlignCenter);
        column->addWidget(picture);
    }
    auto* name = new QLabel(ProductNotice::name, panel);
    name->setObjectName(QStringLiteral("name"));
    QFont font = name->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    name->setFont(font);
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    auto* version = new QLabel(QStringLiteral("Version ") + QCoreApplication::applicationVersion(), panel);
    version->setAlignment(Qt::AlignCenter);
    version->setVisible(!QCoreApplication::applicationVersion().isEmpty());
    column->addWidget(version);
    if (!ProductNotice::rightsNotice().isEmpty()) {
        auto* rights = new QLabel(ProductNotice::rightsNotice(), panel);
        rights->setAlignment(Qt::AlignCenter);
        column->addWidget(rights);
    }
    about_ = panel;
    placeWindow(*panel, panel->sizeHint());
    panel->show();
}

void CardenorApp::showSettings() { SettingsWindow::shared().open(*database_, *ctWindows_, prefs_, defaults_); }

void CardenorApp::showUserManual() { ClinicalGuideWindow::shared().show(); }

// The shell makes the one guide: it alone hands out the station's settings
// store and user defaults.
ClinicalGuideWindow& ClinicalGuideWindow::shared()
{
    static ClinicalGuideWindow* instance =
        new ClinicalGuideWindow(ManualChapter::all(), StationPreferences::shared(), UserDefaults::standard());
    return *instance;
}

void CardenorApp::quit()
{
    // A study with measurements that could not be saved may keep the
    // application open. Each question runs a nested loop, in which windows
    // come and go: the list asked is a copy.
    const std::vector<QPointer<Workstation>> asked = workstations_;
    for (const QPointer<Workstation>& workstation : asked)
        if (workstation && !workstation->mayClose()) return;
    quitting = true;
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

bool CardenorApp::isQuitting() { return quitting; }

void CardenorApp::addWorkstation(Workstation* workstation) { workstations_.push_back(workstation); }

void CardenorApp::removeWorkstation(Workstation* workstation)
{
    workstations_.erase(std::remove_if(workstations_.begin(), workstations_.end(),
                                       [&](const QPointer<Workstation>& each) { return !each || each == workstation; }),
                        workstations_.end());
}

bool CardenorApp::anyWindowLoading() const
{
    return std::any_of(workstations_.begin(), workstations_.end(),
                       [](const QPointer<Workstation>& each) { return each && each->isLoading(); });
}

}  // namespace cardenor
