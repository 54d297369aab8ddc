#pragma once

#include "platform/KeyedCoding.h"
#include "volume/TracerAdministration.h"

namespace cardenor {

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
};

}  // namespace cardenor
