#pragma once

#include <functional>
#include <optional>
#include <span>

#include "core/Cancellation.h"
#include "core/Int3.h"
#include "measure/Region.h"
#include "measure/RegionStatistics.h"

namespace cardenor {

class Volume;

// Called for every voxel a sampler takes, or for every SUVpeak candidate
// evaluated: the voxel's integer index and its value (the sphere mean).
using VoxelVisitor = std::function<void(Int3 voxel, float value)>;

// The voxel statistics of a region on a volume: voxels are taken whole by
// the position of their centre (in the circle or sphere, inside the
// polygon, within the drawn slice's slab), in one ordered pass z, y, x.
// Voxels whose value is not finite are left out of every figure. Nothing
// when no voxel was taken or the token was cancelled. Open polygons give
// the statistics of their path profile and call no visitor.
std::optional<RegionStatistics> sampleRegion(const Region& region, const Volume& volume,
                                             const CancellationToken& token = {});
std::optional<RegionStatistics> sampleRegion(const Region& region, const Volume& volume, const VoxelVisitor& visit,
                                             const CancellationToken& token = {});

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
