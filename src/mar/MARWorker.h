#pragma once

#include <span>

namespace cardenor {

// The serial worker of metal-artifact reduction.
// Completed by the metal-artifact reduction work: the worker itself, the
// slice reconstruction and the assembly of the corrected display.
class MARWorker {
public:
    // The least sample, in HU, of metal in a CT slice.
    static constexpr float minimumMetalHU = 2100;

    // True when the largest sample of a CT slice is above minimumMetalHU.
    // NaN samples are never the largest. The import lists the slices that
    // pass as the volume's metal slices.
    static bool containsMetal(std::span<const float> samples);
};

}  // namespace cardenor
