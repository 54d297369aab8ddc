#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/RayScene.h"

// The CPU ray caster: one ray per pixel, rows in parallel bands, marched
// by the scene's mode: intensity projections (0, 1), the shaded tissue
// looks (2 … 31, 33), the radiograph (32) and the minimum-intensity look
// (34), with the emission projection blended on top.
namespace cardenor::VolumeRayCaster {

inline constexpr std::int64_t maximumSide = 4096;

// The image of a scene, width × height pixels of four bytes (blue, green,
// red, alpha 255), rows from the top, no padding. Throws RayRenderError
// for a side outside 1 … 4096 (before any work) and CancellationError when
// the token is cancelled before the image is done. `threads` limits the
// threads that render (the calling one included); 0 leaves one processor
// to the rest of the application.
std::vector<std::uint8_t> render(const RayScene& scene, std::int64_t width, std::int64_t height,
                                 const RayCancellation& token, std::size_t threads = 0);

}  // namespace cardenor::VolumeRayCaster
