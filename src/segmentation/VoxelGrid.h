#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/Int3.h"

// Small helpers on a volume's voxel grid, shared by the segmentation steps.
namespace cardenor::voxelgrid {

// The six face neighbours in the order +x, −x, +y, −y, +z, −z: the order of
// the flood, the faces of a cell and the clean-up's walks.
inline constexpr std::array<Int3, 6> neighbourSteps = {
    Int3{1, 0, 0}, Int3{-1, 0, 0}, Int3{0, 1, 0}, Int3{0, -1, 0}, Int3{0, 0, 1}, Int3{0, 0, -1}};

constexpr Int3 plus(Int3 a, Int3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

constexpr bool inside(Int3 v, Int3 size)
{
    return v.x >= 0 && v.y >= 0 && v.z >= 0 && v.x < size.x && v.y < size.y && v.z < size.z;
}

// The linear index (z · rows + y) · columns + x, and back.
constexpr std::int64_t indexOf(Int3 v, Int3 size) { return (v.z * size.y + v.y) * size.x + v.x; }
constexpr Int3 voxelOf(std::int64_t index, Int3 size)
{
    return {index % size.x, (index / size.x) % size.y, index / (size.x * size.y)};
}

// The voxel nearest a continuous index (halves away from zero on each
// axis), or nothing outside the grid.
inline std::optional<Int3> nearestVoxel(Float3 v, Int3 size)
{
    Int3 voxel;
    for (int k = 0; k < 3; ++k) {
        const float r = std::round(v[k]);
        if (!(r >= 0 && r < float(size[k]))) return std::nullopt;
        voxel[k] = std::int64_t(r);
    }
    return voxel;
}

}  // namespace cardenor::voxelgrid
