#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "mar/MARStrength.h"

namespace cardenor {

class Volume;

// A 3D texture of a corrected volume, made by the GL engine in the
// rendering engine's share group; the engine that made it knows its kind.
class MARTexture {
public:
    virtual ~MARTexture() = default;
};

// The display of a finished metal-artifact reduction: the corrected copy of
// the CT volume, its texture (none when no GL context could be had: the
// volume then serves) and the strength it was made with. Held by shared
// pointer and compared by identity.
struct MARDisplay {
    std::shared_ptr<Volume> volume;
    MARStrength strength = MARStrength::medium;
    std::shared_ptr<const MARTexture> texture;
};

// The reconstructed metal slices of a volume by slice index (0-based along
// the third axis), each width × height HU values, row-major. Independent of
// the strength; empty when the volume has no qualifying metal.
struct MARSlices {
    std::map<std::int64_t, std::vector<float>> corrected;
};

}  // namespace cardenor
