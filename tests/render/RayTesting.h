#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/RayScene.h"
#include "volume/Volume.h"

namespace cardenor::test {

// n³ voxels (x fastest) at `outside`, with a centred ball of `radius`
// voxels at `inside`.
template <class Samples = std::vector<float>>
Samples ballVoxels(std::int64_t n, float radius, float inside, float outside = -1000)
{
    Samples voxels(std::size_t(n * n * n), outside);
    const float c = float(n - 1) / 2;
    for (std::int64_t z = 0; z < n; ++z)
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t x = 0; x < n; ++x) {
                const float dx = float(x) - c, dy = float(y) - c, dz = float(z) - c;
                if (dx * dx + dy * dy + dz * dz <= radius * radius) voxels[std::size_t(x + n * (y + n * z))] = inside;
            }
    return voxels;
}

// A CT of n³ voxels of 1 mm, −1000 HU, with a centred sphere of `radius`
// voxels at `inside` HU.
inline std::shared_ptr<const Volume> spherePhantom(std::int64_t n = 64, float radius = 16, float inside = 1000)
{
    Volume::Parameters p;
    p.name = QStringLiteral("Phantom");
    p.modality = QStringLiteral("CT");
    p.unit = QStringLiteral("HU");
    p.size = {n, n, n};
    p.spacing = {1, 1, 1};
    p.voxels = ballVoxels<VoxelArray>(n, radius, inside);
    return Volume::make(std::move(p));
}

// A CT of n³ voxels of 1 mm whose values are value(r) of their distance r
// in voxels from its centre.
template <class Value>
std::shared_ptr<const Volume> radialPhantom(std::int64_t n, Value value)
{
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = {n, n, n};
    p.spacing = {1, 1, 1};
    const float c = float(n - 1) / 2;
    for (std::int64_t z = 0; z < n; ++z)
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t x = 0; x < n; ++x)
                p.voxels.push_back(value(std::hypot(float(x) - c, float(y) - c, float(z) - c)));
    return Volume::make(std::move(p));
}

// The scene of a projection pane of width × height points showing the
// volume at projection angle 0, as the workspace builds it: camera right
// (1, 0, 0), down (0, 0, −1), normal (0, 1, 0), centred on the volume,
// fitted to twice the largest horizontal corner radius and the box height
// with a margin of 1.06; the image spans the camera's size times its scale;
// the anatomy sampled every half of its smallest spacing; no emission.
inline RayScene projectionPane(const std::shared_ptr<const Volume>& volume, int width, int height, Float4 window,
                               std::int64_t mode = 1)
{
    const Float3 right{1, 0, 0}, down{0, 0, -1}, normal{0, 1, 0};
    const Float3 centre = volume->worldCenter();
    float fieldX = 1, fieldY = 1;
    for (const Float3 corner : volume->worldCorners()) {
        const Float3 d = corner - centre;
        fieldX = std::max({fieldX, 2 * std::fabs(dot(right, d)), 2 * std::sqrt(d.x * d.x + d.y * d.y)});
        fieldY = std::max(fieldY, 2 * std::fabs(dot(down, d)));
    }
    const float scale = std::max(fieldX / float(width), fieldY / float(height)) * 1.06f;

    RayScene scene;
    scene.anatomy = RayVolume::of(volume);
    scene.center = centre;
    scene.right = right * (float(width) * scale);
    scene.down = down * (float(height) * scale);
    scene.direction = normal;
    scene.window = window;
    scene.mode = mode;
    scene.step = volume->minimumSpacing() * 0.5f;
    scene.emissionStep = 1;
    for (int k = 0; k < 256; ++k) scene.palette[std::size_t(k)] = {std::uint8_t(k), std::uint8_t(k), std::uint8_t(k)};
    return scene;
}

// The (blue, green, red) bytes of a pixel of a rendered image.
struct Pixel {
    int b, g, r;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

inline Pixel pixel(const std::vector<std::uint8_t>& image, int width, int x, int y)
{
    const std::size_t at = std::size_t(4 * (x + width * y));
    return {image[at], image[at + 1], image[at + 2]};
}

}  // namespace cardenor::test
