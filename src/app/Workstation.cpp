/*
 * Holds one window's session together: it builds the workspace, ties it to the shared study
 * database, swaps the window between launcher and open study, and keeps the open-study registry
 * and the retention timer in step. A workspace change arrives as the address of the changed
 * property, which decides the step to run. Results that come later, such as the catalogue, the
 * start-up read and the timer, check that the workstation still exists and is not retired.
 * Start-up runs in a fixed order: catalogue read, last study reopened, first retention pass.
 * `retire()` cuts the ties at once and leaves the deletion to the event loop.
 */
#include "app/Workstation.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <optional>

#include "app/CardenorApp.h"
#include "app/WorkstationContent.h"
#include "commands/views/WorkstationMenus.h"
#include "core/ImportError.h"
#include "database/OpenStudyRegistry.h"
#include "database/StudyAnnotations.h"
#include "database/UnsavedMarks.h"
#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "measure/PatientNotes.h"
#include "platform/GuardedWork.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

WorkstationContent* Workstation::content() const { return content_; }
StudyDatabaseLauncher* Workstation::launcher() const { return launcher_; }
QMessageBox* Workstation::databaseAlert() const { return alert_; }

namespace {

Q_LOGGING_CATEGORY(shellLog, "cardenor.app")

const QString reopenStartup = QStringLiteral("Reopen Last Study");
const QString lastStudyKey = QStringLiteral("lastStudyUID");
constexpr std::chrono::hours retentionPeriod{1};

}  // namespace

// The filters and the album key are held by reference, so the caller's objects must outlive this
// widget; each launcher that showChoice() builds is given the same two.
Workstation::Workstation(CardenorApp& app, StudyFilters& launcherFilters, QString& launcherAlbumKey,
                         std::function<void()> closeStudy,
                         QWidget* parent)
    : QWidget(parent),
      app_(app),
      launcherFilters_(launcherFilters),
      launcherAlbumKey_(launcherAlbumKey),
      closeStudy_(std::move(closeStudy)),
      main_(std::make_unique<Workspace>(SettingsSource(app.prefs())))
{
    main_->defaults = &app_.defaults();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    app_.addWorkstation(this);
    main_->study().chooseFolder = app_.services().folderPanel(this);

    Workspace& main = *main_;
    // The signal carries the address of the property that changed, so it is compared with the
    // members' addresses. The second group holds what openStudies() depends on, directly or
    // through a load that starts or ends.
    connect(&main, &Workspace::changed, this, [this](const void* property) {
        Workspace& main = *main_;
        if (property == &main.study().databaseVisible) showChoice();
        if (property == &main.study().browserStudies || property == &main.volumes || property == &main.study().references ||
            property == &main.study().loading)
            updateRegistry();
    });
    connect(&app_.database(), &StudyDatabase::changed, this, &Workstation::refreshAlert);
    connect(&app_.prefs(), &StationPreferences::changed, this, [this] {
        // The signal comes for other settings too. A restart runs a pass at once, so it is kept to
        // a real change of the clean-up setting.
        if (retired_ || app_.prefs().configuration().cleanup == cleanup_) return;
        if (reopening_) {
            // The first pass waits for the start-up reopen.
            ++retentionGeneration_;
            // Recorded although no pass starts yet, so that the next signal with the same setting
            // stops at the comparison above. The raised generation ends a pass already scheduled.
            cleanup_ = app_.prefs().configuration().cleanup;
            retentionWaits_ = true;
            return;
        }
        startRetention();
    });

    // The workspace gets its database callbacks before showChoice() builds the first view on it.
    connectDatabase();
    showChoice();
    // The last study is looked up in the catalogue and the retention pass
    // removes from it: both once it is read, the pass after the reopen.
    reopening_ = true;
    // Without this the empty `cleanup_` would differ from the setting, and the first change of
    // some other preference would look like a change of clean-up.
    cleanup_ = app_.prefs().configuration().cleanup;
    app_.database().whenRead(this, [this] {
        if (retired_) return;
        // Lowered first, so that the test after reopenLastStudy() tells whether a read really
        // started: only then does that method raise it again, and finishReopen() starts the
        // waiting pass.
        reopening_ = false;
        reopenLastStudy();
        if (reopening_) {
            cleanup_ = app_.prefs().configuration().cleanup;
            retentionWaits_ = true;
        } else {
            startRetention();
        }
    });
}

// Covers a workstation deleted without retire(), which must still leave the registry and the
// application's list. The children are deleted by hand because the QWidget base would do it only
// after the member `main_` is gone.
Workstation::~Workstation()
{
    if (!retired_) {
        retired_ = true;
        OpenStudyRegistry::shared().unregister(main_.get());
        app_.removeWorkstation(this);
    }
    // The views go before the workspace they show.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Takes effect once; a later call returns at the flag. The widget lives on until the event loop
// deletes it, so everything that could still call into it is cut here: the signals, the
// workspace's callbacks and, through the raised generation, the scheduled retention pass.
void Workstation::retire()
{
    if (retired_) return;
    retired_ = true;
    ++retentionGeneration_;
    OpenStudyRegistry::shared().unregister(main_.get());
    app_.removeWorkstation(this);
    disconnect(&app_.database(), nullptr, this, nullptr);
    disconnect(&app_.prefs(), nullptr, this, nullptr);
    if (content_) content_->retire();
    main_->study().chooseFolder = {};
    main_->study().didImport = {};
    main_->study().cataloguedRecords = {};
    main_->study().whenCatalogueRead = {};
    if (alert_) {
        // The box is disconnected before it closes, so its `finished` handler does not run. That
        // handler clears the database's error, which must stay for the other windows.
        QMessageBox* box = alert_;
        alert_ = nullptr;
        box->disconnect(this);
        box->close();
    }
    hide();
    deleteLater();
}

bool Workstation::mayClose()
{
    if (retired_) return true;
    const auto ask = app_.services().askUnsavedMarks;
    if (!ask) return mayCloseStudy(main_->marks().patientNotes->annotationFiles(), {});
    // The question runs a nested loop, in which this workstation may be
    // retired and go: its marks are then left alone, and the study stays.
    const QPointer<Workstation> self(this);
    // Taken now, so that the callback needs nothing from `this`, which may be gone after a
    // question.
    QWidget* const shownOver = window();
    return mayCloseStudy(main_->marks().patientNotes->annotationFiles(),
                         [self, shownOver, &ask](const UnsavedMarksQuestion& question) {
                             // The answer counts only if the workstation outlived the nested loop
                             // unretired; otherwise it is replaced by `keepOpen`.
                             const UnsavedMarksAnswer answer = ask(shownOver, question);
                             return self && !self->retired_ ? answer : UnsavedMarksAnswer::keepOpen;
                         });
}

bool Workstation::isLoading() const { return !retired_ && main_->study().loading(); }

// The union of three sources: the start-up read, the studies in the browser, and the catalogue
// records of each imported folder. With {A} being read, {A, B} in the browser and a folder
// catalogued as {B, C}, the result is {A, B, C}. A folder with no entry in `catalogued_` adds
// nothing.
std::set<QString> Workstation::openStudies() const
{
    std::set<QString> ids = reading_;
    for (const BrowserStudy& study : main_->study().browserStudies()) ids.insert(study.id);
    for (const auto& [folder, rows] : main_->study().importedFolders)
        if (const auto records = catalogued_.find(folder); records != catalogued_.end())
            ids.insert(records->second.begin(), records->second.end());
    return ids;
}

void Workstation::updateRegistry()
{
    // A late change must not put a workspace back that retire() has taken out of the registry.
    if (retired_) return;
    OpenStudyRegistry::shared().setStudies(main_.get(), openStudies());
}

// refreshAlert() opens no box while the widget is hidden, so an error raised before the window
// showed is picked up here.
void Workstation::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshAlert();
}

void Workstation::showChoice()
{
    if (retired_) return;
    const bool showLauncher = main_->study().databaseVisible();
    // The wanted view is already there, so a repeated signal does not rebuild it and lose its
    // state.
    if (showLauncher ? bool(launcher_) : bool(content_)) return;
    // The view going away may be the one whose button asked for this.
    if (content_) {
        // Retired by hand because the deletion comes later: until then its keys, close bridge and
        // cine timer would go on working beside the new view.
        content_->retire();
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    if (launcher_) {
        launcher_->hide();
        launcher_->deleteLater();
        launcher_ = nullptr;
    }
    QWidget* shown = nullptr;
    if (showLauncher) {
        shown = launcher_ = new StudyDatabaseLauncher(*main_, app_.database(), launcherFilters_, launcherAlbumKey_, &app_.ctWindows(), this);
        // Without a panel service the launcher keeps its own chooser. The lambda copies the panel,
        // since the reference ends with this statement.
        if (const auto& panel = app_.services().importPanel) launcher_->setImportChooser([this, panel] { return panel(this); });
        launcher_->setSettingsOpener([this] { app_.showSettings(); });
    }
    else
        shown = content_ = new WorkstationContent(*main_, closeStudy_, app_.ctWindows(), app_.services().canvases, app_.database(), this);
    layout()->addWidget(shown);
    shown->show();
    WorkstationMenus::shared().install();
}

void Workstation::connectDatabase()
{
    WorkstationMenus::shared().install();
    StudyDatabase& database = app_.database();
    catalogue_ = database.file();
    const QPointer<StudyDatabase> weak(&database);
    // The catalogue file of this moment. The callbacks below compare it with the database's
    // current file, so that once the database has moved to another file, this session's errors and
    // imports do not land there and it reads no records from it.
    const QString captured = catalogue_;
    StudyAnnotations& files = main_->marks().patientNotes->annotationFiles();
    // Annotations go in the folder that holds the catalogue: for "/data/studies.db" that is
    // "/data".
    files.setDatabaseFolder([captured] { return QFileInfo(captured).path(); });
    files.setReportError([weak, captured](const QString& message) {
        if (weak && weak->file() == captured) weak->setError(message);
    });
    const QPointer<Workstation> self(this);
    main_->study().cataloguedRecords = [weak, captured] {
        return weak && weak->file() == captured ? weak->records() : std::vector<StudyRecord>();
    };
    main_->study().whenCatalogueRead = [self, weak](std::function<void()> start) {
        // When the database or the workstation is gone, `start` runs at once instead of being
        // dropped, so the caller's work still goes on.
        if (weak && self) weak->whenRead(self, std::move(start));
        else start();
    };
    // The merge's notices go back to the import through `addIssues`. The folder's record ids are
    // noted even when the catalogue file has changed, and a second import of the same folder
    // replaces its set.
    main_->study().didImport = [self, weak, captured](const StudyImport& study, const QString& folder,
                                                      const WorkspaceStudy::IssueSink& addIssues) {
        if (weak && weak->file() == captured)
            weak->upsertImport(study,
                               [addIssues](const ImportMerge& merge) { addIssues(merge.notices); });
        if (!self) return;
        std::set<QString> ids;
        for (const auto& [key, record] : study.catalog) ids.insert(record.id);
        self->catalogued_[folder] = std::move(ids);
    };
}

void Workstation::startRetention()
{
    cleanup_ = app_.prefs().configuration().cleanup;
    // Raised before the test for "Never", so that switching clean-up off also ends the pass
    // already scheduled.
    const std::uint64_t generation = ++retentionGeneration_;
    if (retired_ || cleanup_ == u"Never") return;
    retentionPass(generation, cleanup_);
}

// Runs one pass and schedules the next with the same generation. If a pass waits with generation 3
// and a new setting raises the counter to 4, the old one wakes, finds the mismatch and returns
// without rescheduling, so one chain remains.
void Workstation::retentionPass(std::uint64_t generation, const QString& cleanup)
{
    if (retired_ || generation != retentionGeneration_) return;
    // A pass while any window reads a folder is skipped, not postponed.
    if (!app_.anyWindowLoading()) {
        // The studies in this window's browser are handed over as the ones to keep.
        std::set<QString> keep;
        for (const BrowserStudy& study : main_->study().browserStudies()) keep.insert(study.id);
        app_.services().retentionPass(keep, app_.database(), cleanup);
    }
    const QPointer<Workstation> self(this);
    TaskScheduler::current().schedule(retentionPeriod, [self, generation, cleanup] {
        if (self) self->retentionPass(generation, cleanup);
    });
}

namespace {

QString quoted(const QString& path) { return u'\u201C' + path + u'\u201D'; }

// Finds the type by throwing the exception again, so `failure` must not be null; the caller passes
// the current exception from inside a catch block.
bool systemRanShort(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SystemShortage&) {
        return true;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

QString reopenFailureSentence(const QString& why, const QString& folder, bool tryAgain)
{
    const QString told = QStringLiteral("The last study could not be reopened. ") + why;
    if (tryAgain) return told + QStringLiteral(" It can be opened again from the study list.");
    return told + QStringLiteral(" Its files were looked for in %1.").arg(quoted(folder));
}

QString unreadLastStudySentence(const QStringList& issues, const QString& folder)
{
    // `all_of` is true for an empty list, so the emptiness test keeps a read without any notice
    // from being told as missing files.
    if (!issues.isEmpty() && std::all_of(issues.begin(), issues.end(), isMissingFileNotice))
        return QStringLiteral("The last study could not be reopened: its files are missing from %1.").arg(quoted(folder));
    return reopenFailureSentence(noSeriesSentence(issues), folder, false);
}

void Workstation::reopenLastStudy()
{
    if (app_.didTryReopen) return;
    // Set before the other checks and held by the application, so a second window makes no attempt
    // even when this one finds nothing to reopen.
    app_.didTryReopen = true;
    if (app_.prefs().configuration().startup != reopenStartup) return;
    const std::optional<QString> uid = app_.defaults().string(lastStudyKey);
    if (!uid || uid->isEmpty()) return;
    const auto& worklist = app_.database().worklist();
    // The stored id may be that of a source inside a combined record. With record M made of
    // sources A and B, a stored B finds M, and M is what gets read.
    const auto found = std::find_if(worklist.begin(), worklist.end(), [&](const StudyRecord& record) {
        if (record.id == *uid) return true;
        const auto& sources = record.sourceRecords;
        return sources && std::any_of(sources->begin(), sources->end(),
                                      [&](const StudyRecord& source) { return source.id == *uid; });
    });
    if (found == worklist.end()) return;
    // Copied, because the worker uses it while the work list may change.
    const StudyRecord record = *found;

    // What is being read stays in the database meanwhile.
    reopening_ = true;
    // The record and its sources count as open through openStudies() from here on, before any of
    // them is in the browser.
    reading_ = {record.id};
    if (record.sourceRecords)
        for (const StudyRecord& source : *record.sourceRecords) reading_.insert(source.id);
    updateRegistry();

    const QPointer<Workstation> self(this);
    // The function is copied here so that the worker does not reach into the application object.
    const auto read = app_.services().readStudy;
    TaskScheduler::current().startWork([self, read, record] {
        // Shared by the worker, which fills it, and the main-thread step, which installs it. If
        // the read throws, it stays empty and the step ends in the branch for nothing to show.
        auto study = std::make_shared<StudyImport>();
        std::optional<QString> failure;
        try {
            *study = read(record);
        } catch (...) {
            // The log names the type only: a sentence may quote the folder.
            qCWarning(shellLog).noquote() << "The last study could not be read at start-up:"
                                          << failureKind(std::current_exception());
            failure = reopenFailureSentence(failureSentence(std::current_exception()), record.folder,
                                            systemRanShort(std::current_exception()));
        }
        deliverToMainThread([self, study, failure, folder = record.folder] {
            // Tested here on the main thread, where widgets are retired and deleted, and not in
            // the worker.
            if (!self || self->retired_) return;
            self->reading_.clear();
            if (failure) self->app_.database().setError(*failure);
            if (study->volumes.empty() && study->references.empty()) {
                // A read that found nothing to show (its files gone or
                // damaged) is told as one that threw, with what it found.
                if (!failure) {
                    qCWarning(shellLog).noquote() << "The last study could not be reopened at start-up: no series read,"
                                                  << study->issues.size() << "problems";
                    self->app_.database().setError(unreadLastStudySentence(study->issues, folder));
                }
                return self->finishReopen();
            }
            Workspace& main = *self->main_;
            main.study().installStudyImport(*study, folder, false);
            // The launcher stays up until the session is restored; only then does
            // `databaseVisible` go false, which makes showChoice() build the frame. A failed
            // restore is reported, but the study still opens.
            self->app_.services().restoreSession(
                main, self->app_.database(), true, [self](const std::optional<QString>& failure) {
                    if (!self || self->retired_) return;
                    if (failure) self->app_.database().setError(*failure);
                    self->main_->study().databaseVisible.set(false);
                    self->finishReopen();
                });
        });
    });
}

// Reached by each outcome of the read while the session lives. The exchange clears the wait, so
// one reopen starts at most one chain of passes.
void Workstation::finishReopen()
{
    reopening_ = false;
    updateRegistry();
    if (!std::exchange(retentionWaits_, false)) return;
    startRetention();
}

void Workstation::refreshAlert()
{
    if (retired_) return;
    const std::optional<QString>& error = app_.database().error();
    // Every failure since the last dismissal, so that one open's several
    // failures all reach the reader.
    const QString text = joinedErrors(app_.database().errors());
    if (!error) {
        // The error was cleared elsewhere, perhaps by another window's alert. The box closes
        // without its `finished` handler, which would clear the error a second time.
        if (alert_) {
            QMessageBox* box = alert_;
            alert_ = nullptr;
            box->disconnect(this);
            box->close();
        }
        return;
    }
    // A box that is already open gets the longer text in place, so failures do not stack up boxes.
    if (alert_) {
        alert_->setInformativeText(text);
        return;
    }
    if (!isVisible()) return;  // shown with the window
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Study database"), QStringLiteral("Study database"),
                                QMessageBox::Ok, this);
    box->setInformativeText(text);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // However it is dismissed, the error is cleared for every window.
    connect(box, &QDialog::finished, this, [this] {
        // Forgotten before the error is cleared, so that a refreshAlert() set off by the clearing
        // finds no box to close.
        alert_ = nullptr;
        app_.database().setError(std::nullopt);
    });
    alert_ = box;
    box->open();
}

}  // namespace cardenor
