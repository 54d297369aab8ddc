#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/Cancellation.h"
#include "database/StudyImport.h"

#include "platform/PrivateFiles.h"

namespace cardenor {

struct StationConfiguration;

// The folder in which one import unpacks its archives: a UUID-named 0700
// child of the private temporary folder, created with the first archive
// and removed with everything in it when the object goes (errors ignored).
class ImportWorkFolder {
public:
    ImportWorkFolder();
    ~ImportWorkFolder();
    ImportWorkFolder(const ImportWorkFolder&) = delete;
    ImportWorkFolder& operator=(const ImportWorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A new, empty 0700 folder named by a new UUID directly inside the work
    // folder. Throws ImportError.
    std::filesystem::path makeArchiveFolder();

private:
    std::filesystem::path path_;
    bool created_ = false;
};

namespace DatabaseFiles {

// The `importMode` value that copies every imported file into the database.
inline const QString copyImportMode = QStringLiteral("Copy DICOMs into Local Database");
// The managed copies' folder inside the database folder.
inline const QString managedFolderName = QStringLiteral("DICOM");

// What the walk of an import gathers.
// Paths stay as the file system names them (not necessarily UTF-8) up to
// the read; only what is shown or catalogued becomes text.
struct ImportWalk {
    std::vector<std::filesystem::path> archives;      // still to unpack, last in first out
    std::vector<std::filesystem::path> files;         // candidate files in walking order
    std::set<std::filesystem::path> archiveMembers;   // candidates that came out of an archive
    QStringList notices;                               // what was left out that the user may miss
    // Notices name an item by its path below `base` after `prefix` (an
    // archive's shown name and "/"), or by its file name while `base` is empty.
    std::filesystem::path base;
    QString prefix;

    QString shownName(const std::filesystem::path& item) const;
};

// Walks one item: "__MACOSX", "._*" and ".DS_Store" are left out, links
// are never followed (except the item itself with `followLink`, for the
// source the user picked) and each one left out is a notice, folders are walked in name order (hidden items
// left out unless `insideArchive`), ZIP archives are queued when
// `archives` is on and skipped otherwise, DICOMDIR files are skipped, and
// other regular files become candidates. Throws ImportError when an item
// or a folder listing cannot be read.
void collectImportFiles(const std::filesystem::path& item, bool insideArchive, const StationConfiguration& settings,
                        ImportWalk& walk, bool followLink = false);

// Imports what the user picked (a folder, a DICOMDIR file, a ZIP archive or
// a single file) with the settings given: gathers the files, unpacks
// archives (nested ones too) into a private work folder, indexes the files
// into catalogue records, and copies into "DICOM" of the database folder the
// files that the import mode or their origin in an archive ask to copy,
// named by content digest; the records then name the copies. Returns the
// index-only read with those records and their origins (the copies it
// wrote, the names notices give its files: their paths below the picked
// folder, an archive member's path in its archive);
// writes no catalogue. The copies it names are listed in a note beside the
// catalogue (`origins.copiesNote`), which the catalogue's write of the
// import removes (StudyDatabase::upsertImport): a note an ended process
// left names copies that no catalogue may have taken. Throws ImportError;
// copies already written stay. Throws CancellationError once `stop` is
// cancelled before the copies take their names: then nothing of it is
// left in the database folder. Synchronous.
StudyImport importDICOM(const QString& source, const StationConfiguration& settings,
                        const CancellationToken& stop = {});

// The notes of imports that ended processes of this computer left beside
// the catalogue in `databaseFolder`, and the copies they list: what such an
// import copied and the catalogue may never have taken. Another
// computer's notes and those of running processes are not read. Any
// thread; throws nothing.
struct InterruptedImports {
    std::vector<QString> notes;
    std::set<QString> copies;
};
InterruptedImports interruptedImports(const QString& databaseFolder);
// What the start says after removing `removed` such copies that no record
// named.
QString interruptedImportSentence(std::size_t removed);

// Creates the folder and its missing parents with mode 0700 (patient data
// stay private to the user); an existing folder is fine. Throws ImportError.
void makePrivateFolders(const std::filesystem::path& folder);

// A managed copy modified this recently (seconds) may belong to an import
// not yet catalogued: an import that finds an older copy in place touches
// it, and the retention clean-up leaves recent ones (RetentionCleanup.h).
inline constexpr long long copyInUseSeconds = unownedAgeHours * 3600LL;

// Moves a written temporary file to its copy's name, unless a copy (the
// same content, by its name) appeared there meanwhile; the temporary is
// gone afterwards. True when the copy is the temporary. Throws ImportError.
bool publishCopy(const std::string& temporary, const std::filesystem::path& target);

// "DICOM"/<study digest> of the database folder: the managed folder of the
// study filed under `catalogueKey`.
QString managedStudyFolder(const QString& databaseFolder, const QString& catalogueKey);

// Removes what killed processes left in the database folder: the temporary
// files of copies, catalogue and annotation writes (isLeftoverTemporary)
// and the staging folders of exports into "Derived Series".
// What cannot be removed is logged with its count.
LeftoverSweep removeLeftoverTemporaries(const QString& databaseFolder);

}  // namespace DatabaseFiles

}  // namespace cardenor
