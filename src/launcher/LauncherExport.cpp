// The launcher's DICOM export: the export popover's buttons, the
// administrator check before anonymising, and the export run on the
// catalogue's exporter.
#include <QFileInfo>
#include <QPointer>

#include "database/StudyExport.h"
#include "launcher/LauncherActions.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"
#include "platform/AdminAuthorizer.h"
#include "preferences/SettingsTables.h"
#include "preferences/StationPreferences.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

namespace {

// The tags of the identifying fields the settings name; unknown labels add nothing.
std::set<Tag> strippedTags(const std::set<QString>& labels)
{
    // A set, so two labels that name the same tag add it once. When no label is known the result
    // is empty, which leaves an anonymised export without a field to clear.
    std::set<Tag> tags;
    const auto& table = strippedFieldTags();
    for (const QString& label : labels)
        if (const auto known = table.find(label); known != table.end()) tags.insert(Tag(known->second));
    return tags;
}

// Copies the records in selection order, because the pointers are borrowed from the state and the
// export outlasts the call: the panel, the prompt and the background run come after it.
std::vector<StudyRecord> copies(const std::vector<const StudyRecord*>& studies)
{
    std::vector<StudyRecord> records;
    for (const StudyRecord* study : studies) records.push_back(*study);
    return records;
}

// Every popover command closes the popover before any panel or prompt.
void closeExportPopover(LauncherState& state)
{
    state.exportOpen = false;
    emit state.presentationChanged();
}

}  // namespace

// Asks for a folder, then marks the launcher busy and starts the run. The studies come by value,
// so changes to the catalogue or the selection while the panel is open do not reach them.
void LauncherSeriesActions::exportDICOM(bool anonymized, std::vector<StudyRecord> studies,
                                        std::optional<SeriesIndex> series)
{
    if (studies.empty()) return;
    const bool several = studies.size() >= 2;
    // The panel runs a nested loop, in which the launcher may go.
    const QPointer<LauncherSeriesActions> self(this);
    const std::optional<LauncherPanels::ExportChoice> choice =
        panels_.chooseExportFolder(state_.prefs.configuration().exportFolderURL(), several);
    // `self` is tested first, since no member may be touched once the launcher is gone. Leaving
    // here comes before `busy` is set, so there is nothing to undo.
    if (!self || !choice || choice->folder.isEmpty()) return;
    state_.busy = true;
    emit state_.presentationChanged();
    // The zip choice counts only for two or more studies; a single study is exported unzipped
    // whatever the choice holds.
    runDICOMExport(anonymized, studies, series, choice->folder, several && choice->zip);
}

void LauncherSeriesActions::runDICOMExport(bool anonymized, const std::vector<StudyRecord>& studies,
                                           const std::optional<SeriesIndex>& series, const QString& folder, bool zip)
{
    DatabaseFiles::ExportOptions options;
    options.anonymize = anonymized;
    // The exporter refuses an anonymised export with no field to clear.
    if (anonymized) options.chosenFields = strippedTags(state_.prefs.configuration().stripped);
    if (series) options.series = series->id;
    options.zip = zip;
    // The work captures copies of the studies, folder and options and not `this`, so it reads no
    // launcher state off the main thread. The settings were read above for the same reason.
    runInBackground<QString>(
        this, token_,
        [studies, folder, options](const CancellationToken& stop) {
            return DatabaseFiles::exportStudies(studies, folder, options, stop);
        },
        [this](TaskOutcome<QString> outcome) {
            // Only the last part of the result's path is shown: "/exports/Study.zip" gives
            // "Exported to Study.zip". Without a value the message is the error.
            state_.setMessage(outcome.value ? QStringLiteral("Exported to ") + QFileInfo(*outcome.value).fileName()
                                            : outcome.error);
            // Cleared on success and on failure alike, and before the signals, so that their
            // receivers find the launcher idle with the message in place.
            state_.busy = false;
            emit state_.presentationChanged();
            emit dicomExportFinished();
        });
}

// The anonymised commands below come through here before they reach exportDICOM. A refusal ends
// the command without a message; the weak pointer covers a launcher that is gone when the answer
// arrives.
void LauncherActions::exportAnonymizedAfterAuthorization(const std::vector<StudyRecord>& studies,
                                                         const std::optional<SeriesIndex>& series)
{
    AdminAuthorizer::shared().authorize(QStringLiteral("Anonymize selected studies"),
                                        [actions = QPointer(this), studies, series](bool granted) {
                                            if (granted && actions) actions->series_.exportDICOM(true, studies, series);
                                        });
}

void LauncherActions::exportAnonymizedStudy(const StudyRecord& study)
{
    exportAnonymizedAfterAuthorization({study}, std::nullopt);
}

void LauncherActions::exportAnonymizedSeries(const StudyRecord& study, const SeriesIndex& series)
{
    closeExportPopover(state_);
    exportAnonymizedAfterAuthorization({study}, series);
}

// Builds the two study items, then the series items when one study is selected and its previewed
// series is found. That makes six entries with the separator and the name, and two otherwise. The
// actions hold a plain `this`, so they must not run after this object is gone.
std::vector<LauncherMenuItem> LauncherActions::exportMenu()
{
    std::vector<LauncherMenuItem> items;
    items.push_back({.title = QStringLiteral("Export Entire Study as DICOM…"), .action = [this] {
                         closeExportPopover(state_);
                         // The selection is read when the item is chosen, not when the menu is
                         // built, so it may have become empty by then.
                         const std::vector<StudyRecord> studies = copies(state_.selectedStudies());
                         if (!studies.empty()) series_.exportDICOM(false, studies, std::nullopt);
                     }});
    items.push_back({.title = QStringLiteral("Export Anonymized Study as DICOM…"), .action = [this] {
                         closeExportPopover(state_);
                         const std::vector<StudyRecord> studies = copies(state_.selectedStudies());
                         if (!studies.empty()) exportAnonymizedAfterAuthorization(studies, std::nullopt);
                     }});

    // The previewed series of the one selected study, while its index still holds it.
    const std::vector<const StudyRecord*> selected = state_.selectedStudies();
    const LauncherPreviewSelection& preview = *state_.previewSelection;
    // The preview can still belong to another study than the selected one, so the ids are compared
    // before its series is looked up.
    if (selected.size() != 1 || preview.studyID != selected[0]->id || !preview.seriesID() || !selected[0]->series)
        return items;
    const auto found = selected[0]->series->find(*preview.seriesID());
    if (found == selected[0]->series->end()) return items;
    // Copied into the actions below, which keep the study and series of the moment the menu was
    // built even if the selection or the index changes later.
    const StudyRecord study = *selected[0];
    const SeriesIndex series = found->second;

    items.push_back({.role = LauncherMenuItem::Role::separator});
    items.push_back({.title = series.name, .role = LauncherMenuItem::Role::text});
    items.push_back({.title = QStringLiteral("Export Selected Series as DICOM…"), .action = [this, study, series] {
                         closeExportPopover(state_);
                         series_.exportDICOM(false, {study}, series);
                     }});
    items.push_back({.title = QStringLiteral("Export Anonymized Series as DICOM…"),
                     .action = [this, study, series] { exportAnonymizedSeries(study, series); }});
    return items;
}

}  // namespace cardenor
