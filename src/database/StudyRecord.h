#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/Date.h"
#include "database/SeriesIndex.h"
#include "database/StudyHeaderOverrides.h"
#include "database/StudyReport.h"
#include "database/TextSet.h"

namespace cardenor {

class Dataset;
struct BrowserStudy;
struct StudyImport;

// The patient a study's files name, as their headers read (before any
// correction made in the program).
struct FilesPatient {
    QString name;       // Patient's Name, "^" as blanks
    QString id;         // Patient ID
    QString birthDate;  // Patient's Birth Date as stored, YYYYMMDD
    QString sex;
    QString age;

    // The patient module of one file.
    static FilesPatient of(const Dataset& dataset);

    friend bool operator==(const FilesPatient&, const FilesPatient&) = default;
};

// The series index's entry for the file: its Instance Number and frames.
SeriesInstance indexedInstance(const Dataset& dataset, const QString& path);

// One study of the local database: the patient, the study's files and
// series, and what the reader added (status, type, comment, reports,
// header corrections, merges). A value: the catalogue changes by replacing
// whole records. Its JSON form, one element of "Studies.json", is written
// and read by CatalogueFile.
struct StudyRecord {
    // The current rules of study-type detection.
    static constexpr std::int64_t currentClassificationVersion = 2;

    QString id;         // Study Instance UID, or the folder path for files without one
    QString patient;    // display form, "^" as blanks
    QString age;        // "045Y"
    QString patientID;
    QString date;       // YYYY-MM-DD, or as the clinical metadata gives it
    QString title;      // Study Description
    QString folder;     // the folder (or DICOMDIR file) the study was read from
    std::set<QString> modalities;  // DX, CR and XR recorded as "XR"
    TextSet files;                 // absolute paths; shared by copies until changed
    std::optional<QString> mergedInto;
    std::optional<std::vector<StudyRecord>> sourceRecords;  // worklist entries of merged studies
    std::optional<QString> keyImageSeriesUID;
    std::optional<QString> statusName;
    std::optional<std::vector<double>> statusRGB;  // sRGB 0…1
    std::optional<std::vector<StudyReport>> reports;
    std::optional<QString> sex;
    std::optional<StudyHeaderOverrides> metadataOverride;
    QString comment;
    std::optional<QString> detectedType;   // a DetectedStudyType raw value
    std::optional<QString> typeOverride;   // the user's type; empty is a choice too
    std::optional<Date> importedAt;
    std::optional<std::int64_t> classificationVersion;
    std::optional<SeriesMap> series;       // by Series Instance UID
    // The patient of the study's files as first catalogued (a later import
    // fills only its empty fields), corrections aside: the patient rule of
    // imports holds by it once the stored files are gone. Key
    // "filesPatient", written when set; absent in records of older
    // catalogues, for which the rule reads a stored file.
    std::optional<FilesPatient> filesPatient;

    StudyRecord() = default;
    // A new record from one file of the study (the file itself is not
    // added): patient, age, identifier and sex from its clinical metadata
    // and `filesPatient` from its patient module, the date from Study Date,
    // the title from Study Description, imported now. Never fails.
    StudyRecord(const Dataset& dataset, const QString& folder, const QString& id);

    // Records the file's modality and path and enters it into the series
    // index. Never fails. Returns what indexSeries returns.
    std::optional<QString> addInstance(const Dataset& dataset, const QString& path);

    // Enters one file into the series index and updates the detected type.
    // A file without a Series Instance UID changes nothing. An instance the
    // index holds under another file stays there (the first file read
    // holds it): that file is returned.
    std::optional<QString> indexSeries(const Dataset& dataset, const QString& path);

    // The override's modality list when it has one, else `modalities`;
    // "PT" and "CT" together shown as one "PTCT"; sorted.
    QStringList effectiveModalities() const;
    // The effective modalities joined with " / ".
    QString modalitiesText() const;
    // The patient's age in days (years as 365, months 30, weeks 7), −1
    // when unknown.
    std::int64_t ageInDays() const;
    // The type shown: the override (even when empty), else the detected
    // type, else the empty text.
    QString studyType() const;

    // The patient of `catalogued` (name, ID, age, sex and the files'
    // patient) in place of this record's, whose fields fill only those it
    // lacks: a study keeps its patient when files join it. The files'
    // patient stays absent where `catalogued` has none (an older record).
    void keepPatient(const StudyRecord& catalogued);

    // Stores the overrides and copies their patient name ("^" as blanks),
    // age, sex, identifier and date into the record. Unset clears the
    // override and changes nothing else.
    void apply(const std::optional<StudyHeaderOverrides>& overrides);
    // The record fields that the overrides' set fields correct, without
    // storing the overrides.
    void applyHeaderFields(const StudyHeaderOverrides& overrides);

    // The launcher's series tree of the study, from the series index alone:
    // one reference series without captures per catalogued series, grouped
    // into acquisitions. Titled by `title`, else "Acquisition".
    BrowserStudy browserStudy() const;

    // Reads the study's files (sorted by path; of an indexed study those its
    // series index names) for display: with this
    // record's header overrides, or, for a merged study with source
    // records, all sources as one study under this record's id. Runs on a
    // background thread; problems are the import's issues.
    // `progress` is told the share of the work done (see StudyImport).
    StudyImport readImport(std::function<void(double done)> progress = {}) const;

    // The patient's sex as the study editor shows it: `sex` when set (even
    // empty), else the sex in the first readable file of a series (by the
    // series' representative instance), else the empty text. May read a
    // file; never fails.
    QString resolvedSex() const;

    // All 24 fields: sets as sets, lists in order, dates as the same instant.
    friend bool operator==(const StudyRecord& a, const StudyRecord& b);
};

}  // namespace cardenor
