/*
 * Carries out what the user chooses for a series or a study: opening it, showing its files, or
 * exporting its images. Opening is handed to LauncherOpenJob. An image export first asks for a
 * folder, then marks the state busy, works in the background under the object's cancellation
 * token, and reports back through the state's message.
 */
#include "launcher/LauncherSeriesActions.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

#include "launcher/LauncherOpenJob.h"
#include "launcher/LauncherState.h"
#include "preferences/StationPreferences.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

LauncherSeriesActions::LauncherSeriesActions(LauncherState& state, LauncherFileManager& files,
                                             LauncherPanels& panels, QObject* parent)
    : QObject(parent), state_(state), files_(files), panels_(panels)
{
}

// The exports' work stops with the launcher that shows them, and leaves
// nothing behind: at a quit the process then ends at once rather than
// write on unseen.
LauncherSeriesActions::~LauncherSeriesActions() { token_.cancel(); }

void LauncherSeriesActions::performSeriesAction(SeriesPreviewAction action, const StudyRecord& record,
                                                const SeriesIndex& series)
{
    switch (action) {
    // The row points at the caller's record and series and owns neither.
    case SeriesPreviewAction::open: open({LauncherRow{&record, nullptr, &series}}, series.id); break;
    case SeriesPreviewAction::dicom: exportDICOM(false, {record}, series); break;
    case SeriesPreviewAction::images: exportSeriesImages(series); break;
    case SeriesPreviewAction::tags:
        state_.seriesDetails = SeriesDetails{series};
        emit state_.presentationChanged();
        break;
    }
}

void LauncherSeriesActions::showInFileManager(const StudyRecord& record)
{
    // Sorted so that "first" means the lowest path, whatever order the record lists its files in.
    std::vector<QString> paths(record.files.begin(), record.files.end());
    std::sort(paths.begin(), paths.end());
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path)) continue;
        // The first file that exists settles it, by either way of showing it; later files are not
        // tried.
        if (!files_.showItem(path)) files_.openFolder(QFileInfo(path).absolutePath());
        return;
    }
    if (!record.folder.isEmpty() && QFileInfo(record.folder).isDir())
        files_.openFolder(record.folder);
    else
        state_.setMessage(QStringLiteral("The source files are unavailable."));
}

void LauncherSeriesActions::exportSeriesImages(SeriesIndex series)
{
    // The panel runs a nested loop, in which the launcher may go.
    const QPointer<LauncherSeriesActions> self(this);
    const std::optional<LauncherPanels::SeriesImagesChoice> choice =
        panels_.chooseSeriesImagesFolder(state_.prefs.configuration().exportFolderURL());
    // self is tested first, because state_ may not be touched once this object is gone. An empty
    // folder counts as a cancelled panel.
    if (!self || !choice || choice->folder.isEmpty()) return;
    state_.busy = true;
    emit state_.presentationChanged();
    runSeriesImageExport(series, choice->folder, choice->png);
}

void LauncherSeriesActions::runSeriesImageExport(const SeriesIndex& series, const QString& folder, bool png)
{
    runInBackground<QString>(
        this, token_,
        [series, folder, png](const CancellationToken& stop) {
            // The qualifier is needed: inside the class the plain name finds the member function,
            // which would hide the free one.
            return cardenor::exportSeriesImages(series, folder, png, {}, stop);
        },
        [this](TaskOutcome<QString> outcome) {
            if (outcome.value)
                state_.setMessage(QStringLiteral("Exported series images to ") + QFileInfo(*outcome.value).fileName());
            else
                state_.setMessage(outcome.error);
            // Cleared after success and failure alike, and before the finished signal, so its
            // listeners see the final message and a launcher that is no longer busy.
            state_.busy = false;
            emit state_.presentationChanged();
            emit seriesImageExportFinished();
        });
}

void LauncherSeriesActions::openRows(const std::vector<LauncherRow>& rows)
{
    std::optional<QString> series;
    // With two rows the series stays empty even if one of them has one.
    if (rows.size() == 1 && rows.front().series) series = rows.front().series->id;
    open(rows, series);
}

void LauncherSeriesActions::open(const std::vector<LauncherRow>& rows, const std::optional<QString>& series)
{
    LauncherOpenJob::start(state_, rows, series, state_.openServices);
}

}  // namespace cardenor
