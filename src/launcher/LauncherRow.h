#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "browser/BrowserStudy.h"
#include "database/StudyRecord.h"

namespace cardenor {

// One row of the launcher's study table: a catalogued study, or one of its
// acquisitions, or one of its catalogued series. A row points into the
// database's worklist (and the record's series index): it is valid until
// the catalogue publishes again, and the table rebuilds its rows then.
struct LauncherRow {
    const StudyRecord* record = nullptr;
    std::shared_ptr<const BrowserAcquisition> acquisition;  // shared by the rows of one acquisition
    const SeriesIndex* series = nullptr;                    // wins over the acquisition

    // The record's id; + "|series|" + the series' id; else + "|acq|" + the
    // acquisition's id.
    QString id() const;
    bool isStudyRow() const { return !acquisition && !series; }
    // The series' name, else the acquisition's title, else the patient.
    QString title() const;

    // The sort values of the columns; all but the title are the study's.
    std::int64_t ageInDays() const { return record->ageInDays(); }
    QString modalitiesText() const { return record->modalitiesText(); }
    const QString& patientID() const { return record->patientID; }
    const QString& date() const { return record->date; }
    QString studyType() const { return record->studyType(); }
    const QString& comment() const { return record->comment; }
    // "0"…"3" for a built-in status (any letter case), "5" + the folded
    // name for another, "6" without a status.
    QString statusSortKey() const;
};

// The status sort key of a status name.
QString statusSortKey(const std::optional<QString>& statusName);

// A text folded for comparison: compatibility decomposition, marks
// dropped, case folded ("Émergency" → "emergency").
QString foldedForComparison(const QString& text);

// True when a code point of the text is a control or format character
// (Unicode categories Cc and Cf: tab, line feed, carriage return, …).
bool containsControlCharacter(const QString& text);

}  // namespace cardenor
