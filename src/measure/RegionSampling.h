#pragma once

#include <functional>
#include <optional>
#include <span>

#include "core/Cancellation.h"
#include "core/Int3.h"
#include "measure/Region.h"
#include "measure/RegionStatistics.h"
#include "volume/SUVPeak.h"

namespace cardenor {

class Volume;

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

}  // namespace cardenor
