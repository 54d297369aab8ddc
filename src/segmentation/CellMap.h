#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/Int3.h"

namespace cardenor {

// One byte per voxel over a box of a volume's grid: the working sets of
// the grower, the clean-up and the builder. Far faster than a hash set of
// linear indices for regions of up to 750,000 cells, and small, because
// the box is only the region's (or its search sphere's).
class CellMap {
public:
    CellMap() = default;

    // The box lo … hi (inclusive on each axis), clamped to a grid of `size`;
    // every byte 0.
    CellMap(Int3 size, Int3 lo, Int3 hi) : size_(size)
    {
        for (int k = 0; k < 3; ++k) {
            lo_[k] = std::clamp<std::int64_t>(lo[k], 0, size[k] - 1);
            extent_[k] = std::max<std::int64_t>(std::min(hi[k], size[k] - 1) - lo_[k] + 1, 0);
        }
        bytes_.assign(std::size_t(extent_.x * extent_.y * extent_.z), 0);
    }

    // The box around `voxels` grown by `margin`, with those voxels set to 1.
    static CellMap of(std::span<const Int3> voxels, Int3 size, std::int64_t margin = 0)
    {
        if (voxels.empty()) return CellMap(size, {0, 0, 0}, {-1, -1, -1});
        Int3 lo = voxels.front();
        Int3 hi = voxels.front();
        for (Int3 v : voxels)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
        CellMap map(size, {lo.x - margin, lo.y - margin, lo.z - margin}, {hi.x + margin, hi.y + margin, hi.z + margin});
        for (Int3 v : voxels) map.bytes_[map.offset(v)] = 1;
        return map;
    }

    Int3 gridSize() const { return size_; }
    Int3 lo() const { return lo_; }
    Int3 extent() const { return extent_; }
    std::size_t count() const { return bytes_.size(); }

    bool inBox(Int3 v) const
    {
        return v.x >= lo_.x && v.x < lo_.x + extent_.x && v.y >= lo_.y && v.y < lo_.y + extent_.y && v.z >= lo_.z &&
               v.z < lo_.z + extent_.z;
    }
    // The position of a voxel of the box in `bytes`.
    std::size_t offset(Int3 v) const
    {
        return std::size_t(((v.z - lo_.z) * extent_.y + (v.y - lo_.y)) * extent_.x + (v.x - lo_.x));
    }
    bool contains(Int3 v) const { return inBox(v) && bytes_[offset(v)] != 0; }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t& operator[](std::size_t offset) { return bytes_[offset]; }
    std::uint8_t operator[](std::size_t offset) const { return bytes_[offset]; }

private:
    Int3 size_;
    Int3 lo_;
    Int3 extent_;
    std::vector<std::uint8_t> bytes_;
};

// Membership of voxels in a lesion's cells, through whichever form the
// caller holds: the mask's set of linear indices or a byte map. Voxels
// outside the grid are never members.
class CellMembership {
public:
    CellMembership(const std::unordered_set<std::int64_t>& cells, Int3 size) : set_(&cells), size_(size) {}
    explicit CellMembership(const CellMap& map) : map_(&map), size_(map.gridSize()) {}

    bool contains(Int3 v) const
    {
        if (v.x < 0 || v.y < 0 || v.z < 0 || v.x >= size_.x || v.y >= size_.y || v.z >= size_.z) return false;
        if (map_) return map_->contains(v);
        return set_->contains((v.z * size_.y + v.y) * size_.x + v.x);
    }

private:
    const std::unordered_set<std::int64_t>* set_ = nullptr;
    const CellMap* map_ = nullptr;
    Int3 size_;
};

}  // namespace cardenor
