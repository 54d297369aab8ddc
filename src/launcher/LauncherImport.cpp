#include "launcher/LauncherImport.h"

#include <QDir>
#include <QFileInfo>

#include "database/DatabaseImport.h"
#include "database/RepointedInstances.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherState.h"
#include "preferences/StationPreferences.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

QString importRunMessage(std::size_t studies, const QStringList& notices, const QString& failure, std::size_t refused)
{
    if (studies == 0 && refused == 0 && !failure.isEmpty()) return QStringLiteral("Nothing was imported. ") + failure;
    if (studies == 0 && refused == 0)
        return QStringLiteral("No DICOM studies found. ") + (notices.isEmpty() ? QString() : notices.front());
    QStringList parts;
    if (studies > 0) parts << QStringLiteral("Indexed %1 studies.").arg(studies);
    if (refused > 0)
        parts << (refused == 1 ? QStringLiteral("1 study") : QStringLiteral("%1 studies").arg(refused)) +
                     QStringLiteral(" not imported: catalogued for another patient.");
    if (!notices.isEmpty()) parts << QStringLiteral("%1 import notices.").arg(notices.size());
    return parts.join(u' ');
}

QString importNoticesAnchor(const QString& message, const std::vector<QString>& notices)
{
    if (notices.empty()) return {};
    const QString counted = QStringLiteral("%1 import notices.").arg(notices.size());
    if (message.endsWith(u' ' + counted)) return counted;
    for (const QString& notice : notices)
        if (message.endsWith(notice)) return notice;
    return {};
}

namespace {

// The runs under way (main thread).
std::vector<std::weak_ptr<LauncherImportRun>>& runsUnderWay()
{
    static std::vector<std::weak_ptr<LauncherImportRun>> runs;
    return runs;
}

}  // namespace

void LauncherImportRun::stopAll()
{
    for (const std::weak_ptr<LauncherImportRun>& each : runsUnderWay())
        if (const std::shared_ptr<LauncherImportRun> run = each.lock()) run->stop_.cancel();
    runsUnderWay().clear();
}

void LauncherImportRun::start(LauncherState& state, const std::vector<QUrl>& sources,
                              const LauncherImportServices& services)
{
    std::shared_ptr<LauncherImportRun> run(new LauncherImportRun);
    run->keep_ = state.weak_from_this().lock();
    run->state_ = &state;
    run->db_ = &state.db;
    run->services_ = services;
    if (!run->services_.importDICOM) run->services_.importDICOM = DatabaseFiles::importDICOM;
    for (const QUrl& url : sources) run->sources_.push_back(url.isLocalFile() ? url.toLocalFile() : url.toString());
    run->catalogueFile_ = state.db.file();
    run->configuration_ = state.prefs.configuration();
    std::erase_if(runsUnderWay(), [](const std::weak_ptr<LauncherImportRun>& each) { return each.expired(); });
    runsUnderWay().push_back(run);
    state.busy = true;
    state.setMessage(std::nullopt);
    emit state.presentationChanged();
    // Each source is checked against the catalogue and merged into it:
    // never into the empty list before the catalogue is read.
    state.db.whenRead(&state, [run] { run->next(); });
}

void LauncherImportRun::next()
{
    if (stop_.isCancelled()) return;
    if (index_ == sources_.size()) return finish();
    const QString source = sources_[index_++];
    // The records each source's import is checked against: those of this
    // moment, after the sources before it were merged.
    std::vector<StudyRecord> catalogued = db_ ? db_->records() : std::vector<StudyRecord>();
    TaskScheduler::current().startWork(
        [run = shared_from_this(), source, configuration = configuration_, import = services_.importDICOM,
         catalogued = std::move(catalogued), stop = stop_] {
            auto study = std::make_shared<std::optional<StudyImport>>();
            auto failure = std::make_shared<QString>();
            try {
                *study = import(source, configuration, stop);
                (*study)->verdicts =
                    judgeRepointedInstances((*study)->catalog, catalogued, (*study)->origins.repeated);
                // Copies named after the stop are left to the next start, by their note.
                stop.throwIfCancelled();
            } catch (const CancellationError&) {
                return;
            } catch (const std::exception& error) {
                *failure = failureSentence(error);
            }
            deliverToMainThread([run, study, failure] { run->received(std::move(*study), *failure); });
        });
}

void LauncherImportRun::received(std::optional<StudyImport> study, const QString& failure)
{
    if (stop_.isCancelled()) return;
    if (!study) {
        importNotices_ << failure;
        if (firstFailure_.isEmpty()) firstFailure_ = failure;
        return next();
    }
    // The database was moved or switched while the source was read.
    if (!db_ || db_->file() != catalogueFile_) return stop();
    std::set<QString> added;
    for (const auto& [key, record] : study->catalog)
        if (importedStudyIDs_.insert(record.id).second) added.insert(record.id);
    // The source's own notices come before those of its merge.
    const qsizetype notices = importNotices_.size();
    importNotices_ << study->issues;
    const auto merged = [run = shared_from_this(), added](const ImportMerge& merge) { run->merged(merge, added); };
    if (!db_->upsertImport(*study, merged)) {
        // Studies that could not be recorded are neither counted nor selected.
        for (const QString& id : added) importedStudyIDs_.erase(id);
        importNotices_.resize(notices);
        if (!catalogueFailure_)
            catalogueFailure_ = db_->error().value_or(QStringLiteral("The study database could not be saved."));
    }
    next();
}

void LauncherImportRun::merged(const ImportMerge& merge, const std::set<QString>& added)
{
    importNotices_ << merge.notices;
    // A study left to the patient it is catalogued for was not imported.
    for (const QString& id : merge.refused) {
        if (added.contains(id)) importedStudyIDs_.erase(id);
        refusedStudyIDs_.insert(id);
    }
    // A write that waited for another window lands after the run ended;
    // a run started since has the footer.
    if (finished_ && state_ && !state_->busy) showOutcome();
}

void LauncherImportRun::finish()
{
    finished_ = true;
    showOutcome();
}

void LauncherImportRun::showOutcome()
{
    if (!state_) return;
    state_->setSelection(importedStudyIDs_);
    state_->busy = false;
    // A study refused from one source and indexed from another was imported.
    std::size_t refused = 0;
    for (const QString& id : refusedStudyIDs_) refused += !importedStudyIDs_.contains(id);
    if (catalogueFailure_)
        state_->setMessage(*catalogueFailure_);
    else
        state_->setMessage(importRunMessage(importedStudyIDs_.size(), importNotices_, firstFailure_, refused),
                           std::vector<QString>(importNotices_.begin(), importNotices_.end()));
    emit state_->presentationChanged();
}

void LauncherImportRun::stop()
{
    if (!state_) return;
    state_->busy = false;
    emit state_->presentationChanged();
}

bool qualifiesAsRemovableMedium(const MountedVolume& volume)
{
    return volume.removable || volume.ejectable || volume.internal == false;
}

bool isNewDICOMMedium(const MountedVolume& volume, const std::set<QString>& checked)
{
    if (checked.count(volume.path) || !qualifiesAsRemovableMedium(volume)) return false;
    return QFileInfo(QDir(volume.path).filePath(QStringLiteral("DICOMDIR"))).isFile();
}

}  // namespace cardenor
