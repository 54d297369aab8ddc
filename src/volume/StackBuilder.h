#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "core/ImportError.h"

namespace cardenor {

struct ImageFrame;
class Volume;

namespace StackBuilder {

// One stack of frames (at least one) as a calibrated volume: sorted along
// the image normal, checked to form one grid within the slice and memory
// limits, decoded, rescaled and SUV-calibrated. `overrideDate`
// (YYYY-MM-DD) replaces every slice's clinical date. CT stacks record
// their metal slices. Throws ImportError; UndecodableFrames when some of
// the frames, not all, fail to decode and nothing else is wrong.
std::shared_ptr<Volume> makeVolume(const std::vector<ImageFrame>& frames,
                                   const std::optional<QString>& overrideDate = std::nullopt);

// The frames of a stack that did not decode: their positions in the
// frames handed to makeVolume, in increasing order, and why. The message
// is the first one's.
struct UndecodableFrames : ImportError {
    explicit UndecodableFrames(std::vector<std::pair<std::size_t, std::string>> failed)
        : ImportError(failed.front().second), frames(std::move(failed))
    {
    }
    std::vector<std::pair<std::size_t, std::string>> frames;
};

// The least sample, in HU, of metal in a CT slice.
inline constexpr float minimumMetalHU = 2100;

// True when the largest sample of a CT slice is above minimumMetalHU. NaN
// samples are never the largest.
bool containsMetal(std::span<const float> samples);

}  // namespace StackBuilder

}  // namespace cardenor
