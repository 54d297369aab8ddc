#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Int3.h"
#include "render/RayScene.h"

namespace cardenor {

// The largest value of each block of 8 × 8 × 8 cells of a grid, the cells
// one past the block on each axis included: every trilinear sample whose
// lower corner cell lies in a block blends only cells counted there, so no
// such sample exceeds the block's maximum. The ray caster skips the blocks
// that cannot change its result (a maximum already reached, a look that
// is empty up to that value). NaN cells are left out; a block of NaN only
// is −∞.
class RayGridMaxima {
public:
    static constexpr int blockShift = 3;

    // The maxima of a complete grid, computed in parallel.
    explicit RayGridMaxima(const RayGrid& grid);

    // The maxima of a grid's values, computed once per value array and
    // kept while the array lives (the voxels of a volume, shared by every
    // rendering of it).
    static std::shared_ptr<const RayGridMaxima> of(const RayGrid& grid);

    // The maximum of the block of cell (x, y, z).
    float operator()(std::int64_t x, std::int64_t y, std::int64_t z) const
    {
        return maxima_[std::size_t((x >> blockShift) +
                                   blocks_.x * ((y >> blockShift) + blocks_.y * (z >> blockShift)))];
    }

    Int3 blocks() const { return blocks_; }               // blocks per axis
    const float* data() const { return maxima_.data(); }  // x fastest

private:
    Int3 blocks_;
    std::vector<float> maxima_;
};

}  // namespace cardenor
