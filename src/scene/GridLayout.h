#pragma once

#include <array>

#include "platform/ValueCoding.h"

namespace cardenor {

// The two standard pane grids; the raw values are also their titles.
enum class GridLayout {
    clinical,  // anatomy, emission, fused, MIP
    mpr,       // axial, sagittal, coronal, MIP
};

template <>
struct RawValues<GridLayout> {
    static constexpr const char* typeName = "GridLayout";
    static constexpr std::array<const char*, 2> values = {"CT / PET / Fusion / MIP",
                                                          "Axial / Sagittal / Coronal / MIP"};
};

}  // namespace cardenor
