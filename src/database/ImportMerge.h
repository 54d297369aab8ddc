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

// Readies an import's records for the merge into `current` (the catalogue
// as it is when written, under its lock). The patient rule holds file by
// file, the same on every road: the files of each patient
// (`origins.patients`) whose patient is not that of the study `current`
// catalogues, or, for a study new to it, of the study's first file, are
// left out with a notice each (named as `origins` names them) that names
// the study's patient as it stood when they were judged and what of
// theirs differs; a study none of whose files belong goes and stays as it
// was. By Patient ID where both have one: a file of the study's ID is
// another person only when its name and its birth date both differ (each
// known on both sides), and where one of them differs it is admitted with
// a notice that says so; else by name (case and blanks aside) and birth
// date (where both are known). The study's header correction counts as its
// own: files that match the corrected fields belong, and so do files that
// match the header of its files as they were read (the record's
// `filesPatient`, or for an older catalogue's record one of its files).
// A patient without a Patient ID takes that of the first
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
