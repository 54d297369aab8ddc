#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "database/StudyAlbum.h"
#include "database/StudyFilters.h"
#include "database/StudyRecord.h"
#include "launcher/LauncherLists.h"
#include "launcher/LauncherOpenServices.h"
#include "launcher/LauncherPreviewSelection.h"

namespace cardenor {

class CTWindowLibrary;
class LauncherFileManager;
class StationPreferences;
class StudyDatabase;
class UserDefaults;
class Workspace;

// The state of one shown launcher: view state that lives while the
// launcher is shown, references to the shared models, the window's filters
// and active album (kept by the window for its life) and the two
// user-defaults settings every window shares. Main thread only; a new
// launcher is made each time the window shows it again. The launcher holds
// it shared, so that a job it started can finish its writes after the
// launcher went.
class LauncherState : public QObject, public std::enable_shared_from_this<LauncherState> {
    Q_OBJECT
public:
    static inline const QString sortByNameKey = QStringLiteral("database.sortByName");
    static inline const QString previewWidthKey = QStringLiteral("database.seriesPreviewWidth");
    static inline const QString activeAlbumKey = QStringLiteral("launcher.activeAlbum");

    // What the catalogue's reader prepares for the launchers
    // (`StudyDatabase::Services::prepare`): their index, in the order a new
    // launcher sorts by ("database.sortByName" as `defaults` holds it now).
    static std::function<std::shared_ptr<const PreparedWorklist>(const std::vector<StudyRecord>&)>
    cataloguePreparation(const UserDefaults& defaults);

    // What the window keeps for its launchers: the filters and the active
    // album's id text ("" or naming no album: All Studies).
    struct WindowShare {
        StudyFilters& filters;
        QString& albumKey;
    };

    // Reads nothing from the catalogue and writes no setting. `defaults`
    // null: the standard user defaults.
    LauncherState(StudyDatabase& db, WindowShare window, Workspace* model = nullptr,
                  CTWindowLibrary* windows = nullptr, UserDefaults* defaults = nullptr, QObject* parent = nullptr);

    // The launcher goes while jobs still hold the state: from now on it
    // keeps copies of the window's filters and album, which may go with
    // the window before the jobs end.
    void leaveWindow();

    // The members, in the order the launcher declares them. View state is
    // written by the launcher's own parts; those the table follows go
    // through the setters below, which announce the change.
    std::optional<QString> dropAlbumID;
    QColor accent;
    Workspace* const model;
    StationPreferences& prefs;
    CTWindowLibrary* const windows;
    StudyDatabase& db;
    const QString& query() const { return query_; }
    const std::set<QString>& selection() const { return selection_; }
    const LauncherSort& sort() const { return sort_; }
    bool byName() const { return byName_; }
    std::optional<QString> sheet;
    bool busy = false;
    // The share of an open's reading done (0 … 1) while one runs; none
    // otherwise or while nothing is measured. Writers emit `progressChanged`.
    std::optional<double> openProgress;
    std::set<QString> checkedMedia;  // mount points
    const std::optional<QString>& message() const { return message_; }
    // The notices the message counts (an import run's), shown in the
    // notices sheet while `noticesOpen`.
    const std::vector<QString>& messageNotices() const { return messageNotices_; }
    bool noticesOpen = false;
    const std::set<QString>& expanded() const { return expanded_; }
    std::vector<StudyRecord> mergeSelection;
    std::vector<StudyRecord> studiesToDelete;
    std::optional<StudyAlbum> pendingAlbum;
    std::optional<SeriesIndex> pendingSeries;
    QString seriesStudy;
    bool deletePresented = false;
    std::optional<StudyRecord> editRecord;
    std::optional<StudyRecord> compareRecord;
    std::optional<SeriesDetails> seriesDetails;
    LauncherPreviewSelection* const previewSelection;
    double previewWidth() const { return previewWidth_; }
    std::optional<double> splitStart;
    bool exportOpen = false;
    bool reportOpen = false;
    QStringList templates;  // file paths
    const std::optional<QString>& focusedStudy() const { return focusedStudy_; }
    const StudyFilters& filters() const { return *filters_; }
    bool filterOpen = false;
    const QString& albumKey() const { return *albumKey_; }
    StudyAlbum draftAlbum;
    double minimumStudyTableWidth() const { return minimumStudyTableWidth_; }
    // How the open jobs read studies and restore saved workspaces.
    LauncherOpenServices openServices;

    void setQuery(const QString& query);
    // Also moves `focusedStudy` to the study of a row the selection gained,
    // and clears a message about other studies.
    void setSelection(std::set<QString> selection);
    void setSort(LauncherSort sort);
    // Any other message drops the notices of the one before.
    void setMessage(std::optional<QString> message, std::vector<QString> notices = {});
    // A message about the studies given (why they did not open): it goes
    // once the selection gains another study.
    void setStudyMessage(const QString& message, std::set<QString> about);
    void setExpanded(std::set<QString> expanded);
    // Adds the study id, or removes it when present.
    void toggleExpanded(const QString& studyID);
    void setFilters(const StudyFilters& filters);
    void setAlbumKey(const QString& key);
    void setPreviewWidth(double width);  // writes "database.seriesPreviewWidth"
    void setMinimumStudyTableWidth(double width);
    // The study the preview follows, whatever the selection (announced as
    // a selection change).
    void setFocusedStudy(std::optional<QString> studyID);

    // The lists of the current inputs.
    const LauncherCatalogueIndex& catalogue() const;
    const StudyAlbum* activeAlbum() const;
    std::vector<LauncherRow> filteredStudies() const;
    std::vector<LauncherRow> visibleRows() const;
    std::vector<LauncherRow> selectedRows() const;
    std::vector<const StudyRecord*> selectedStudies() const;
    QString studySummaryText() const;

    // Opens an attached report of a study with the desktop's default
    // program; when none opens it, shows the file in the file manager and
    // says so. A missing file is said and nothing starts.
    void openReport(const StudyReport& report);
    // How a report reaches the desktop; tests replace both. `openFile`
    // empty: QDesktopServices::openUrl. No `fileManager`: nothing is shown.
    std::function<bool(const QUrl&)> openFile;
    LauncherFileManager* fileManager = nullptr;

    // Keeps only the selected ids that name a visible row.
    void keepSelectionWithin(const std::vector<LauncherRow>& visible);

signals:
    // The rows may differ: catalogue, filters, album, search, sort or expansion.
    void rowsChanged();
    void selectionChanged();
    void sortChanged();
    void messageChanged();
    void previewWidthChanged();
    void minimumStudyTableWidthChanged();
    void reportOpenRequested(const cardenor::StudyReport& report);
    // A field the window presents changed: `sheet`, an alert's field, a
    // popover's flag, `busy`, `dropAlbumID` or a sheet's record. Whoever
    // writes those fields emits it.
    void presentationChanged();
    void progressChanged();

private:
    LauncherListInputs inputs() const;

    UserDefaults& defaults_;
    StudyFilters* filters_;
    QString* albumKey_;
    StudyFilters leftFilters_;
    QString leftAlbumKey_;
    QString query_;
    std::set<QString> selection_;
    LauncherSort sort_;
    bool byName_ = false;
    std::optional<QString> message_;
    std::set<QString> messageAbout_;  // the studies the message is about; empty: none
    std::vector<QString> messageNotices_;
    std::set<QString> expanded_;
    double previewWidth_ = 240;
    std::optional<QString> focusedStudy_;
    double minimumStudyTableWidth_ = 870;
    mutable std::shared_ptr<const LauncherCatalogueIndex> catalogue_;
    // What of the database the rows were last laid out for.
    std::uint64_t rowsGeneration_ = 0;
    bool rowsWhileReading_ = false;
    std::vector<StudyAlbum> rowsAlbums_;
};

}  // namespace cardenor
