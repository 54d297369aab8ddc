#pragma once

// The synthetic CT trunk of the render and VRT benches.

#include <cmath>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "core/Parallel.h"
#include "volume/Volume.h"

namespace cardenor::bench {

// HU of a CT-like trunk: air outside an elliptic body of soft tissue, two
// lungs, a spine and a rib every 25 slices, with ±15 HU noise; with `couch`
// also a scanner couch plate below the back.
inline VoxelArray trunk(Int3 size, bool couch = false)
{
    VoxelArray voxels(std::size_t(size.x * size.y * size.z));
    parallelFor(std::size_t(size.z), [&](std::size_t begin, std::size_t end) {
        Random random{0x9E3779B97F4A7C15ull ^ (begin + 1)};
        for (std::size_t z = begin; z < end; ++z) {
            const bool rib = z % 25 < 6;
            for (std::int64_t y = 0; y < size.y; ++y)
                for (std::int64_t x = 0; x < size.x; ++x) {
                    const float u = float(x - size.x / 2) / float(size.x / 2);
                    const float v = float(y - size.y / 2) / float(size.y / 2);
                    const float body = u * u / 0.81f + v * v / 0.49f;
                    float hu = -1000;
                    // The couch: a 100 HU plate 12 voxels deep under the back.
                    if (couch && v > 0.78f && v < 0.83f && std::fabs(u) < 0.92f) hu = 100;
                    if (body < 1) {
                        hu = 40;
                        const float lu = std::fabs(u) - 0.4f;
                        if (lu * lu / 0.06f + v * v / 0.25f < 1) hu = -850;
                        const float sv = v - 0.45f;
                        if (u * u + sv * sv < 0.012f) hu = 700;
                        if (rib && body > 0.8f && body < 0.9f) hu = 650;
                    }
                    voxels[std::size_t(x + size.x * (y + size.y * std::int64_t(z)))] = hu + 30 * (random.unit() - 0.5f);
                }
        }
    });
    return voxels;
}

inline std::shared_ptr<Volume> makeTrunk(bool couch = false)
{
    Volume::Parameters p;
    p.name = QStringLiteral("Synthetic trunk");
    p.modality = QStringLiteral("CT");
    p.unit = QStringLiteral("HU");
    p.size = {512, 512, 400};
    p.spacing = {0.78f, 0.78f, 1.0f};
    p.voxels = trunk(p.size, couch);
    return Volume::make(std::move(p));
}

}  // namespace cardenor::bench
