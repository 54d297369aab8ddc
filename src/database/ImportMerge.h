#pragma once

#include <map>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>

#include "database/RepointedInstances.h"
#include "database/StudyRecord.h"

namespace cardenor {

// What an import's records did when they joined the catalogue.
struct ImportMerge {
    QStringList notices;
    std::set<QString> refused;  // catalogued studies of another patient, left as they were
    int repointed = 0;          // instances that moved to imported files
    int kept = 0;               // instances whose stored file stayed
};

// Whether the files of `incoming` (fresh from their headers) are of the
// patient of the catalogued study `stored`: by Patient ID where both have
// one, else by name (case and blanks aside) and birth date (where both are
// known). The study's header correction counts as its own: files that
// match the corrected fields belong, and so do files that match the header
// of its files as they were read. Birth dates and that header are read from
// one file of each record, and only when the IDs do not decide.
bool samePatient(const StudyRecord& stored, const StudyRecord& incoming);

// Readies an import's records for the merge into `current` (the catalogue
// as it is when written, under its lock): a record whose study `current`
// catalogues for another patient goes, with a notice per file, and the
// study stays as it was; a file whose SOP Instance UID its study holds under
// another series goes with a notice (refuseInstancesOfOtherSeries); then
// the instances of the others move only as `verdicts` allow
// (applyRepointVerdicts).
ImportMerge prepareImportMerge(std::map<QString, StudyRecord>& fresh, const std::vector<StudyRecord>& current,
                               const RepointVerdicts& verdicts);

}  // namespace cardenor
