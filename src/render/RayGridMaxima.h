#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Int3.h"
#include "render/RayScene.h"

namespace cardenor {

// The largest value of each block of 2^shift cells per axis of a grid (8 × 8
// × 8 by default), the cells one past the block on each axis included:
// every trilinear sample whose lower corner cell lies in a block blends only
// cells counted there, so no such sample exceeds the block's maximum. The
// ray caster skips the blocks that cannot change its result (a maximum
// already reached, a look that is empty up to that value). NaN cells are
// left out; a block of NaN only is −∞.
class RayGridMaxima {
public:
    static constexpr int blockShift = 3;

    // The maxima of a complete grid, computed in parallel.
    explicit RayGridMaxima(const RayGrid& grid, int shift = blockShift);

    // The maxima of a grid's values, computed once per value array and block
    // size and kept while the array lives (the voxels of a volume, shared by
    // every rendering of it).
    static std::shared_ptr<const RayGridMaxima> of(const RayGrid& grid, int shift = blockShift);

    // The maximum of the block of cell (x, y, z).
    float operator()(std::int64_t x, std::int64_t y, std::int64_t z) const
    {
        return maxima_[std::size_t((x >> shift_) + blocks_.x * ((y >> shift_) + blocks_.y * (z >> shift_)))];
    }

    int shift() const { return shift_; }                  // blocks of 2^shift cells per axis
    Int3 blocks() const { return blocks_; }               // blocks per axis
    const float* data() const { return maxima_.data(); }  // x fastest

private:
    int shift_;
    Int3 blocks_;
    std::vector<float> maxima_;
};

// How far the empty space around each block of a grid reaches, for a look
// that draws nothing from values up to a bound: per block of the maxima,
// 0 when its maximum lies above the bound, else the chessboard distance in
// blocks to the nearest block that does, at most `reach`. Every block less
// than that distance away (on each axis) is empty too, so a ray passes over
// the whole cube of them at once.
class RayEmptySpace {
public:
    static constexpr int reach = 8;
    // The looks' blocks are 4 cells a side: near bone, where rays spend their
    // samples, half the cells of 8-cell blocks lie in a block above the bound.
    static constexpr int blockShift = 2;

    RayEmptySpace(const RayGridMaxima& maxima, float emptyUpTo);

    // The field of a grid's maxima and a bound, kept while the maxima live
    // and the bound is among the last few asked for.
    static std::shared_ptr<const RayEmptySpace> of(const std::shared_ptr<const RayGridMaxima>& maxima,
                                                   float emptyUpTo);

    // The distance of the block of cell (x, y, z).
    int operator()(std::int64_t x, std::int64_t y, std::int64_t z) const
    {
        return distances_[std::size_t((x >> shift_) + blocks_.x * ((y >> shift_) + blocks_.y * (z >> shift_)))];
    }

    int shift() const { return shift_; }  // that of the maxima

private:
    int shift_;
    Int3 blocks_;
    std::vector<std::uint8_t> distances_;
};

}  // namespace cardenor
