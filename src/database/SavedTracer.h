#pragma once

#include "platform/KeyedCoding.h"
#include "volume/TracerAdministration.h"

namespace cardenor {

class Volume;

// The tracer edit of a volume, its "Tracer.plist": the administration read
// from the DICOM data and the one the reader entered.
struct SavedTracer {
    TracerAdministration original;
    TracerAdministration edited;

    friend bool operator==(const SavedTracer&, const SavedTracer&) = default;

    // {"original", "edited"}, both required.
    PlistValue encode() const;
    static SavedTracer decode(const PlistValue& value);
    // Throws CodingError when a dose, half-life or time is not finite.
    void check() const;
    // Gives the volume's calibration the edited administration (and, on an
    // SUV unit, its multiplier) when the edit was made on the volume's own
    // DICOM administration; a volume without one, or with another, is left
    // alone.
    void applyTo(const Volume& volume) const;
};

}  // namespace cardenor
