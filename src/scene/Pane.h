#pragma once

#include <array>
#include <map>

#include "platform/ValueCoding.h"

namespace cardenor {

// The seven panes of a viewer window. The raw value doubles as the pane's
// title; declaration order is the order of allCases<Pane>(). `anatomy`,
// `emission` and `fused` also name the content roles of a pane.
enum class Pane {
    axial,
    sagittal,
    coronal,
    mip,
    anatomy,
    emission,
    fused,
};

template <>
struct RawValues<Pane> {
    static constexpr const char* typeName = "Pane";
    static constexpr std::array<const char*, 7> values = {
        "Axial", "Sagittal", "Coronal", "3D MIP", "CT Only", "PET Only", "Fused PET/CT",
    };
};

// Per-pane state. A missing entry means the documented default. Coded as
// one flat array alternating the pane's raw value and the value.
template <typename V>
using PaneMap = std::map<Pane, V>;

}  // namespace cardenor
