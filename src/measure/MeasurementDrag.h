#pragma once

#include <set>

#include <QString>

#include "measure/ImageMeasurement.h"
#include "measure/MeasurementHandle.h"
#include "scene/Pane.h"

namespace cardenor {

// A measurement drag in progress.
struct MeasurementDrag {
    ImageMeasurement mark;  // the mark as now dragged, replaced on every pointer move
    Pane pane = Pane::axial;  // the pane the drag happens in
    // The handle being moved; `end` for a newly drawn mark.
    MeasurementHandle handle = MeasurementHandle::of(MeasurementHandle::Kind::end);
    // The drag's anchor point minus the pointer's world point when the drag
    // began; zero for a new mark.
    Float3 grabOffset;
    bool translating = false;  // the whole mark moves (outline, interior or label grabbed)
    bool editing = false;      // an existing mark is being changed
    std::set<QString> groupIDs;  // other selected marks that move along
    bool collecting = false;     // a new mark of a point-collecting tool, built click by click

    // The world point the drag follows: the mark's `a` while translating,
    // else the dragged handle's position.
    Float3 anchorPoint() const { return translating ? mark.a : mark.point(handle); }
};

}  // namespace cardenor
