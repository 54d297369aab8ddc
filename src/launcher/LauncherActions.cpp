/*
 * Carries out launcher commands by starting jobs, changing the catalogue or forwarding to the
 * reports object when one is set. Removable media come in from a check of all volumes or from one
 * mount notice; both end in `importRemovableMedia`, which filters them and starts a single import
 * run.
 */
#include "launcher/LauncherActions.h"

#include "core/Failure.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherReports.h"
#include "launcher/LauncherOpenJob.h"
#include "launcher/LauncherState.h"
#include "preferences/StationPreferences.h"

namespace cardenor {

LauncherActions::LauncherActions(LauncherState& state, LauncherSeriesActions& series, QObject* parent)
    : QObject(parent), state_(state), series_(series)
{
}

void LauncherActions::compare(const StudyRecord& study, const StudyRecord& picked)
{
    // The rows point at the caller's records, so both must stay alive as long as `start` uses the
    // rows.
    LauncherOpenJob::start(state_, {LauncherRow{&study, nullptr, nullptr}, LauncherRow{&picked, nullptr, nullptr}},
                           std::nullopt, state_.openServices);
}

void LauncherActions::deleteAlbum(const StudyAlbum& album)
{
    try {
        state_.db.deleteAlbum(album.id);
    } catch (const Failure& error) {
        state_.setMessage(QString::fromUtf8(error.what()));
    }
}

void LauncherActions::importItems(const std::vector<QUrl>& urls)
{
    LauncherImportRun::start(state_, urls, importServices);
}

void LauncherActions::checkRemovableMedia()
{
    if (!state_.prefs.configuration().removable) {
        state_.checkedMedia.clear();
        return;
    }
    if (!state_.busy && mountedVolumes_) importRemovableMedia(mountedVolumes_->volumes());
}

// The notice brings only a path, so the volume is looked up among those mounted now; with no match
// nothing is imported.
void LauncherActions::mediaMounted(const QString& path)
{
    if (!mountedVolumes_) return;
    // A volume whose device cannot be looked up is not taken.
    for (const MountedVolume& volume : mountedVolumes_->volumes())
        if (volume.path == path) return importRemovableMedia({volume});
}

// Once the path is forgotten, a medium mounted there later is not taken for one already checked.
void LauncherActions::mediaUnmounted(const QString& path) { state_.checkedMedia.erase(path); }

void LauncherActions::importRemovableMedia(const std::vector<MountedVolume>& volumes)
{
    // Returning before anything is marked leaves these volumes open to a later check, once the
    // running job has ended.
    if (state_.busy || !state_.prefs.configuration().removable) return;
    std::vector<QUrl> media;
    for (const MountedVolume& volume : volumes)
        if (isNewDICOMMedium(volume, state_.checkedMedia)) media.push_back(QUrl::fromLocalFile(volume.path));
    if (media.empty()) return;
    // All new volumes share one run: two new discs give one call with two URLs.
    for (const QUrl& medium : media) state_.checkedMedia.insert(medium.toLocalFile());
    importItems(media);
}

std::vector<LauncherMenuItem> LauncherActions::reportMenu()
{
    return reports_ ? reports_->reportMenu() : std::vector<LauncherMenuItem>{};
}

std::vector<LauncherMenuItem> LauncherActions::templateMenuItems(const StudyRecord& record)
{
    if (reports_) return reports_->templateMenuItems(record);
    LauncherMenuItem none;
    none.title = QStringLiteral("No saved templates");
    none.role = LauncherMenuItem::Role::text;
    none.enabled = false;
    return {none};
}

void LauncherActions::attachExistingReport(const StudyRecord& record)
{
    if (reports_) reports_->attachExistingReport(record);
}

}  // namespace cardenor
