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

// How far the empty space around each block of a grid reaches, for a look
// that draws nothing from values up to a bound: per block of RayGridMaxima,
// 0 when its maximum lies above the bound, else the chessboard distance in
// blocks to the nearest block that does, at most `reach`. Every block less
// than that distance away (on each axis) is empty too, so a ray passes over
// the whole cube of them at once.
class RayEmptySpace {
public:
    static constexpr int reach = 8;

    RayEmptySpace(const RayGridMaxima& maxima, float emptyUpTo);

    // The field of a grid's maxima and a bound, kept while the maxima live
    // and the bound is among the last few asked for.
    static std::shared_ptr<const RayEmptySpace> of(const std::shared_ptr<const RayGridMaxima>& maxima,
                                                   float emptyUpTo);

    // The distance of the block of cell (x, y, z).
    int operator()(std::int64_t x, std::int64_t y, std::int64_t z) const
    {
        constexpr int shift = RayGridMaxima::blockShift;
        return distances_[std::size_t((x >> shift) + blocks_.x * ((y >> shift) + blocks_.y * (z >> shift)))];
    }

private:
    Int3 blocks_;
    std::vector<std::uint8_t> distances_;
};

}  // namespace cardenor
