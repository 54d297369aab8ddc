#pragma once

#include <array>

#include "platform/ValueCoding.h"

namespace cardenor {

// How strongly metal-artifact reduction corrects a CT volume. The raw
// values are its stored form (a saved workspace's "metal" entries).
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

// The share of the way from an acquired voxel to its corrected value that
// the blend goes: `high` replaces the slice.
constexpr float blendWeight(MARStrength strength)
{
    switch (strength) {
    case MARStrength::low: return 0.45f;
    case MARStrength::medium: return 0.75f;
    case MARStrength::high: break;
    }
    return 1.0f;
}

}  // namespace cardenor
