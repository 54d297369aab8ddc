#pragma once

#include <cstdint>

#include "core/Vector.h"

namespace cardenor {

// Three 64-bit integers: a volume's size in voxels (columns, rows, slices)
// or an integer voxel index.
struct Int3 {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;

    constexpr std::int64_t operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    constexpr std::int64_t& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }

    friend constexpr bool operator==(Int3, Int3) = default;
};

// Each component as a 32-bit float.
constexpr Float3 toFloat3(Int3 v) { return {float(v.x), float(v.y), float(v.z)}; }

}  // namespace cardenor
