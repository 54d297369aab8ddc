#pragma once

#include <array>

#include "platform/ValueCoding.h"

namespace cardenor {

// The three tracer values a reader may correct.
enum class TracerField { injected, acquired, dose };

template <>
struct RawValues<TracerField> {
    static constexpr const char* typeName = "TracerField";
    static constexpr std::array<const char*, 3> values = {"Injection Time", "Acquired Time", "Injected Dose"};
};

}  // namespace cardenor
