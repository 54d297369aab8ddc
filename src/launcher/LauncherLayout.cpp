/*
 * Divides the launcher window between study table and preview, picks the study to preview, decides
 * what a delete request targets, enables tiles and words the confirmation alerts. The functions
 * keep no state between calls; only the deletion request writes, leaving what awaits confirmation
 * in the LauncherState it is given. The split and the two divider functions hold the preview
 * between the same limits.
 */
#include "launcher/LauncherLayout.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "launcher/LauncherState.h"
#include "launcher/StudyStatuses.h"
#include "platform/LocalizedCompare.h"

namespace cardenor {

using namespace LauncherMetrics;

// Rounds up so that a fractional table minimum is not cut: 900.2 gives 901, while 700 gives the
// fixed 865.
int launcherMinimumWidth(double minimumStudyTableWidth)
{
    return int(std::ceil(std::max<double>(minimumWidth, minimumStudyTableWidth)));
}

double usablePreviewWidth(double stored) { return std::isfinite(stored) ? stored : defaultPreviewWidth; }

LauncherSplit launcherSplit(double width, double height, double minimumTableWidth, double previewWidth)
{
    LauncherSplit split;
    // What remains once the table has its minimum and the divider its 7 points; negative in a very
    // narrow window. Width 1000 with a table minimum of 600 leaves 393, so a stored 240 gives a
    // 753-point table.
    split.available = width - minimumTableWidth - dividerWidth;
    if (split.available >= previewMinimumWidth) {
        split.sideBySide = true;
        // At least 100 is available here, so the cap cannot undo the floor, and capping last keeps
        // the table at its minimum or wider.
        split.previewWidth = std::min(std::max(usablePreviewWidth(previewWidth), previewMinimumWidth), split.available);
        split.tableWidth = width - split.previewWidth - dividerWidth;
        split.previewHeight = height;
    } else {
        split.tableWidth = width;
        split.previewWidth = width;
        split.previewHeight = std::min(stackedPreviewShare * height, stackedPreviewMaximum);
    }
    return split;
}

double dividerDragWidth(double start, double translation, double available)
{
    // A drag to the right narrows the preview: 240 dragged by 50 becomes 190. The cap comes last,
    // so an available width under 100 wins over the floor.
    return std::min(std::max(start - translation, previewMinimumWidth), available);
}

double dividerStepWidth(double current, double delta, double available)
{
    return std::min(std::max(current + delta, previewMinimumWidth), available);
}

const StudyRecord* previewedStudy(const std::vector<const StudyRecord*>& selectedStudies,
                                  const std::optional<QString>& focusedStudy)
{
    if (focusedStudy)
        for (const StudyRecord* record : selectedStudies)
            if (record->id == *focusedStudy) return record;
    return selectedStudies.empty() ? nullptr : selectedStudies.front();
}

void requestLauncherDeletion(LauncherState& state)
{
    const std::vector<const StudyRecord*> studies = state.selectedStudies();
    if (studies.empty()) return;
    const LauncherPreviewSelection& preview = *state.previewSelection;
    // The series request needs exactly one selected study, and the preview must be on that study.
    // A series id missing from the study's map falls through to the study request below.
    if (studies.size() == 1 && preview.studyID == studies.front()->id && preview.seriesID() && studies.front()->series) {
        const auto found = studies.front()->series->find(*preview.seriesID());
        if (found != studies.front()->series->end()) {
            state.seriesStudy = studies.front()->id;
            state.pendingSeries = found->second;
            return;
        }
    }
    state.studiesToDelete.clear();
    for (const StudyRecord* record : studies) state.studiesToDelete.push_back(*record);
    state.deletePresented = true;
}

LauncherTileEnabling launcherTileEnabling(const std::vector<LauncherRow>& selectedRows, std::size_t selectedStudies)
{
    LauncherTileEnabling enabling;
    enabling.exportStudies = enabling.deleteStudies = selectedStudies > 0;
    enabling.edit = selectedStudies == 1;
    // One row of any kind can launch. Two series rows of one study enable edit but not launch, as
    // canCompare refuses them.
    enabling.launch = selectedRows.size() == 1 || canCompare(selectedRows);
    return enabling;
}

std::vector<QString> filterStatusNames(const std::vector<StudyRecord>& worklist, const StudyFilters& filters)
{
    std::vector<QString> names;
    for (const StudyStatus& status : defaultStudyStatuses()) names.push_back(status.name);
    const auto builtIn = [&](const QString& name) {
        // Only the first four names count as built in, so defaultStudyStatuses() must supply at
        // least four.
        return std::any_of(names.begin(), names.begin() + 4, [&](const QString& b) { return b == name; });
    };
    std::set<QString> seen;
    std::vector<QString> custom;
    const auto consider = [&](const QString& name) {
        if (name.isEmpty() || builtIn(name) || !seen.insert(name).second) return;
        custom.push_back(name);
    };
    for (const StudyRecord& record : worklist)
        if (record.statusName) consider(*record.statusName);
    // Keeps the current filter's status in the list even when no record carries it.
    if (filters.status) consider(*filters.status);
    const QCollator collator = localizedStandardCollator();
    std::stable_sort(custom.begin(), custom.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    names.insert(names.end(), custom.begin(), custom.end());
    return names;
}

LauncherAlertText deleteAlbumAlert(const QString& albumName)
{
    return {QStringLiteral("Delete album?"), albumName, QStringLiteral("Cancel"), QStringLiteral("Delete Album")};
}

LauncherAlertText removeSeriesAlert(const QString& seriesName)
{
    return {QStringLiteral("Remove series from the database?"), seriesName, QStringLiteral("Cancel"),
            QStringLiteral("Delete Series")};
}

LauncherAlertText deleteStudiesAlert(std::size_t count)
{
    const bool one = count == 1;
    return {one ? QStringLiteral("Delete study from the database?")
                : QStringLiteral("Delete selected studies from the database?"),
            QString::number(count) + QStringLiteral(" selected ") + (one ? QStringLiteral("study") : QStringLiteral("studies"))
                + QStringLiteral("\nThe original DICOM files stay in their folder."),
            QStringLiteral("Cancel"), one ? QStringLiteral("Delete Study") : QStringLiteral("Delete Studies")};
}

LauncherAlertText mergeStudiesAlert(const std::vector<StudyRecord>& studies)
{
    // The first study names the merged result in the message, and LauncherActions::mergeStudies
    // selects that same first id afterwards, so the list's order matters.
    const QString title = studies.empty() ? QString() : studies.front().title;
    const QString date = studies.empty() ? QString() : studies.front().date;
    return {QStringLiteral("Merge %1 selected studies?").arg(studies.size()),
            QStringLiteral("All series will appear under ") + title + QStringLiteral(" (") + date
                + QStringLiteral("). The original DICOM files keep their study identifiers."),
            QStringLiteral("Cancel"), QStringLiteral("Merge Studies")};
}

}  // namespace cardenor
