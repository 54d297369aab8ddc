#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "dicom/Tag.h"

namespace cardenor {

class Dataset;

// The trailing inset, in points, of the controls laid over a pane.
inline constexpr double overlayInset = 16;

// A tag's text in the dataset's character set: UTF-8 when the tag is marked
// UTF-8 or the Specific Character Set is exactly "ISO_IR 192", else ISO
// Latin-1; bytes that are not valid UTF-8 fall back to the Latin-1 reading.
// Trimmed of whitespace and control characters at both ends.
QString decodedText(Tag tag, const Dataset& dataset);

// The patient and study text of one slice: display texts for the corner
// overlays (`date`, `patient`) and texts as stored, which derived objects
// copy unchanged. Every text is empty when its attribute is absent.
struct ClinicalMetadata {
    QString institution;  // Institution Name
    QString series;       // Series Description
    QString date;         // acquisition day of this frame, YYYY-MM-DD, or the override
    QString patient;      // Patient's Name with each "^" as a space
    QString id;           // Patient ID
    QString age;          // Patient's Age as stored ("054Y")
    QString sex;          // Patient's Sex
    QString patientPN;    // Patient's Name as stored
    QString birthDate;    // Patient's Birth Date, YYYYMMDD
    QString studyDate;    // Study Date, YYYYMMDD, or the override without dashes
    QString studyTime;
    QString studyID;
    QString accession;
    QString referringPN;               // Referring Physician's Name as stored
    QString bodyPart;                  // Body Part Examined as stored ("WHOLEBODY")
    QString laterality;                // Laterality of the series as stored ("L", "R")
    std::optional<float> thickness;    // slice thickness of this frame in mm

    friend bool operator==(const ClinicalMetadata&, const ClinicalMetadata&) = default;

    ClinicalMetadata() = default;
    // The record of frame `frame` (0 for single-frame objects); never fails.
    ClinicalMetadata(const Dataset& dataset, int frame);

    // A study date override in the form YYYY-MM-DD.
    void setDate(const QString& day);

    // The patient corner of a pane: date, patient, "ID …", age · sex; the
    // empty ones left out.
    QStringList overlayLines() const;
};

}  // namespace cardenor
