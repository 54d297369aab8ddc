#pragma once

#include <array>

#include "platform/ValueCoding.h"

namespace cardenor {

// Where projection panes render: on the GPU engine, or (MIP and VRT panes)
// on the CPU projection renderer. A station setting, coded as "GPU"/"CPU".
enum class ComputeEngine {
    gpu,
    cpu,
};

template <>
struct RawValues<ComputeEngine> {
    static constexpr const char* typeName = "ComputeEngine";
    static constexpr std::array<const char*, 2> values = {"GPU", "CPU"};
};

}  // namespace cardenor
