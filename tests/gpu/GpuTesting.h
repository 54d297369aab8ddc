#pragma once

#include <QImage>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "../render/RayTesting.h"
#include "core/Float4x4.h"
#include "render/GPUParameters.h"
#include "render/gpu/GpuEngine.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor::test {

// The record of a scene as the CPU ray caster reads it (the inverse of
// the CPU request's mapping), with the palette row `table`.
inline GPUParameters parametersOf(const RayScene& scene, const std::shared_ptr<const Volume>& anatomy,
                                  const std::shared_ptr<const Volume>& emission, float table = 0)
{
    GPUParameters p;
    p.anatomy = anatomy ? anatomy->worldToTexture() : Float4x4::identity();
    p.activity = emission ? emission->worldToTexture() : Float4x4::identity();
    p.center = {scene.center.x, scene.center.y, scene.center.z, 1};
    p.right = {scene.right.x, scene.right.y, scene.right.z, 0};
    p.down = {scene.down.x, scene.down.y, scene.down.z, 0};
    p.ray = {scene.direction.x, scene.direction.y, scene.direction.z, 0};
    p.display = scene.window;
    p.flags = {anatomy ? 1.0f : 0.0f, emission ? 1.0f : 0.0f, float(scene.mode), table};
    p.slab = {0, scene.step, scene.inverseBackground ? 1.0f : 0.0f, 0};
    p.blend = {scene.fusion, scene.inverted ? 1.0f : 0.0f, scene.emissionStep,
               anatomy ? float(anatomy->depths().size()) : 0.0f};
    p.hardwareColor = {scene.hardware.x, scene.hardware.y, scene.hardware.z, 1};
    p.vrt = {scene.boneOpacity, 0, 0, scene.hotspotRadius};
    p.rendering = {scene.adcColor ? 1.0f : 0.0f, scene.strictCutoff ? 0.0f : 1.0f, scene.highPrecision ? 1.0f : 0.0f, 0};
    p.materials = scene.reference;
    p.lumen = scene.lumen;
    p.optics = {scene.eyeDistance, scene.opacity, scene.depth, 0};
    return p;
}

// A CT of n³ voxels: air, a bone shell (600 HU) of radius 12 … 15 around
// marrow (40 HU); with `hole`, a tunnel through the shell along +x.
inline std::shared_ptr<const Volume> boneShell(int n, bool hole)
{
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = {n, n, n};
    p.spacing = {1, 1, 1};
    p.voxels.assign(std::size_t(n * n * n), -1000.0f);
    const float c = float(n - 1) / 2;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float dx = float(x) - c, dy = float(y) - c, dz = float(z) - c;
                const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
                float& v = p.voxels[std::size_t(x + n * (y + n * z))];
                if (r < 12)
                    v = 40;
                else if (r <= 15)
                    v = 600;
                if (hole && dx > 0 && std::fabs(dy) < 2 && std::fabs(dz) < 2) v = r < 12 ? 40 : -1000;
            }
    return Volume::make(std::move(p));
}

// A volume of one value everywhere, of cubic voxels.
inline std::shared_ptr<Volume> uniformVolume(const char* modality, Int3 size, float spacing, float value)
{
    Volume::Parameters p;
    p.modality = QString::fromLatin1(modality);
    p.size = size;
    p.spacing = {spacing, spacing, spacing};
    p.voxels.assign(std::size_t(size.x * size.y * size.z), value);
    return Volume::make(std::move(p));
}

// The 64³ CT sphere phantom (1000 HU, radius 16), as a workspace loads it.
inline std::shared_ptr<Volume> phantom() { return std::const_pointer_cast<Volume>(spherePhantom(64, 16, 1000)); }

// A workspace showing a CT (or, without one, the PET alone), every pane
// that shows the anatomy at window (2000, 300).
inline std::unique_ptr<Workspace> phantomWorkspace(const std::shared_ptr<Volume>& ct,
                                                   const std::shared_ptr<Volume>& pet = {})
{
    auto w = std::make_unique<Workspace>();
    w->loading().install(ct, pet, ct ? ct->worldCenter() : pet->worldCenter());
    w->windowing().windows.modify([](PaneMap<PaneIntensity>& windows) {
        for (Pane pane : {Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip, Pane::anatomy, Pane::fused})
            windows[pane].anatomicalSetting.values = {2000, 300};
    });
    return w;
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
