#pragma once

#include <array>

#include "platform/ValueCoding.h"

namespace cardenor {

// How strongly metal-artifact reduction corrects a CT volume. The raw
// values are its stored form (a saved workspace's "metal" entries).
// Completed by the metal-artifact reduction work: the titles.
enum class MARStrength {
    low,
    medium,
    high,
};

template <>
struct RawValues<MARStrength> {
    static constexpr const char* typeName = "MARStrength";
    static constexpr std::array<const char*, 3> values = {"Low", "Med", "High"};
};

}  // namespace cardenor
