#pragma once

namespace cardenor {

// The uptake of a lesion or reference, in the unit of the scale it was read with.
struct UptakeReading {
    double maximum = 0;
    double mean = 0;

    friend bool operator==(const UptakeReading&, const UptakeReading&) = default;
};

}  // namespace cardenor
