#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#include "core/Cancellation.h"
#include "core/Int3.h"

namespace cardenor {

class Volume;

// The SUVpeak sphere means already computed, by centre voxel, shared by the
// masks of one segmentation run (the grower's attempts, tolerance
// adjustments and edits of one lesion) so that each is computed once.
// Every read and write of `means` holds `lock`.
class SegmentationPeakCache {
public:
    struct VoxelHash {
        std::size_t operator()(Int3 v) const noexcept
        {
            const std::hash<std::int64_t> h;
            std::size_t seed = h(v.x);
            seed ^= h(v.y) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
            seed ^= h(v.z) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
            return seed;
        }
    };

    // The largest sphere mean over the cells, in the source's stored unit:
    // cached means are taken as they are, the missing ones computed (in
    // parallel) and stored. Nothing when no cell has a mean or the token
    // was cancelled during the computation. Holds `lock` throughout, so two
    // masks of one run never compute the same sphere twice.
    std::optional<float> peak(const Volume& volume, std::span<const Int3> cells, const CancellationToken& token = {});

    std::mutex lock;
    std::unordered_map<Int3, float, VoxelHash> means;
};

}  // namespace cardenor
