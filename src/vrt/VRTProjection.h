#pragma once

#include <array>

#include "platform/ValueCoding.h"

namespace cardenor {

// The camera projection of a VRT pane.
enum class VRTProjection {
    orthographic,
    perspective,
};

template <>
struct RawValues<VRTProjection> {
    static constexpr const char* typeName = "VRTProjection";
    static constexpr std::array<const char*, 2> values = {"Ortho", "Persp"};
};

}  // namespace cardenor
