/*
 * Derives the faces of the Deauville button and panel from the patient notes and the volume, and
 * writes the toggles' changes back. Nothing is cached here: each face is built anew, so a change
 * made through the setters shows at the next derivation. The notes are keyed in two ways:
 * assessments by the volume's id, locating state and messages by its annotation key.
 */
#include "measure/DeauvilleControls.h"

#include <cmath>

#include "core/NumberText.h"
#include "measure/AnnotationKey.h"
#include "measure/DeauvilleScore.h"
#include "measure/PatientNotes.h"
#include "preferences/SettingsTables.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

// Returns a copy, or nothing when the volume has no assessment yet, which the callers treat as
// switched off.
std::optional<DeauvilleAssessment> assessmentOf(const PatientNotes& notes, const Volume& source)
{
    const auto found = notes.assessments().find(source.id());
    if (found == notes.assessments().end()) return std::nullopt;
    return found->second;
}

QString fixed2(double value) { return QString::fromStdString(fixedText(value, 2)); }

// Builds one organ's row. The detail line has an order of precedence: a reading wins over a search
// in progress, which wins over a stored message. A sphere without a reading falls through to the
// later cases.
DeauvilleReferenceRow referenceRow(PatientNotes& notes, const Volume& source, ReferenceOrgan organ,
                                   const QString& normalization)
{
    DeauvilleReferenceRow row;
    row.organ = organ;
    row.asset = organ == ReferenceOrgan::liver ? QStringLiteral("tool-liver") : QStringLiteral("tool-blood");
    row.title = title(organ);
    // The tip gives the diameter: a radius of 15 mm reads as 30 mm.
    row.tip = row.title + QStringLiteral(" — Place or clear the ") +
              QString::number(std::lround(2 * sphereRadius(organ))) + QStringLiteral(" mm reference sphere");

    const QString key = annotationKey(source);
    const auto locatingNow = notes.locating().find(key);
    // Tracked per organ, so a search for the liver leaves the blood pool's button enabled.
    const bool locating = locatingNow != notes.locating().end() && locatingNow->second.contains(organ);
    row.enabled = !locating;

    const std::optional<ImageMeasurement> sphere = notes.referenceMeasurements(organ, source);
    row.placed = sphere.has_value();
    // The reading is taken with this calibration's factor and labelled with its unit, so the
    // number and the unit change together with the setting.
    const Calibration display = source.suvDisplay(normalization);
    if (const auto reading = sphere ? sphere->uptakeReading(display.factor) : std::nullopt) {
        row.detail = DeauvilleReferenceRow::Detail::reading;
        row.detailText = QStringLiteral("SUVmax ") + fixed2(reading->maximum) + QStringLiteral(" · SUVmean ") +
                         fixed2(reading->mean) + u' ' + display.unit;
    } else if (locating) {
        row.detail = DeauvilleReferenceRow::Detail::locating;
        row.detailText = QStringLiteral("Locating…");
    } else if (const auto messages = notes.referenceMessages().find(key); messages != notes.referenceMessages().end()) {
        if (const auto message = messages->second.find(organ); message != messages->second.end()) {
            row.detail = DeauvilleReferenceRow::Detail::message;
            row.detailText = message->second;
        }
    }
    return row;
}

}  // namespace

DeauvilleButtonFace deauvilleButtonFace(const PatientNotes& notes, const Volume& source)
{
    const std::optional<DeauvilleAssessment> assessment = assessmentOf(notes, source);
    return {QStringLiteral("tool-deauville"), QStringLiteral("Deauville"),
            QStringLiteral("Deauville — Calculate Lugano 5-Point Scale score on selected lesion"),
            assessment && assessment->enabled == true};
}

DeauvillePanelFace deauvillePanelFace(PatientNotes& notes, const Volume& source, const QString& normalization)
{
    DeauvillePanelFace face;
    face.rows = {referenceRow(notes, source, ReferenceOrgan::liver, normalization),
                 referenceRow(notes, source, ReferenceOrgan::blood, normalization)};
    const std::optional<DeauvilleAssessment> assessment = assessmentOf(notes, source);
    // `enabled` is optional: both a missing assessment and an empty value count as off.
    face.on = assessment && assessment->enabled == true;
    // The organ rows are filled even when the assessment is off; the fields below keep their empty
    // defaults.
    if (!face.on) return face;

    // Offered only where the answer matters: allowsDeauville consults the confirmation only for a
    // PT volume in an SUV unit without tracer names.
    if (source.tracerNames().isEmpty() && source.modality() == u"PT" && isSUVUnit(source.unit()))
        face.confirmation = assessment->confirmedFDG;
    if (allowsDeauville(source, assessment->confirmedFDG)) {
        // With no target there is no lesion to describe, so the list stays empty. Under `compare`
        // both toggles are off.
        if (assessment->target)
            for (const VisualFinding finding : {VisualFinding::background, VisualFinding::newLesion})
                face.findings.push_back({finding, rawValue(finding), assessment->finding == finding});
    } else {
        face.warning = QStringLiteral("5PS requires calibrated FDG PET for lymphoma.");
    }
    return face;
}

// Edits a copy of the whole map and assigns it back, since the assignment is what saves. Without
// an entry none is created, but the unchanged map is still assigned.
void setConfirmedFDG(PatientNotes& notes, const Volume& source, bool confirmed)
{
    PatientNotes::Assessments assessments = notes.assessments();
    if (const auto found = assessments.find(source.id()); found != assessments.end())
        found->second.confirmedFDG = confirmed;
    notes.setAssessments(std::move(assessments));
}

void setFinding(PatientNotes& notes, const Volume& source, VisualFinding finding, bool on)
{
    PatientNotes::Assessments assessments = notes.assessments();
    // The two toggles share one field, so switching one on replaces the other, and switching
    // either off returns to `compare`.
    if (const auto found = assessments.find(source.id()); found != assessments.end())
        found->second.finding = on ? finding : VisualFinding::compare;
    notes.setAssessments(std::move(assessments));
}

}  // namespace cardenor
