#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <QString>

namespace cardenor {

struct ImageFrame;
class Volume;

namespace StackBuilder {

// One stack of frames (at least one) as a calibrated volume: sorted along
// the image normal, checked to form one grid within the slice and memory
// limits, decoded, rescaled and SUV-calibrated. `overrideDate`
// (YYYY-MM-DD) replaces every slice's clinical date. CT stacks record
// their metal slices. Throws ImportError.
std::shared_ptr<Volume> makeVolume(const std::vector<ImageFrame>& frames,
                                   const std::optional<QString>& overrideDate = std::nullopt);

// The least sample, in HU, of metal in a CT slice.
inline constexpr float minimumMetalHU = 2100;

// True when the largest sample of a CT slice is above minimumMetalHU. NaN
// samples are never the largest.
bool containsMetal(std::span<const float> samples);

}  // namespace StackBuilder

}  // namespace cardenor
