#pragma once

#include <memory>

#include "mar/MARStrength.h"

namespace cardenor {

class Volume;

// The display of a finished metal-artifact reduction: the corrected copy of
// the CT volume and the strength it was made with. Held by shared pointer
// and compared by identity.
// Completed by the metal-artifact reduction work: the GPU texture of the
// corrected volume.
struct MARDisplay {
    std::shared_ptr<Volume> volume;
    MARStrength strength = MARStrength::medium;
};

}  // namespace cardenor
