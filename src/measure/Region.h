#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/Cancellation.h"
#include "core/Vector.h"
#include "measure/DrawTool.h"

namespace cardenor {

class Volume;

// The sampling region of a statistics mark; a cache key of callouts and
// planar readings, so equal and hashed over all fields.
struct Region {
    Float3 center;
    Float3 normal;
    float radius = 0;  // mm
    DrawTool tool = DrawTool::roi;
    std::vector<Float3> vertices;  // the outline of polygons, squares and freehand marks; empty for circles and spheres

    friend bool operator==(const Region&, const Region&) = default;

    // Open polygons: the values along the path through `vertices`, one
    // trilinear sample per smallest voxel spacing, as (distance along the
    // path in mm, value). Samples outside the volume or not finite are
    // left out; the others keep their distances. Empty when the path has
    // no length or the token is cancelled.
    std::vector<Float2> profile(const Volume& volume, const CancellationToken& token = {}) const;
    // The world centre of the hottest voxel the path crosses (the smaller
    // linear index among equals; values that are not finite never count),
    // or nothing when it crosses none.
    std::optional<Float3> hottestPathPoint(const Volume& volume) const;
};

}  // namespace cardenor

template <>
struct std::hash<cardenor::Region> {
    std::size_t operator()(const cardenor::Region& region) const noexcept
    {
        std::size_t seed = 0;
        const auto feed = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        // −0 hashes as +0, as it compares equal to it.
        const auto lane = [&feed](float v) { feed(std::hash<std::uint32_t>()(std::bit_cast<std::uint32_t>(v + 0.0f))); };
        for (int i = 0; i < 3; ++i) lane(region.center[i]);
        for (int i = 0; i < 3; ++i) lane(region.normal[i]);
        lane(region.radius);
        feed(std::hash<std::string_view>()(cardenor::RawValues<cardenor::DrawTool>::values[std::size_t(region.tool)]));
        for (cardenor::Float3 v : region.vertices)
            for (int i = 0; i < 3; ++i) lane(v[i]);
        return seed;
    }
};
