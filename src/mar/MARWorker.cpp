#include "mar/MARWorker.h"

#include <cstdint>

namespace cardenor {

bool MARWorker::containsMetal(std::span<const float> samples)
{
    // The largest sample is above the threshold exactly when some sample is
    // (NaN is above nothing); an or of comparisons vectorises where a
    // floating-point maximum would not.
    std::uint32_t above = 0;
    for (const float v : samples) above |= std::uint32_t(v > minimumMetalHU);
    return above != 0;
}

}  // namespace cardenor
