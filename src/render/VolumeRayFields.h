#pragma once

#include "core/Int3.h"
#include "render/RayScene.h"

// Feature fields of whole volumes for two volume-rendered looks, on grids
// coarser than the volume spanning its box: the uptake window (squared
// distance to the nearest uptake) and the marrow map (cavities enclosed by
// bone). Both are pure functions; they throw only CancellationError.
namespace cardenor::VolumeRayFields {

inline constexpr std::int64_t uptakeGridTarget = 160;
inline constexpr std::int64_t marrowGridTarget = 152;
inline constexpr float distanceCeiling = 160000;  // mm², 400 mm squared
inline constexpr float wallThreshold = 350;       // HU at or above which a cell is bone wall

// The size scaled so that its longest axis has at most `target` cells:
// each axis s · min(target / longest, 1) rounded half away from zero, at
// least 1.
Int3 reducedSize(Int3 size, std::int64_t target);

// Per cell of the reduced grid (target 160): the squared distance in mm²
// to the nearest cell covering a voxel above `cutoff`, at most 160000.
RayGrid uptakeField(const RayVolume& emission, float cutoff, const RayCancellation& token);

// Per cell of the reduced grid (target 152): 1 where the cell is below the
// wall threshold and cannot be reached from a face of the grid through
// face-adjacent cells below it, else 0.
RayGrid marrowField(const RayVolume& anatomy, const RayCancellation& token);

}  // namespace cardenor::VolumeRayFields
