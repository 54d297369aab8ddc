#pragma once

#include <optional>
#include <vector>

#include <QObject>
#include <QStringList>
#include <QUrl>

#include "database/StudyAlbum.h"
#include "database/StudyRecord.h"
#include "launcher/LauncherMenuItem.h"

namespace cardenor {

class LauncherReports;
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

    // Opens two studies as prior and current.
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
    // Imports dropped or chosen files and folders.
    void importItems(const std::vector<QUrl>& urls);
    // The removable-media check (until then: nothing).
    void checkRemovableMedia();
    void mediaMounted(const QString& path);
    void mediaUnmounted(const QString& path);
    // The export popover's menu (until then: empty).
    std::vector<LauncherMenuItem> exportMenu();
    // The report popover's menu, from the launcher's reports (none: empty).
    std::vector<LauncherMenuItem> reportMenu();
    void setReports(LauncherReports* reports) { reports_ = reports; }
    LauncherReports* reports() const { return reports_; }

    // The recorded calls, by study id.
    std::vector<QStringList> compareCalls;
    std::vector<QStringList> removeSeriesCalls;  // study id, series id
    std::vector<QStringList> deleteStudiesCalls;
    std::vector<QStringList> mergeCalls;
    std::vector<QStringList> exportAnonymizedCalls;
    std::vector<std::vector<QUrl>> importCalls;

private:
    LauncherState& state_;
    LauncherReports* reports_ = nullptr;
};

}  // namespace cardenor
