#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/Vector.h"

namespace cardenor {

// Voxel statistics of a region, in the volume's stored unit.
struct RegionStatistics {
    std::int64_t count = 0;  // voxels taken
    double mean = 0;
    double median = 0;
    double sd = 0;
    double minimum = 0;
    double maximum = 0;
    double sum = 0;
    std::optional<Float3> maximumPoint;  // world position of the hottest voxel

    friend bool operator==(const RegionStatistics&, const RegionStatistics&) = default;

    // The statistics of a path profile's values ((distance, value) pairs):
    // population standard deviation, the median of the two middle values
    // for an even count, no maximum point; nothing for an empty profile.
    static std::optional<RegionStatistics> make(const std::vector<Float2>& profile);
};

}  // namespace cardenor
