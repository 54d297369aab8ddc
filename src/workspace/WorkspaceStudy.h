#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "browser/BrowserStudy.h"
#include "core/Cancellation.h"
#include "database/StudyRecord.h"
#include "planar/ReferenceSeries.h"
#include "platform/Published.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

class StudyDatabase;
class Volume;
class Workspace;
struct StationConfiguration;
struct StudyImport;

// The studies of a workspace: the browser's rows and the series they list,
// the import of a folder and the arrival of its study in the window, and
// the key-image snapshot of the status bar. Owned by its workspace, which
// announces the changes of its properties.
class WorkspaceStudy : public WorkspacePart {
public:
    using VolumePtr = std::shared_ptr<Volume>;
    template <typename T>
    using Property = Published<WorkspaceStudy, T>;

    // What the open command asks the user for: a folder, or a folder or a
    // file when `allowFiles` (archives) is on; `prompt` names the confirm
    // button when not empty. The answer is the chosen path, or nothing
    // when the user cancelled.
    struct FolderRequest {
        bool allowFiles = false;
        QString prompt;
    };
    using FolderChooser = std::function<std::optional<QString>(const FolderRequest&)>;

    explicit WorkspaceStudy(Workspace& workspace);
    // A folder import under way stops copying with the workspace (as the
    // window goes at a quit), and leaves nothing of it in the database.
    ~WorkspaceStudy();

    // ---- Study, browser, snapshot and import state -----------------------

    QString browserSession;  // upper-case UUID text
    Property<std::vector<BrowserStudy>> browserStudies{this, {}};
    Property<bool> browserVisible{this, true};
    Property<std::vector<ReferenceSeries>> references{this, {}};
    Property<bool> loading{this, false};
    Property<std::vector<QString>> issues{this, {}};
    Property<bool> details{this, false};
    std::map<QString, std::set<QString>> importedFolders;  // folder path → browser-row ids
    Property<QString> folderName{this, QStringLiteral("No folder loaded")};
    // Adds notices to `issues` as the import's own were added, while the
    // window still shows that import.
    using IssueSink = std::function<void(const QStringList& notices)>;
    // Called once an import is installed, with the sink for notices that
    // come later (those of the catalogue's write).
    std::function<void(const StudyImport&, const QString& folder, IssueSink addIssues)> didImport;
    // The catalogue's records when an import starts, against which the
    // import judges instances it would move to other files; none: no check.
    std::function<std::vector<StudyRecord>()> cataloguedRecords;
    // Runs the start of an import once the catalogue is read (at once when
    // it is); none: at once.
    std::function<void(std::function<void()> start)> whenCatalogueRead;
    Property<bool> databaseVisible{this, true};
    Property<bool> snapshotBusy{this, false};
    Property<std::optional<QString>> lastSnapshot{this, std::nullopt};  // file path
    Property<QString> snapshotMessage{this, {}};

    void toggleStudyExpanded(const QString& studyID);
    void toggleAcquisitionExpanded(const QString& acquisitionID, const QString& studyID);

    // ---- Study arrival ---------------------------------------------------

    // Installed by the window: asks the user for a folder or archive.
    // Without it `openFolder` does nothing.
    FolderChooser chooseFolder;
    // The open and add-comparison commands: a chooser, then `importFolder`.
    // Ignored while an import runs.
    void openFolder(bool asComparison);
    // Reads the folder (made absolute, clean and without symbolic links) on
    // the thread pool and installs the result on the main thread. A folder
    // already installed here and opened as a comparison is only shown
    // expanded in the browser. Ignored while an import runs.
    void importFolder(const QString& folder, bool asComparison);
    // The folder as `importFolder` keys it.
    static QString normalizedFolder(const QString& folder);
    // The database import of the folder, then a read of exactly the files
    // it catalogued. Instances `catalogued` holds under other files are
    // judged (judgeRepointedInstances) for the catalogue's write. Throws
    // only CancellationError, once `stop` is cancelled before the copies
    // take their names: other failures become issues. Any thread.
    static StudyImport readStudyImport(const QString& folder, const StationConfiguration& settings,
                                       const std::vector<StudyRecord>& catalogued = {},
                                       const CancellationToken& stop = {});
    // Puts a finished import into the browser, `volumes` and `references`;
    // a primary study (or the first study of a window) resets the window
    // and shows its first volumes, a comparison study is added beside the
    // current one. Never throws.
    void installStudyImport(const StudyImport& study, const QString& folder, bool asComparison);
    // One slot per MR series kind (T1, T2, FLAIR, DWI) of the anatomy's study.
    void applyMRGrid();
    // Newly written reference series of an open study shown in its browser row.
    void addDerivedSeries(const StudyImport& derived, const QString& study);

    // ---- Volumes of the browser ------------------------------------------

    static std::vector<VolumePtr> studyVolumes(const std::vector<BrowserStudy>& studies);
    static std::vector<VolumePtr> importedVolumes(const std::vector<std::pair<StudyImport, QString>>& imports);
    // The planar volumes of every frame, in frame order.
    static std::vector<VolumePtr> planarVolumes(const std::vector<ReferenceSeries>& series);

    // ---- Key-image snapshots ---------------------------------------------

    // "Save Copy…" of the status bar: a save panel proposing the snapshot's
    // name, then a copy of `file` (taken by value: the panel's loop may
    // clear `lastSnapshot`). A failure is the status text, or logged when
    // the window closed under the panel. (WorkspaceKeyImages.cpp)
    void saveSnapshotCopy(QString file);
    // The toolbar's "Snapshot", on the window's workspace: the focused pane
    // of `from` as it is on screen, stored as the next key image of its
    // study. Failures go to the database's error. (WorkspaceKeyImages.cpp)
    void captureKeyImage(Workspace& from, StudyDatabase& database);

private:
    CancellationToken importStop_;
};

}  // namespace cardenor
