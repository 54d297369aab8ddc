// The road of a study into a window: the open command, the import task on
// the thread pool and the install of its result on the main thread.

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <set>

#include "core/ImportError.h"
#include "core/Uuid.h"
#include "database/DatabaseImport.h"
#include "database/RepointedInstances.h"
#include "database/StudyAnnotations.h"
#include "database/StudyImport.h"
#include "measure/PatientNotes.h"
#include "platform/UserDefaults.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(importLog, "cardenor.workspace.import")

const QString separator = QStringLiteral(" \u00B7 ");

// The kind of study that picks the grid of a primary install.
QString modalityKey(const StudyImport& study)
{
    QString key = !study.volumes.empty()      ? study.volumes.front()->modality()
                  : !study.references.empty() ? study.references.front().modality
                                              : QStringLiteral("CT");
    const auto any = [&](const char* modality) {
        return std::any_of(study.volumes.begin(), study.volumes.end(),
                           [&](const auto& volume) { return volume->modality() == QLatin1String(modality); });
    };
    if (any("PT")) return QStringLiteral("PT/CT");
    if (any("NM")) return QStringLiteral("NM/SPECT");
    if (key == u"CR" || key == u"DX") return QStringLiteral("XR");
    return key;
}

}  // namespace

void WorkspaceStudy::openFolder(bool asComparison)
{
    if (loading() || !chooseFolder) return;
    const FolderRequest request{workspace_.settings.current()->archives,
                                asComparison ? QStringLiteral("Add Comparison") : QString()};
    // The panel runs a nested loop, in which the window may close and let
    // go of its chooser: a copy answers, and the workspace is looked for after.
    const FolderChooser choose = chooseFolder;
    const QPointer<QObject> alive = owner();
    const std::optional<QString> chosen = choose(request);
    if (!alive || !chosen || chosen->isEmpty()) return;
    importFolder(*chosen, asComparison);
}

QString WorkspaceStudy::normalizedFolder(const QString& folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString resolved = QFileInfo(clean).canonicalFilePath();
    return resolved.isEmpty() ? clean : resolved;
}

void WorkspaceStudy::importFolder(const QString& chosen, bool asComparison)
{
    if (loading()) return;
    const QString folder = normalizedFolder(chosen);

    // A folder already in this window added again as a comparison is only
    // brought into view.
    if (asComparison) {
        if (const auto known = importedFolders.find(folder); known != importedFolders.end()) {
            const std::set<QString> identifiers = known->second;
            browserVisible.set(true);
            const auto& rows = browserStudies();
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (identifiers.contains(rows[i].id))
                    browserStudies.modify([i](std::vector<BrowserStudy>& studies) { studies[i].expanded = true; });
            return;
        }
    }

    loading.set(true);
    // The read shares nothing with the workspace; its result comes back to
    // the main thread, where a workspace closed meanwhile is passed over,
    // and so is the result once another study was shown in its place. A
    // read that fails shows its sentence among the issues.
    const QPointer<Workspace> self = &workspace_;
    const auto install = [self, folder, asComparison, session = browserSession](const StudyImport& result) {
        if (!self) return;
        if (self->study().browserSession == session) self->study().installStudyImport(result, folder, asComparison);
        self->study().loading.set(false);
    };
    // Judged against the catalogue as read, never against the empty list
    // before it is.
    const auto start = [self, folder, install] {
        if (!self) return;
        WorkspaceStudy& study = self->study();
        std::vector<StudyRecord> catalogued = study.cataloguedRecords ? study.cataloguedRecords() : std::vector<StudyRecord>();
        startGuardedTask(
            importLog(), QStringLiteral("A folder's import"),
            [folder, settings = self->settings.current(), catalogued = std::move(catalogued), install,
             stop = study.importStop_] {
                auto result = std::make_shared<StudyImport>(readStudyImport(folder, *settings, catalogued, stop));
                deliverToMainThread([install, result] { install(*result); });
            },
            [install](const QString& sentence) {
                StudyImport failed;
                failed.issues.append(sentence);
                install(failed);
            });
    };
    if (whenCatalogueRead) whenCatalogueRead(start);
    else start();
}

StudyImport WorkspaceStudy::readStudyImport(const QString& folder, const StationConfiguration& settings,
                                       const std::vector<StudyRecord>& catalogued, const CancellationToken& stop)
{
    const auto failed = [](const std::exception& error) {
        StudyImport outcome;
        outcome.issues.append(QString::fromUtf8(error.what()));
        return outcome;
    };
    StudyImport database;
    try {
        database = DatabaseFiles::importDICOM(folder, settings, stop);
        database.verdicts = judgeRepointedInstances(database.catalog, catalogued, database.origins.repeated);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        return failed(error);
    }

    // Exactly the files the database catalogued, in path order.
    std::set<QString> paths;
    for (const auto& [key, record] : database.catalog) paths.insert(record.files.begin(), record.files.end());
    StudyImport::ReadOptions options;
    options.files = cataloguedPaths(paths);
    StudyImport result;
    try {
        result = StudyImport::readFolder(folder, options);
    } catch (const SystemShortage& error) {
        return failed(error);  // nothing of the folder is catalogued
    }
    result.catalog = std::move(database.catalog);
    result.verdicts = std::move(database.verdicts);
    // What the merge reads beside the records is the catalogue's read's:
    // the copies it made, the names of archive members, its repeats.
    result.origins = std::move(database.origins);
    result.issues.append(database.issues);
    return result;
}

namespace {

// Adds `notices` after `prefix` to the window's notices, but none that an
// earlier read of the same files already gave: a folder read again (a
// restore of the workspace, the same comparison added twice) counts each
// of its problems once.
template <typename Issues>
void addNewIssues(Issues& issues, const QStringList& notices, const QString& prefix)
{
    const std::set<QString> known(issues().begin(), issues().end());
    issues.modify([&](std::vector<QString>& lines) {
        for (const QString& notice : notices)
            if (!known.contains(prefix + notice)) lines.push_back(prefix + notice);
    });
}

}  // namespace

void WorkspaceStudy::installStudyImport(const StudyImport& study, const QString& folder, bool asComparison)
{
    Workspace& w = workspace_;
    for (const VolumePtr& volume : study.volumes)
        if (volume) w.marks().patientNotes->annotationFiles().restoreTracer(*volume);

    const bool adding = asComparison && !browserStudies().empty();
    if (!adding) {
        browserStudies.set({});
        importedFolders.clear();
        issues.set({});
        w.loading().fusionDropReview.set(std::nullopt);
    }
    const QString name = QFileInfo(folder).fileName();
    if (!study.issues.isEmpty()) addNewIssues(issues, study.issues, adding ? name + separator : QString());

    std::vector<QString> keys;
    const auto addKey = [&](const QString& key) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    };
    for (const VolumePtr& volume : study.volumes) addKey(volume->study());
    for (const ReferenceSeries& series : study.references) addKey(series.study);
    if (study.launcherGroupID && !keys.empty()) keys = {*study.launcherGroupID};

    std::set<QString> identifiers;
    for (std::size_t n = 1; n <= keys.size(); ++n) {
        const QString& key = keys[n - 1];
        const QString id = key.isEmpty() ? folder : key;
        identifiers.insert(id);
        QString title;
        if (const auto found = study.studyTitles.find(key); found != study.studyTitles.end() && !found->second.isEmpty())
            title = found->second;
        else
            title = keys.size() == 1 ? name : name + separator + QString::number(n);

        const auto& rows = browserStudies();
        const auto existing = std::find_if(rows.begin(), rows.end(), [&](const BrowserStudy& row) { return row.id == id; });
        BrowserStudy row;
        if (existing != rows.end()) {
            row = *existing;
        } else {
            row.id = id;
            row.title = title;
        }
        std::set<QString> knownStacks;
        for (const VolumePtr& volume : row.volumes) knownStacks.insert(volume->sourceStack());
        std::set<QString> knownSeries;
        for (const ReferenceSeries& series : row.references) knownSeries.insert(series.id);
        const bool grouped = study.launcherGroupID.has_value();
        for (const VolumePtr& volume : study.volumes)
            if ((grouped || volume->study() == key) &&
                (volume->sourceStack().isEmpty() || !knownStacks.contains(volume->sourceStack())))
                row.volumes.push_back(volume);
        for (const ReferenceSeries& series : study.references)
            if ((grouped || series.study == key) && !knownSeries.contains(series.id)) row.references.push_back(series);
        row.rebuildAcquisitions();

        const auto index = std::size_t(existing - rows.begin());
        const bool replace = existing != rows.end();
        browserStudies.modify([&](std::vector<BrowserStudy>& studies) {
            if (replace)
                studies[index] = std::move(row);
            else
                studies.push_back(std::move(row));
        });
    }
    if (!identifiers.empty()) importedFolders.insert_or_assign(folder, identifiers);

    std::vector<VolumePtr> allVolumes;
    std::vector<ReferenceSeries> allReferences;
    for (const BrowserStudy& row : browserStudies()) {
        allVolumes.insert(allVolumes.end(), row.volumes.begin(), row.volumes.end());
        allReferences.insert(allReferences.end(), row.references.begin(), row.references.end());
    }
    w.volumes.set(std::move(allVolumes));
    references.set(std::move(allReferences));
    browserVisible.set(true);

    if (adding) {
        // The first new scan becomes the prior row of a comparison waiting for one.
        if (w.comparison().comparing() && w.comparison().rowSources().size() >= 2 && w.comparison().rowSources()[1].isEmpty()) {
            for (const WorkspaceComparison::ScanChoice& choice : w.comparison().allBrowserSeries()) {
                if (!identifiers.contains(choice.study.id) || choice.identifier() == w.comparison().rowSources()[0]) continue;
                w.comparison().loadComparisonRow(choice, 1);
                break;
            }
        }
    } else {
        const std::shared_ptr<const StationConfiguration> held = w.settings.current();
        const StationConfiguration& settings = *held;
        w.marks().copiedRegions.clear();
        w.tabs().showingObliqueTab.set(false);
        w.tabs().obliqueTab.set(nullptr);
        w.tabs().showingExport.set(false);
        w.tabs().exportTab.set(nullptr);
        w.tabs().showingVRT.set(false);
        w.tabs().vrtTab.set(nullptr);
        w.layout().orthogonalRows.set(false);
        if (w.comparison().comparing()) {
            w.comparison().endComparison();
            w.layout().preset.set(PaneGridPreset::quad());
        }
        folderName.set(name);

        const QString key = modalityKey(study);
        PaneGridPreset chosen = w.layout().preset();
        if (const auto grid = settings.grids.find(key); grid != settings.grids.end()) {
            const auto& presets = PaneGridPreset::presets();
            const auto named = std::find_if(presets.begin(), presets.end(),
                                            [&](const PaneGridPreset& p) { return p.title() == grid->second; });
            if (named != presets.end()) chosen = *named;
        }
        if (study.volumes.empty() && !study.references.empty() && !study.references.front().frames.empty() &&
            study.references.front().frames.front().counts) {
            int total = 0;
            for (const ReferenceSeries& series : study.references) total += series.paneCount();
            chosen = total == 2 ? PaneGridPreset{1, 2, false} : total == 1 ? PaneGridPreset::single() : PaneGridPreset::quad();
        }
        if (!keys.empty() && w.defaults) w.defaults->set(QStringLiteral("lastStudyUID"), keys.front());
        browserSession = QString::fromStdString(makeUuidText());

        w.sharedCursor.set(std::nullopt);
        w.clearedFusion.set({});
        w.layout().paneOrder.set(Workspace::defaultPaneOrder());
        w.projectionOverrides.set({});
        w.cine().projectionAngles.set({});
        w.cine().projectionPlaying.set({});
        w.assignedPanes.set({});
        w.activeAssignment.set(std::nullopt);
        w.maximizedAssignment.set(std::nullopt);

        w.loading().pairDefaultVolumes();

        // Only the acquisitions of the volumes shown stay open.
        std::set<QString> shown;
        if (w.anatomy()) shown.insert(w.anatomy()->id());
        if (w.nuclear()) shown.insert(w.nuclear()->id());
        if (!shown.empty())
            browserStudies.modify([&](std::vector<BrowserStudy>& studies) {
                for (BrowserStudy& row : studies) {
                    row.expanded = false;
                    for (BrowserAcquisition& acquisition : row.acquisitions) {
                        acquisition.expanded =
                            std::any_of(acquisition.volumes.begin(), acquisition.volumes.end(),
                                        [&](const VolumePtr& volume) { return shown.contains(volume->id()); });
                        row.expanded = row.expanded || acquisition.expanded;
                    }
                }
            });

        if (w.volumes().empty() && !references().empty()) {
            // Planar series fill the slots of the grid, one view per slot.
            w.layout().applyGridPreset(chosen);
            const int capacity = chosen.paneCount();
            int used = 0;
            for (const ReferenceSeries& series : references()) {
                if (used >= capacity) break;
                const int count = std::min(capacity - used, series.paneCount());
                for (int k = 0; k < count; ++k) {
                    const auto found = w.assignedPanes().find(used + k);
                    const std::shared_ptr<Workspace> slot =
                        found != w.assignedPanes().end() && found->second ? found->second : w.makeSlot(used + k);
                    slot->loading().showPlanarSeries(series, k);
                }
                used += count;
            }
            w.activeAssignment.set(0);
            if (chosen == PaneGridPreset::single()) {
                w.maximizedAssignment.set(0);
                w.layout().maximizedPane.set(std::nullopt);
            }
        } else if (!(chosen == w.layout().preset()) || chosen.paneCount() >= 5) {
            w.layout().applyGridPreset(chosen);
        }
        if (key == u"MR" && settings.mrGrid) applyMRGrid();
    }

    if (keys.empty()) {
        if (study.issues.isEmpty())
            addNewIssues(issues, {QStringLiteral("No supported image series found in this folder.")}, name + separator);
        details.set(true);
    }

    if (didImport) {
        const QPointer<Workspace> self = &w;
        didImport(study, folder, [self, session = browserSession, prefix = adding ? name + separator : QString()](
                                     const QStringList& notices) {
            if (!self || notices.isEmpty() || self->study().browserSession != session) return;
            addNewIssues(self->study().issues, notices, prefix);
        });
    }
}

void WorkspaceStudy::applyMRGrid()
{
    Workspace& w = workspace_;
    const VolumePtr shown = w.anatomy();
    if (!shown) return;
    std::vector<VolumePtr> picks;
    for (const char* kind : {"T1", "T2", "FLAIR", "DWI"}) {
        VolumePtr best;
        for (const VolumePtr& volume : w.volumes()) {
            if (volume->modality() != u"MR" || volume->study() != shown->study() || volume->size().z <= 1) continue;
            if (volume->mrSeriesKind() != QString::fromLatin1(kind)) continue;
            if (!best || volume->size().z > best->size().z) best = volume;
        }
        if (best) picks.push_back(best);
    }
    if (picks.size() < 2) return;
    w.layout().applyGridPreset(picks.size() == 4 ? PaneGridPreset::quad()
                                                 : PaneGridPreset{1, int(picks.size()), false});
    const bool follow = w.settings.current()->mrSync;
    for (std::size_t i = 0; i < picks.size(); ++i) {
        const std::shared_ptr<Workspace> slot = w.makeSlot(int(i), picks[i]);
        if (follow && shown->sharesFrameOfReference(*picks[i]) && picks[i]->containsWorldPoint(shown->worldCenter()))
            slot->sliceLocation.set(shown->worldCenter());
    }
    w.activeAssignment.set(0);
}

void WorkspaceStudy::addDerivedSeries(const StudyImport& derived, const QString& study)
{
    const auto& rows = browserStudies();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const BrowserStudy& row) { return row.matches(study); });
    if (found == rows.end()) return;
    const auto index = std::size_t(found - rows.begin());
    std::set<QString> added;
    for (const ReferenceSeries& series : derived.references) added.insert(series.id);

    BrowserStudy row = *found;
    std::erase_if(row.references, [&](const ReferenceSeries& series) { return added.contains(series.id); });
    row.references.insert(row.references.end(), derived.references.begin(), derived.references.end());
    row.rebuildAcquisitions();
    row.expanded = true;
    for (BrowserAcquisition& acquisition : row.acquisitions)
        if (std::any_of(acquisition.references.begin(), acquisition.references.end(),
                        [&](const ReferenceSeries& series) { return added.contains(series.id); }))
            acquisition.expanded = true;
    browserStudies.modify([&](std::vector<BrowserStudy>& studies) { studies[index] = std::move(row); });

    std::vector<ReferenceSeries> allReferences;
    for (const BrowserStudy& each : browserStudies())
        allReferences.insert(allReferences.end(), each.references.begin(), each.references.end());
    references.set(std::move(allReferences));
    browserVisible.set(true);
}

}  // namespace cardenor
