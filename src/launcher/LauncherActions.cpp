#include "launcher/LauncherActions.h"

#include "core/ImportError.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherOpenJob.h"
#include "launcher/LauncherState.h"
#include "preferences/StationPreferences.h"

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
    LauncherOpenJob::start(state_, {LauncherRow{&current, nullptr, nullptr}, LauncherRow{&prior, nullptr, nullptr}},
                           std::nullopt, state_.openServices);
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

void LauncherActions::importItems(const std::vector<QUrl>& urls)
{
    LauncherImportRun::start(state_, urls, importServices);
}

void LauncherActions::checkRemovableMedia()
{
    if (!StationPreferences::snapshot().removable) {
        state_.checkedMedia.clear();
        return;
    }
    if (!state_.busy && mountedVolumes_) importRemovableMedia(mountedVolumes_->volumes());
}

void LauncherActions::mediaMounted(const QString& path)
{
    if (!mountedVolumes_) return;
    // A volume whose device cannot be looked up is not taken.
    for (const MountedVolume& volume : mountedVolumes_->volumes())
        if (volume.path == path) return importRemovableMedia({volume});
}

void LauncherActions::mediaUnmounted(const QString& path) { state_.checkedMedia.erase(path); }

void LauncherActions::importRemovableMedia(const std::vector<MountedVolume>& volumes)
{
    if (state_.busy || !StationPreferences::snapshot().removable) return;
    std::vector<QUrl> media;
    for (const MountedVolume& volume : volumes)
        if (isNewDICOMMedium(volume, state_.checkedMedia)) media.push_back(QUrl::fromLocalFile(volume.path));
    if (media.empty()) return;
    for (const QUrl& medium : media) state_.checkedMedia.insert(medium.toLocalFile());
    importItems(media);
}

std::vector<LauncherMenuItem> LauncherActions::exportMenu() { return {}; }
std::vector<LauncherMenuItem> LauncherActions::reportMenu() { return {}; }

}  // namespace cardenor
