#include "launcher/LauncherActions.h"

#include "core/ImportError.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherReports.h"
#include "launcher/LauncherState.h"

namespace cardenor {

LauncherActions::LauncherActions(LauncherState& state, LauncherSeriesActions& series, QObject* parent)
    : QObject(parent), state_(state), series_(series)
{
}

void LauncherActions::compare(const StudyRecord& prior, const StudyRecord& current)
{
    compareCalls.push_back({prior.id, current.id});
}

void LauncherActions::deleteAlbum(const StudyAlbum& album)
{
    try {
        state_.db.deleteAlbum(album.id);
    } catch (const ImportError& error) {
        state_.setMessage(QString::fromUtf8(error.what()));
    }
}

void LauncherActions::importItems(const std::vector<QUrl>& urls) { importCalls.push_back(urls); }

void LauncherActions::checkRemovableMedia() {}
void LauncherActions::mediaMounted(const QString&) {}
void LauncherActions::mediaUnmounted(const QString&) {}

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
