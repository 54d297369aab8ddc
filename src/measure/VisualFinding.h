#pragma once

#include <array>

#include "platform/ValueCoding.h"

namespace cardenor {

// The reader's visual finding for a Deauville target; the raw value is the
// text shown and stored.
enum class VisualFinding {
    compare,     // the score follows from the measured uptake
    background,  // score 1
    newLesion,   // score 5
};

template <>
struct RawValues<VisualFinding> {
    static constexpr const char* typeName = "VisualFinding";
    static constexpr std::array<const char*, 3> values = {
        "Compare uptake", "No uptake above local background", "New lymphoma lesion"};
};

}  // namespace cardenor
