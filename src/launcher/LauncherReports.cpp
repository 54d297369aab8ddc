/*
 * Builds the launcher's report menus and runs the work behind them. Writing and attaching both go
 * through produceReport(), which makes the file on the thread pool and then records it in the
 * catalogue on the main thread; adding templates takes the same two steps without a record. Both
 * runs set the state's busy flag first and clear it in their last step. The background work uses
 * copies and guarded pointers instead of this object, because the launcher may close meanwhile.
 */
#include "launcher/LauncherReports.h"

#include <memory>

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "core/Failure.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"
#include "preferences/StationPreferences.h"
#include "reports/StudyWordTemplate.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

namespace {

using Role = LauncherMenuItem::Role;

// Removes the folder of a report that could not be recorded; a failure to
// remove is of no further use to the reader.
void removeReportFolder(const StudyReport& report, const QString& databaseFolder)
{
    const QString file = report.fileURL(databaseFolder);
    // An empty path must stop here: QDir takes it as the current directory, which would then be
    // removed with its contents.
    if (!file.isEmpty()) QDir(QFileInfo(file).absolutePath()).removeRecursively();
}

// A produced report on its way to its record: its folder is removed when
// it never gets there, as when the application ends before the main thread
// takes the result.
struct UnrecordedReport {
    std::optional<StudyReport> report;
    QString databaseFolder;
    ~UnrecordedReport()
    {
        // Runs when the last holder of the shared instance lets go. Resetting the report
        // beforehand is what keeps the folder.
        if (report) removeReportFolder(*report, databaseFolder);
    }
};

QString addedTemplatesMessage(qsizetype count)
{
    return QStringLiteral("Added %1 report ").arg(count)
           + (count == 1 ? QStringLiteral("template.") : QStringLiteral("templates."));
}

}  // namespace

// For "/data/studies.db" this is "/data".
QString reportDatabaseFolder(const QString& catalogueFile) { return QFileInfo(catalogueFile).absolutePath(); }

void openLauncherReport(LauncherState& state, const StudyReport& report)
{
    const QString file = report.fileURL(reportDatabaseFolder(state.db.file()));
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        state.setMessage(QStringLiteral("The attached report could not be found."));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(file);
    // An opener set on the state replaces the desktop's own. Success returns without touching the
    // message, so an earlier one such as "Attached …" stays.
    if (state.openFile ? state.openFile(url) : QDesktopServices::openUrl(url)) return;
    // The folder is opened only when the file manager cannot point out the file itself.
    if (state.fileManager && !state.fileManager->showItem(file))
        state.fileManager->openFolder(QFileInfo(file).absolutePath());
    state.setMessage(QStringLiteral("The report is attached. No compatible editor was found."));
}

LauncherReports::LauncherReports(LauncherState& state, LauncherPanels& panels, QString templatesHome, QObject* parent)
    : QObject(parent), state_(state), panels_(panels), templatesHome_(std::move(templatesHome))
{
}

QStringList LauncherReports::currentTemplates() const { return StudyWordTemplate::templates(templatesHome_); }

void LauncherReports::closePopover()
{
    state_.reportOpen = false;
    emit state_.presentationChanged();
}

std::vector<LauncherMenuItem> LauncherReports::reportMenu()
{
    const std::vector<const StudyRecord*> selected = state_.selectedStudies();
    // Copied out of the selection, because the template actions run later, when the selected
    // pointers may no longer be valid.
    const std::optional<StudyRecord> one =
        selected.size() == 1 ? std::optional<StudyRecord>(*selected.front()) : std::nullopt;

    std::vector<LauncherMenuItem> items;
    LauncherMenuItem write{QStringLiteral("Write Report From Template"), Role::submenu};
    // Uses the list kept in the state, whereas templateMenuItems() reads the template folder each
    // time.
    write.children = templateItems(one, state_.templates);
    items.push_back(std::move(write));

    LauncherMenuItem add{QStringLiteral("Add / Save Report Template…")};
    add.action = [this] {
        closePopover();
        importReportTemplates();
    };
    items.push_back(std::move(add));

    LauncherMenuItem attach{QStringLiteral("Attach Existing Report to Study…")};
    attach.enabled = selected.size() == 1;
    attach.action = [this] {
        closePopover();
        // The selection is asked for again at the click, since it may have changed or emptied
        // after the menu was built.
        const std::vector<const StudyRecord*> studies = state_.selectedStudies();
        if (!studies.empty()) attachExistingReport(*studies.front());
    };
    items.push_back(std::move(attach));

    items.push_back({QString(), Role::separator});

    LauncherMenuItem summary{QStringLiteral("Study Summary…")};
    summary.enabled = !selected.empty();
    summary.action = [this] {
        // Closing the popover and showing the sheet share one announcement, which closePopover()
        // would split in two.
        state_.reportOpen = false;
        state_.sheet = QStringLiteral("Study report");
        emit state_.presentationChanged();
    };
    items.push_back(std::move(summary));
    return items;
}

std::vector<LauncherMenuItem> LauncherReports::templateItems(const std::optional<StudyRecord>& study,
                                                             const QStringList& templates)
{
    // The single entry is a disabled line of text, so the submenu is not empty.
    if (templates.isEmpty()) return {{QStringLiteral("No saved templates"), Role::text, false}};
    std::vector<LauncherMenuItem> items;
    for (const QString& path : templates) {
        LauncherMenuItem item{QFileInfo(path).fileName()};
        item.enabled = study.has_value();
        // Path and study are captured by value and outlive the menu's arguments. Without a study
        // the item is disabled, and the check below keeps the action harmless if it is called
        // anyway.
        item.action = [this, path, study] {
            closePopover();
            if (study) writeReport(path, *study);
        };
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<LauncherMenuItem> LauncherReports::templateMenuItems(const StudyRecord& study)
{
    return templateItems(study, currentTemplates());
}

void LauncherReports::writeReport(const QString& templateFile, const StudyRecord& study)
{
    // The suffix is compared in lower case, so "Letter.PAGES" counts too. Refusing here, before
    // produceReport(), means the launcher never turns busy for it.
    if (QFileInfo(templateFile).suffix().toLower() == u"pages" && !canFillPages()) {
        state_.setMessage(pagesRequired);
        return;
    }
    // The report's figures read as the viewer shows them under the
    // station's settings of this moment.
    const StationConfiguration station = state_.prefs.configuration();
    // The producer runs off the main thread, so it gets its own copies of the path, the study and
    // the settings.
    produceReport(study, true, [templateFile, study, station](const QString& databaseFolder) {
        return StudyReport::fill(templateFile, study, databaseFolder, station);
    });
}

void LauncherReports::attachExistingReport(StudyRecord study)
{
    // The panel runs a nested loop, in which the launcher may go.
    const QPointer<LauncherReports> self(this);
    const std::optional<QString> file = panels_.chooseReportFile();
    // self is tested first because produceReport() uses members of this object. No file, or an
    // empty name, means nothing was chosen.
    if (!self || !file || file->isEmpty()) return;
    produceReport(study, false, [file = *file](const QString& databaseFolder) {
        return StudyReport::attach(file, databaseFolder);
    });
}

void LauncherReports::produceReport(const StudyRecord& study, bool open, Producer producer)
{
    state_.busy = true;
    emit state_.presentationChanged();
    // The folder is taken now and compared again when the report is
    // recorded, so a catalogue that moved meanwhile is not written into.
    const QString folder = reportDatabaseFolder(state_.db.file());
    // Catalogue and launcher state can each go away during the run. The pointers are tested and
    // followed only in the main thread's callback.
    const QPointer<StudyDatabase> db(&state_.db);
    const QPointer<LauncherState> state(&state_);
    // The task does not capture this, so this object may be destroyed while the report is being
    // made.
    TaskScheduler::current().startWork([=, id = study.id, producer = std::move(producer)] {
        auto outcome = std::make_shared<TaskOutcome<StudyReport>>();
        auto pending = std::make_shared<UnrecordedReport>();
        pending->databaseFolder = folder;
        try {
            outcome->value = producer(folder);
            // From here on the folder is removed unless the report gets recorded. A producer that
            // throws never reaches this line and has cleaned up after itself.
            pending->report = outcome->value;
        } catch (const std::exception& error) {
            outcome->error = failureSentence(error);
        }
        deliverToMainThread([=] {
            QString message = outcome->error;
            std::optional<StudyReport> recorded;
            if (outcome->value) {
                try {
                    // Thrown into the handler below, so a catalogue that has gone is treated like
                    // a failed record: the folder is removed and the sentence becomes the message.
                    if (!db) throw Failure("The study is no longer in the active database.");
                    db->attachReport(*outcome->value, id, folder);
                    // Released only once attachReport() has returned; from then on the record
                    // accounts for the file.
                    pending->report.reset();
                    recorded = outcome->value;
                    message = QStringLiteral("Attached ") + recorded->filename;
                } catch (const std::exception& error) {
                    // A report file exists only together with its record.
                    pending->report.reset();
                    removeReportFolder(*outcome->value, folder);
                    message = failureSentence(error);
                }
            }
            // Tested only after the recording, so a report finished after the launcher closed
            // still gets its record.
            if (!state) return;
            state->setMessage(message);
            // Comes after setMessage() because a failed opening sets a message of its own, which
            // has to replace "Attached …".
            if (recorded && open) state->openReport(*recorded);
            state->busy = false;
            emit state->presentationChanged();
        });
    });
}

void LauncherReports::importReportTemplates()
{
    // Guards against this object being destroyed while the file panel is open, as in
    // attachExistingReport().
    const QPointer<LauncherReports> self(this);
    const QStringList files = panels_.chooseReportTemplates();
    if (!self || files.isEmpty()) return;
    state_.busy = true;
    emit state_.presentationChanged();
    const QPointer<LauncherState> state(&state_);
    TaskScheduler::current().startWork([=, home = templatesHome_] {
        // Every file is tried; each failure is one line.
        auto lines = std::make_shared<QStringList>();
        for (const QString& file : files) {
            try {
                StudyWordTemplate::importTemplate(file, home);
            } catch (const std::exception& error) {
                *lines << QFileInfo(file).fileName() + QStringLiteral(" — ") + failureSentence(error);
            }
        }
        deliverToMainThread([=] {
            if (!state) return;
            // Read again even when some files failed, because the others may have been added.
            state->templates = StudyWordTemplate::templates(home);
            // The count of all chosen files is right here, since this text is used only when none
            // of them failed.
            state->setMessage(lines->isEmpty() ? addedTemplatesMessage(files.size())
                                               : lines->join(QStringLiteral(" · ")));
            state->busy = false;
            emit state->presentationChanged();
        });
    });
}

}  // namespace cardenor
