#pragma once

#include <optional>

#include <QString>

#include "core/Date.h"
#include "platform/KeyedCoding.h"
#include "volume/TracerField.h"

namespace cardenor {

class Dataset;

// The tracer administration documented for a series, or as the reader
// corrected it: what an SUV rests on besides the patient's weight.
struct TracerAdministration {
    double doseMBq = 0;   // injected activity at the injection time
    Date injection;       // radiopharmaceutical start
    Date acquisition;     // the series' acquisition reference time
    double halfLife = 0;  // seconds; 0 when the dataset has none
    QString correction;   // Decay Correction (0054,1102): "START", "ADMIN", "NONE" …
    QString zone;         // Timezone Offset From UTC (0008,0201), e.g. "+0100"

    friend bool operator==(const TracerAdministration&, const TracerAdministration&) = default;

    // The administration of a dataset with exactly one radiopharmaceutical
    // item with a dose, at the given reference time, injected at or before
    // it; nothing otherwise. Needs no weight, half-life or Units.
    static std::optional<TracerAdministration> fromDataset(const Dataset& dataset, std::optional<Date> reference);

    // The SUV multiplier of this (edited) administration against the
    // acquired one: a body-weight SUV computed from `original` times it is
    // the SUV this administration gives. Throws ImportError.
    float suvMultiplier(const TracerAdministration& original) const;

    // The editor text of a field: the dose "%.3f" in MBq, or in mCi when the
    // dose unit is "mCi"; the times "HH:mm:ss" in the administration's zone.
    QString text(TracerField field, const QString& doseUnit) const;

    // A copy with one field replaced by an edited text; the days of the
    // times, the half-life, correction and zone never change. Throws
    // ImportError with a sentence for the reader.
    TracerAdministration applying(TracerField field, const QString& text, const QString& doseUnit) const;

    // {"doseMBq", "injection", "acquisition", "halfLife", "correction",
    // "zone"}, all required; the times as dates.
    PlistValue encode() const;
    static TracerAdministration decode(const PlistValue& value);
};

}  // namespace cardenor
