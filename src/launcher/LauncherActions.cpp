#include "launcher/LauncherActions.h"

#include "core/ImportError.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherReports.h"
#include "launcher/LauncherState.h"

namespace cardenor {

namespace {

QStringList idsOf(const std::vector<StudyRecord>& studies)
{
    QStringList ids;
    for (const StudyRecord& study : studies) ids << study.id;
    return ids;
}

}  // namespace

LauncherActions::LauncherActions(LauncherState& state, QObject* parent) : QObject(parent), state_(state) {}

void LauncherActions::compare(const StudyRecord& prior, const StudyRecord& current)
{
    compareCalls.push_back({prior.id, current.id});
}

void LauncherActions::editStudyInformation(const StudyRecord& record)
{
    state_.editRecord = record;
    emit state_.presentationChanged();
}

void LauncherActions::deleteAlbum(const StudyAlbum& album)
{
    try {
        state_.db.deleteAlbum(album.id);
    } catch (const ImportError& error) {
        state_.setMessage(QString::fromUtf8(error.what()));
    }
}

void LauncherActions::removePendingSeries(const QString& studyID, const SeriesIndex& series)
{
    removeSeriesCalls.push_back({studyID, series.id});
}

void LauncherActions::deletePendingStudies(const std::vector<StudyRecord>& studies)
{
    deleteStudiesCalls.push_back(idsOf(studies));
}

void LauncherActions::mergeStudies(const std::vector<StudyRecord>& studies) { mergeCalls.push_back(idsOf(studies)); }

void LauncherActions::exportAnonymizedAfterAuthorization(const std::vector<StudyRecord>& studies,
                                                         const std::optional<SeriesIndex>&)
{
    exportAnonymizedCalls.push_back(idsOf(studies));
}

void LauncherActions::importItems(const std::vector<QUrl>& urls) { importCalls.push_back(urls); }

void LauncherActions::checkRemovableMedia() {}
void LauncherActions::mediaMounted(const QString&) {}
void LauncherActions::mediaUnmounted(const QString&) {}

std::vector<LauncherMenuItem> LauncherActions::exportMenu() { return {}; }
std::vector<LauncherMenuItem> LauncherActions::reportMenu()
{
    return reports_ ? reports_->reportMenu() : std::vector<LauncherMenuItem>{};
}

}  // namespace cardenor
