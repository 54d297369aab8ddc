#pragma once

#include <span>

#include "mar/MARBodyMask.h"
#include "volume/StackBuilder.h"

namespace cardenor {

// The serial worker of metal-artifact reduction.
// Completed by the metal-artifact reduction work: the worker itself, the
// slice reconstruction and the assembly of the corrected display.
class MARWorker {
public:
    // The least sample, in HU, of metal in a CT slice.
    static constexpr float minimumMetalHU = MARBodyMask::minimumMetalHU;
    // The import below this area lists the metal slices with the same value.
    static_assert(StackBuilder::minimumMetalHU == MARBodyMask::minimumMetalHU);

    // True when the largest sample of a CT slice is above minimumMetalHU.
    // NaN samples are never the largest. The import lists the slices that
    // pass as the volume's metal slices, with this same test, which lives
    // with the stack builder below this area.
    static bool containsMetal(std::span<const float> samples) { return StackBuilder::containsMetal(samples); }
};

}  // namespace cardenor
