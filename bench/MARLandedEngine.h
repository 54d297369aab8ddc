#pragma once

#include <memory>

#include "mar/MARSliceEngine.h"

namespace cardenor::bench {

// The CPU engine with the arithmetic the reduction had before it removed
// the streaks far from the metal, for comparison only.
std::shared_ptr<MARSliceEngine> landedMarCpuEngine();

}  // namespace cardenor::bench
