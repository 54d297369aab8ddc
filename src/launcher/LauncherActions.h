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

class LauncherState;

// The launcher's study actions that its window, alerts and menus start:
// comparing, editing, deleting and merging studies, removing series,
// deleting albums, the anonymised export and the import. Main thread.
//
// Completed by the launcher actions work: until then each records its
// call and does the least the window needs (noted at each).
class LauncherActions : public QObject {
    Q_OBJECT
public:
    explicit LauncherActions(LauncherState& state, QObject* parent = nullptr);

    // Opens the study the picker was shown for beside the study picked in
    // it; their dates decide which is current.
    void compare(const StudyRecord& prior, const StudyRecord& current);
    // Shows the information editor of a study (until then: `editRecord`).
    void editStudyInformation(const StudyRecord& record);
    // The alert actions. `deleteAlbum` deletes the album from the
    // catalogue, its failure to the message.
    void deleteAlbum(const StudyAlbum& album);
    void removePendingSeries(const QString& studyID, const SeriesIndex& series);
    void deletePendingStudies(const std::vector<StudyRecord>& studies);
    void mergeStudies(const std::vector<StudyRecord>& studies);
    // The administrator check, then the anonymised export.
    void exportAnonymizedAfterAuthorization(const std::vector<StudyRecord>& studies,
                                            const std::optional<SeriesIndex>& series);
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
    // The export and report popovers' menus (until then: empty).
    std::vector<LauncherMenuItem> exportMenu();
    std::vector<LauncherMenuItem> reportMenu();

    // The recorded calls, by study id.
    std::vector<QStringList> removeSeriesCalls;  // study id, series id
    std::vector<QStringList> deleteStudiesCalls;
    std::vector<QStringList> mergeCalls;
    std::vector<QStringList> exportAnonymizedCalls;

private:
    LauncherState& state_;
    QPointer<MountedVolumes> mountedVolumes_;
};

}  // namespace cardenor
