#pragma once

#include <array>

#include "platform/ValueCoding.h"

namespace cardenor {

// Which window the window controls of a fused pane adjust.
enum class WindowTarget {
    anatomy,
    emission,
};

template <>
struct RawValues<WindowTarget> {
    static constexpr const char* typeName = "WindowTarget";
    static constexpr std::array<const char*, 2> values = {"anatomy", "emission"};
};

}  // namespace cardenor
