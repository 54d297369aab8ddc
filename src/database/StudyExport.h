#pragma once

#include <QString>

#include <optional>
#include <set>
#include <vector>

#include "core/Cancellation.h"
#include "database/StudyRecord.h"
#include "dicom/Tag.h"

namespace cardenor::DatabaseFiles {

// The patient identifiers that an anonymised export clears besides the
// fields the user chose: other IDs and names, birth name, mother's birth
// name, address, telephone numbers and birth time.
const std::set<Tag>& directPatientIdentifiers();

struct ExportOptions {
    // Anonymise: clear `chosenFields` and the direct patient identifiers, at
    // every depth. An anonymised export with no chosen field is refused.
    bool anonymize = false;
    std::set<Tag> chosenFields;
    // Export only this series of each study.
    std::optional<QString> series;
    // One ZIP archive instead of a folder.
    bool zip = false;
};

// Writes copies of the studies into `destination` as "DICOM Export XXXXXXXX"
// (a folder, or a ".zip"): what the launcher shows, each instance of a
// study's series index from the file the index names (never another copy of
// it, nor a file of a removed series; every file of a study not yet
// indexed), built in a hidden ".nerith-<UUID>" staging folder
// (StagingFolder, named after this process) and put in place by one move,
// with the studies' header corrections (and a merged study's id as Study
// Instance UID) written into the copies. Returns the result's path. Throws
// Failure; on failure nothing is left in the destination. Once `stop` is
// cancelled it throws CancellationError within a file's or an archive
// piece's write, leaving nothing either. Synchronous; the catalogue's files
// are never changed.
QString exportStudies(const std::vector<StudyRecord>& studies, const QString& destination, const ExportOptions& options,
                      const CancellationToken& stop = {});

}  // namespace cardenor::DatabaseFiles
