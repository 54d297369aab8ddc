#pragma once

#include <map>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>

#include "database/RepointedInstances.h"
#include "database/StudyRecord.h"

namespace cardenor {

struct ImportOrigins;

// What an import's records did when they joined the catalogue.
struct ImportMerge {
    QStringList notices;
    std::set<QString> refused;  // catalogued studies of another patient, left as they were
    std::vector<QString> refusedFiles;  // the files left out (another patient, another series' instance, other pixels or header), as catalogued
    int repointed = 0;          // instances that moved to imported files
    int kept = 0;               // instances whose stored file stayed
};

// Whether the files of `incoming` (fresh from their headers) are of the
// patient of the catalogued study `stored`: by Patient ID where both have
// one, else by name (case and blanks aside) and birth date (where both are
// known). The study's header correction counts as its own: files that
// match the corrected fields belong, and so do files that match the header
// of its files as they were read. Birth dates and that header come from the
// record's `filesPatient`, or, for a record without one (an older
// catalogue's), from one of its files, read only when the IDs do not decide.
bool samePatient(const StudyRecord& stored, const StudyRecord& incoming);

// Readies an import's records for the merge into `current` (the catalogue
// as it is when written, under its lock). The patient rule holds file by
// file: the files of each patient (`origins.patients`) whose patient is not
// that of the study `current` catalogues, or, for a study new to it, of the
// study's first file, are left out with a notice each (named as
// `origins` names them); a study none of whose files belong goes and stays
// as it was. A patient without a Patient ID takes that of the first
// admitted files that carry one, and files of another ID are then left
// out. Where the files of several patients are admitted to a
// catalogued study, a patient field they differ on is emptied, so that
// the merge fills none from them. A later file of the import with an
// earlier one's instance and other pixels goes with a notice
// (applyRepeatVerdicts), and so does a file whose SOP Instance UID its
// study holds under another series (refuseInstancesOfOtherSeries). Then
// the instances move only as `verdicts` allow (applyRepointVerdicts).
ImportMerge prepareImportMerge(std::map<QString, StudyRecord>& fresh, const std::vector<StudyRecord>& current,
                               const RepointVerdicts& verdicts, const ImportOrigins& origins);

}  // namespace cardenor
