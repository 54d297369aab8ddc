#pragma once

#include <QString>

#include "core/Vector.h"
#include "platform/PropertyList.h"

namespace cardenor {

// The patient point the panes of a window mark with their crosshair, and
// the frame of reference it belongs to: the frame-of-reference UID of
// the volume it was taken on, or that volume's id when the UID is empty.
struct PatientCursor {
    Float3 point;
    QString sourceFrame;

    friend bool operator==(const PatientCursor&, const PatientCursor&) = default;

    // {"point": [x, y, z], "sourceFrame"}, both required.
    PlistValue encode() const;
    static PatientCursor decode(const PlistValue& value);
};

}  // namespace cardenor
