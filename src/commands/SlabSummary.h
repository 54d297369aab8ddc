#pragma once

#include <QString>

#include "scene/SlabSettings.h"

namespace cardenor {

// The spoken value of a pane's slab: "Single plane" for a thickness of
// exactly 0, else the thickness with one decimal, " mm · " and the mode
// ("10.0 mm · MIP").
QString slabSummary(SlabMode mode, float thickness);

}  // namespace cardenor
