#pragma once

#include <set>

#include <QString>

#include "measure/ImageMeasurement.h"

namespace cardenor {

// A measurement drag in progress: the dragged mark as it now is and, when
// a multiple selection moves, the ids of the other marks that move with it.
// Completed by the measurement tools work: the grabbed handle, the start
// point and the group's start positions.
struct MeasurementDrag {
    ImageMeasurement mark;
    std::set<QString> groupIDs;
};

}  // namespace cardenor
