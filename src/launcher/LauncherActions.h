#pragma once

#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include "database/StudyAlbum.h"
#include "database/StudyRecord.h"
#include "launcher/LauncherImport.h"
#include "launcher/LauncherMenuItem.h"

namespace cardenor {

class LauncherSeriesActions;
class LauncherReports;
class LauncherState;

// The launcher's study actions that its window, alerts and menus start:
// comparing, editing, deleting and merging studies, removing series,
// deleting albums, the anonymised export, the import and removable media,
// and the report menus. Main thread.
class LauncherActions : public QObject {
    Q_OBJECT
public:
    LauncherActions(LauncherState& state, LauncherSeriesActions& series, QObject* parent = nullptr);

    // Opens the study the picker was shown for beside the study picked in
    // it, given in that order; their dates decide which is current.
    void compare(const StudyRecord& study, const StudyRecord& picked);
    // Settles the patient's sex off the main thread (busy meanwhile), then
    // shows the information editor with a copy of the record carrying it.
    void editStudyInformation(const StudyRecord& record);
    // The alert actions. `deleteAlbum` deletes the album from the
    // catalogue, its failure to the message.
    void deleteAlbum(const StudyAlbum& album);
    // Takes the series out of the study in the catalogue (a failed save is
    // the catalogue's error) and clears the preview's chosen series.
    void removePendingSeries(const QString& studyID, const SeriesIndex& series);
    // Drops the studies from the catalogue (never a file), forgets the
    // removed ones as expanded or focused; when some stay, the catalogue's
    // error is the message.
    void deletePendingStudies(const std::vector<StudyRecord>& studies);
    // Merges into the first study (busy meanwhile); on success it alone is
    // selected and focused, on failure the sentence is the message.
    void mergeStudies(const std::vector<StudyRecord>& studies);
    // The administrator check ("Anonymize selected studies"), then, once
    // granted, the anonymised export; a refusal does nothing else.
    void exportAnonymizedAfterAuthorization(const std::vector<StudyRecord>& studies,
                                            const std::optional<SeriesIndex>& series);
    // The anonymised export of one study, or of one series of it (which
    // closes the export popover first).
    void exportAnonymizedStudy(const StudyRecord& study);
    void exportAnonymizedSeries(const StudyRecord& study, const SeriesIndex& series);
    // Imports dropped or chosen files and folders, each item one source
    // of one run.
    void importItems(const std::vector<QUrl>& urls);
    // How the import runs import; tests give a fake.
    LauncherImportServices importServices;
    // Removable DICOMDIR media, with the `removable` setting on: the
    // launcher's check when it is shown, when a job ends and when the
    // setting changes (off: every volume is examined again once it is back
    // on), and the news of volumes coming and going.
    void setMountedVolumes(MountedVolumes* volumes) { mountedVolumes_ = volumes; }
    void checkRemovableMedia();
    void mediaMounted(const QString& path);
    void mediaUnmounted(const QString& path);
    // Imports the volumes that are new DICOM media, unless busy or the
    // setting is off; each is marked before its run starts.
    void importRemovableMedia(const std::vector<MountedVolume>& volumes);
    // The export popover's buttons, as the selection and preview stand now.
    std::vector<LauncherMenuItem> exportMenu();
    // The report popover's menu, from the launcher's reports (none: empty).
    std::vector<LauncherMenuItem> reportMenu();
    // The "Write Report" submenu of a study (none: "No saved templates").
    std::vector<LauncherMenuItem> templateMenuItems(const StudyRecord& record);
    // "Attach Report…" of a study.
    void attachExistingReport(const StudyRecord& record);
    void setReports(LauncherReports* reports) { reports_ = reports; }
    LauncherReports* reports() const { return reports_; }

private:
    LauncherState& state_;
    LauncherSeriesActions& series_;
    LauncherReports* reports_ = nullptr;
    QPointer<MountedVolumes> mountedVolumes_;
};

}  // namespace cardenor
