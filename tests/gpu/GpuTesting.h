#pragma once

#include <QImage>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "../render/RayTesting.h"
#include "core/Float4x4.h"
#include "render/gpu/GpuEngine.h"
#include "volume/Volume.h"

namespace cardenor::test {

// The 448 bytes of a parameter record, lane by lane.
struct ParameterBlock {
    std::array<float, 112> lanes{};

    void setMatrix(int which, const Float4x4& m) { std::memcpy(&lanes[std::size_t(16 * which)], &m, 64); }
    void set(int offset, Float4 v) { std::memcpy(&lanes[std::size_t(offset / 4)], &v, 16); }
    float get(int offset, int component) const { return lanes[std::size_t(offset / 4 + component)]; }
    const void* data() const { return lanes.data(); }
};

// The record of a scene as the CPU ray caster reads it (the inverse of
// the CPU request's mapping), with the palette row `table`.
inline ParameterBlock blockOf(const RayScene& scene, const std::shared_ptr<const Volume>& anatomy,
                              const std::shared_ptr<const Volume>& emission, float table = 0)
{
    ParameterBlock b;
    b.setMatrix(0, anatomy ? anatomy->worldToTexture() : Float4x4::identity());
    b.setMatrix(1, emission ? emission->worldToTexture() : Float4x4::identity());
    b.set(128, {scene.center.x, scene.center.y, scene.center.z, 1});
    b.set(144, {scene.right.x, scene.right.y, scene.right.z, 0});
    b.set(160, {scene.down.x, scene.down.y, scene.down.z, 0});
    b.set(176, {scene.direction.x, scene.direction.y, scene.direction.z, 0});
    b.set(192, scene.window);
    b.set(208, {anatomy ? 1.0f : 0.0f, emission ? 1.0f : 0.0f, float(scene.mode), table});
    b.set(224, {0, scene.step, scene.inverseBackground ? 1.0f : 0.0f, 0});
    b.set(240, {scene.fusion, scene.inverted ? 1.0f : 0.0f, scene.emissionStep,
                anatomy ? float(anatomy->depths().size()) : 0.0f});
    b.set(256, {scene.hardware.x, scene.hardware.y, scene.hardware.z, 1});
    b.set(272, {scene.boneOpacity, 0, 0, scene.hotspotRadius});
    b.set(288, {scene.adcColor ? 1.0f : 0.0f, scene.strictCutoff ? 0.0f : 1.0f, scene.highPrecision ? 1.0f : 0.0f, 0});
    b.set(304, scene.reference);
    b.set(320, scene.lumen);
    b.set(400, {scene.eyeDistance, scene.opacity, scene.depth, 0});
    return b;
}

// The (blue, green, red) of an image pixel.
inline Pixel pixel(const QImage& image, int x, int y)
{
    const QRgb c = image.pixel(x, y);
    return {qBlue(c), qGreen(c), qRed(c)};
}

// The mean absolute difference of two BGRA images over their colour bytes, in 1/255.
inline double meanDifference(const QImage& gpu, const std::vector<std::uint8_t>& cpu)
{
    double sum = 0;
    const int w = gpu.width(), h = gpu.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel a = pixel(gpu, x, y);
            const Pixel b = test::pixel(cpu, w, x, y);
            sum += std::abs(a.b - b.b) + std::abs(a.g - b.g) + std::abs(a.r - b.r);
        }
    return sum / (3.0 * w * h);
}

// The share of pixels whose every channel is within `tolerance` of the CPU's.
inline double agreeingShare(const QImage& gpu, const std::vector<std::uint8_t>& cpu, int tolerance)
{
    std::int64_t agree = 0;
    const int w = gpu.width(), h = gpu.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel a = pixel(gpu, x, y);
            const Pixel b = test::pixel(cpu, w, x, y);
            if (std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.r - b.r) <= tolerance)
                ++agree;
        }
    return double(agree) / double(w * h);
}

}  // namespace cardenor::test
