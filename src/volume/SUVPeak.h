#pragma once

#include <functional>
#include <optional>
#include <span>

#include "core/Cancellation.h"
#include "core/Int3.h"

namespace cardenor {

class Volume;

// The radius of the SUVpeak sphere (1 mL), mm.
inline constexpr float suvPeakRadius = 6.203505f;

// Called for every voxel a sampler takes, or for every SUVpeak candidate
// evaluated: the voxel's integer index and its value (the sphere mean).
using VoxelVisitor = std::function<void(Int3 voxel, float value)>;

// The SUVpeak: the highest mean over a 1 mL sphere centred on one of the
// candidate voxels (weighted by the share of each voxel inside the sphere on
// evenly spaced volumes, over a fixed point grid on uneven stacks), counting
// only candidates at least the sphere's radius inside the volume and means
// that are finite. `visit` receives each such candidate with its mean, in
// candidate order. Nothing when no candidate qualifies, the sphere kernel
// would be too large or the token was cancelled.
std::optional<float> suvPeak(const Volume& volume, std::span<const Int3> candidates, const VoxelVisitor& visit = {},
                             const CancellationToken& token = {});

}  // namespace cardenor
