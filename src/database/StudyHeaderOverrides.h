#pragma once

#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "dicom/Tag.h"
#include "platform/PropertyList.h"

namespace cardenor {

class Dataset;

// The reader's corrections of a study header. An unset field is not
// corrected; a set one (even to the empty text) replaces the header value.
struct StudyHeaderOverrides {
    std::optional<QString> patient;    // DICOM form, "^" between name parts
    std::optional<QString> age;        // "045Y"
    std::optional<QString> sex;
    std::optional<QString> patientID;
    std::optional<QString> date;       // YYYY-MM-DD
    std::optional<QString> type;       // study type
    std::optional<QString> comment;
    std::optional<std::vector<QString>> modalities;

    friend bool operator==(const StudyHeaderOverrides&, const StudyHeaderOverrides&) = default;

    // One DICOM element rewrite: its VR and value text.
    struct TagEdit {
        QString vr;
        QString text;
        friend bool operator==(const TagEdit&, const TagEdit&) = default;
    };

    // The element rewrites of the set fields: patient (0010,0010) PN, age
    // (0010,1010) AS, sex (0010,0040) CS, patientID (0010,0020) LO, date
    // (0008,0020) DA without dashes, type (0008,1030) LO, comment
    // (0032,4000) LT, modalities (0008,0061) CS joined with "\". Texts as
    // stored, unchecked.
    std::map<Tag, TagEdit> tagEdits() const;

    // Writes every edit except the Study Date into the dataset's top level
    // as UTF-8 text (no pad byte) and marks the tag as UTF-8. A dataset read
    // for display keeps its own Study Date; the catalogue shows the
    // corrected one.
    void apply(Dataset& dataset) const;

    // Keys "patient", "age", "sex", "patientID", "date", "type", "comment",
    // "modalities"; each written only when set.
    PlistValue encode() const;
    static StudyHeaderOverrides decode(const PlistValue& value);
};

}  // namespace cardenor
