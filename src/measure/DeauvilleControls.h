#pragma once

#include <QString>

#include <array>
#include <optional>
#include <vector>

#include "measure/ReferenceOrgan.h"
#include "measure/VisualFinding.h"

namespace cardenor {

class PatientNotes;
class Volume;

// What the Deauville button and panel of one PET volume show, derived from
// the patient notes on every refresh; the widgets only draw it.

// The button that switches the assessment on and off.
struct DeauvilleButtonFace {
    QString asset;           // "tool-deauville"
    QString accessibleName;  // "Deauville"
    QString tip;             // "Deauville — Calculate Lugano 5-Point Scale score on selected lesion"
    bool on = false;         // the assessment exists and is enabled

    friend bool operator==(const DeauvilleButtonFace&, const DeauvilleButtonFace&) = default;
};

// One reference organ's row: a button that places or clears its sphere,
// and the detail line below it.
struct DeauvilleReferenceRow {
    enum class Detail {
        none,
        reading,   // the sphere's uptake
        locating,  // "Locating…"
        message,   // a failed placement, in the secondary style
    };

    ReferenceOrgan organ = ReferenceOrgan::liver;
    QString asset;    // "tool-liver", "tool-blood"
    QString title;    // also the accessible name
    QString tip;      // "Liver Reference — Place or clear the 30 mm reference sphere"
    bool placed = false;   // the sphere exists: the icon is selected
    bool enabled = true;   // not while the sphere is being located
    Detail detail = Detail::none;
    QString detailText;

    friend bool operator==(const DeauvilleReferenceRow&, const DeauvilleReferenceRow&) = default;
};

// A toggle of a visual finding of the target lesion.
struct DeauvilleFindingToggle {
    VisualFinding finding = VisualFinding::background;
    QString title;  // the finding's raw value
    bool on = false;

    friend bool operator==(const DeauvilleFindingToggle&, const DeauvilleFindingToggle&) = default;
};

struct DeauvillePanelFace {
    std::array<DeauvilleReferenceRow, 2> rows;  // liver, blood pool
    bool on = false;
    // While on: the FDG confirmation toggle's state when the volume names no
    // tracer ("Confirmed FDG lymphoma study").
    std::optional<bool> confirmation;
    // While on and eligible with a target: "No uptake above local
    // background", then "New lymphoma lesion".
    std::vector<DeauvilleFindingToggle> findings;
    // While on and not eligible: "5PS requires calibrated FDG PET for lymphoma."
    std::optional<QString> warning;

    friend bool operator==(const DeauvillePanelFace&, const DeauvillePanelFace&) = default;
};

inline const QString confirmedFDGTitle = QStringLiteral("Confirmed FDG lymphoma study");

DeauvilleButtonFace deauvilleButtonFace(const PatientNotes& notes, const Volume& source);
// Reads the spheres through `PatientNotes::referenceMeasurements`, which
// may compute and cache their statistics on `source`; their readings are
// shown under the `normalization` setting given.
DeauvillePanelFace deauvillePanelFace(PatientNotes& notes, const Volume& source, const QString& normalization);

// The toggles' actions: change the source's assessment (when it still
// exists) and assign the assessments back, which saves them.
void setConfirmedFDG(PatientNotes& notes, const Volume& source, bool confirmed);
// On: the finding; off: back to comparing the uptake.
void setFinding(PatientNotes& notes, const Volume& source, VisualFinding finding, bool on);

}  // namespace cardenor
