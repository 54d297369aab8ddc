#pragma once

#include <optional>

#include <QString>

#include "measure/VisualFinding.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

// The Deauville assessment of one PET volume, kept in the patient notes
// by the volume's id and saved as its "Deauville.plist".
struct DeauvilleAssessment {
    std::optional<bool> enabled;   // only true counts as on
    std::optional<QString> target;  // id (upper-case UUID) of the lesion mark being scored
    VisualFinding finding = VisualFinding::compare;
    bool confirmedFDG = false;  // the reader confirmed an FDG lymphoma study
    bool expanded = true;       // saved with the assessment; nothing here reads it

    friend bool operator==(const DeauvilleAssessment&, const DeauvilleAssessment&) = default;

    // A new target resets the finding to `compare`; the same target changes nothing.
    void setTarget(const std::optional<QString>& id);

    // {"enabled" when present, "target" when present, "finding",
    // "confirmedFDG", "expanded"}; the last three are required. The target
    // is read in either letter case.
    PlistValue encode() const;
    static DeauvilleAssessment decode(const PlistValue& value);
};

}  // namespace cardenor
