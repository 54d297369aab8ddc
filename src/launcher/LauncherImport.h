#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/Cancellation.h"
#include "database/ImportMerge.h"
#include "database/StudyImport.h"
#include "platform/MountedVolumes.h"
#include "preferences/StationConfiguration.h"

namespace cardenor {

class LauncherState;
class StudyDatabase;

// What the launcher's import runs use of their surroundings; tests give a
// fake import. An empty member is the real service.
struct LauncherImportServices {
    // Imports one picked item with the run's settings; throws Failure, and
    // CancellationError once `stop` is cancelled. Runs off the main thread.
    // Default: `DatabaseFiles::importDICOM`.
    std::function<StudyImport(const QString& source, const StationConfiguration& settings, const CancellationToken& stop)>
        importDICOM;
};

// The footer sentence of a finished run: "Indexed 3 studies." with
// " 2 import notices." when there were notices; when nothing was indexed,
// "Nothing was imported. " and `failure` (why the first source that
// failed did, a disk full for one), or else "No DICOM studies found. " and
// the first notice. "studies" stands for every count. Studies found and
// left to the other patient they are catalogued for (`refused`) are said
// after the indexed ones ("1 study not imported: catalogued for another
// patient."), then the notices are counted, also when nothing was indexed.
QString importRunMessage(std::size_t studies, const QStringList& notices, const QString& failure = {},
                         std::size_t refused = 0);
// The words of such a message that open its notices sheet: "2 import
// notices." or, when nothing was indexed, the notice it ends with; empty
// when the message holds neither.
QString importNoticesAnchor(const QString& message, const std::vector<QString>& notices);

// One import run of the launcher: once the catalogue is read, each source
// in turn through the database import on the thread pool, its records merged into the catalogue while
// the catalogue file is still the one the run started with; then the
// imported studies are selected and the footer says what was indexed.
// A run outlives the launcher that started it, keeping its state alive and
// the catalogue only weakly; only the application's end stops it.
class LauncherImportRun : public std::enable_shared_from_this<LauncherImportRun> {
public:
    // Sets `busy`, clears the message and starts the run with the settings
    // and the catalogue file of this moment.
    static void start(LauncherState& state, const std::vector<QUrl>& sources, const LauncherImportServices& services);
    // Stops every run under way at once, as the application ends: the
    // source being read stops before its copies take their names and
    // leaves nothing in the database folder, and no other is read. Main
    // thread.
    static void stopAll();

private:
    LauncherImportRun() = default;
    void next();
    void received(std::optional<StudyImport> study, const QString& failure);
    // What the catalogue made of a source's records (`added`: the studies
    // it added to the run's).
    void merged(const ImportMerge& merge, const std::set<QString>& added);
    void finish();
    // Selects the imported studies and says what the run did.
    void showOutcome();
    void stop();

    std::shared_ptr<LauncherState> keep_;  // null when the state is not shared (tests)
    QPointer<LauncherState> state_;
    QPointer<StudyDatabase> db_;
    LauncherImportServices services_;
    std::vector<QString> sources_;
    std::size_t index_ = 0;
    StationConfiguration configuration_;
    QString catalogueFile_;
    std::set<QString> importedStudyIDs_;
    std::set<QString> refusedStudyIDs_;  // left to the other patient they are catalogued for
    QStringList importNotices_;
    QString firstFailure_;  // why the first source that failed did
    std::optional<QString> catalogueFailure_;
    bool finished_ = false;
    CancellationToken stop_;
};

// Removable DICOMDIR media: a volume qualifies when it is removable, or
// ejectable, or known not to be internal; it is new when it was not taken
// up yet (`checked`) and holds a "DICOMDIR" file at its root.
bool qualifiesAsRemovableMedium(const MountedVolume& volume);
bool isNewDICOMMedium(const MountedVolume& volume, const std::set<QString>& checked);

}  // namespace cardenor
