/*
 * Computes a slice picture pixel by pixel on the CPU. The constructor of SliceShader settles which
 * volumes, depth table and colour table can be used; pixel() then maps a position to world space,
 * windows the anatomy over the background and blends the emission on top. drawSliceOnCPU runs it
 * over bands of rows in parallel, without locks, because the shader is constant by then and no two
 * bands share a row. The shader holds a reference and raw pointers to its inputs, so they must
 * outlive it.
 */
#include "render/CPUSliceDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/Parallel.h"
#include "render/RayMath.h"
#include "render/RayScene.h"
#include "scene/Palette.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

using namespace RayMath;

// Marks a line of samples that did not enter the volume. It is compared exactly, so sliceValue
// must return this very constant and callers must test for it before windowing.
constexpr float missed = -3.0e38f;

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

struct Colour {
    float r = 0, g = 0, b = 0;
};

bool insideUnitBox(Float3 p)
{
    return p.x >= 0 && p.y >= 0 && p.z >= 0 && p.x <= 1 && p.y <= 1 && p.z <= 1;
}

Float3 apply(const Float4x4& m, Float3 p)
{
    const Float4 r = m * Float4{p.x, p.y, p.z, 1};
    return {r.x, r.y, r.z};
}

// What the pass reads of the record, with the volumes it samples.
class SliceShader {
public:
    SliceShader(const GPUParameters& p, const std::shared_ptr<const Volume>& anatomy,
                const std::shared_ptr<const Volume>& emission, const std::shared_ptr<const Volume>& depthsOf)
        : p_(p)
    {
        // A volume of a single voxel, or without voxels, counts as absent and its layer is left
        // out.
        const auto usable = [](const std::shared_ptr<const Volume>& v) {
            return v && v->size() != Int3{1, 1, 1} && !v->voxels().empty();
        };
        if (p.flags.x > 0 && usable(anatomy)) anatomy_.emplace(RayGrid::of(anatomy));
        if (p.flags.y > 0 && p.blend.x > 0 && usable(emission)) emission_.emplace(RayGrid::of(emission));
        // The pass binds the depth table when blend.w counts its entries.
        if (depthsOf && int(p.blend.w) > 1 && depthsOf->depths().size() >= std::size_t(int(p.blend.w)))
            depths_ = &depthsOf->depths();
        // Without table data of the expected size palette_ stays null and palette colours come out
        // black.
        if (const auto& tables = paletteTableData(); tables && tables->size() == paletteResourceByteCount) {
            const int table = std::clamp(int(p.flags.w), 0, paletteCount - 1);
            palette_ = reinterpret_cast<const std::uint8_t*>(tables->constData()) + table * paletteTableByteCount;
        }
    }

    Colour pixel(float u, float v) const
    {
        // u and v run from −0.5 to 0.5 because right and down span the full picture.
        const Float3 world = xyz(p_.center) + xyz(p_.right) * u + xyz(p_.down) * v;
        Colour layer = background();
        if (anatomy_) {
            const float value = sliceValue(true, world);
            if (value != missed) layer = intensityColour(value);
        }
        if (emission_) layer = blendEmission(layer, sliceValue(false, world));
        return layer;
    }

private:
    static Float3 xyz(Float4 v) { return {v.x, v.y, v.z}; }

    float sliceValue(bool anatomy, Float3 world) const
    {
        const Float4x4& m = anatomy ? p_.anatomy : p_.activity;
        const float thickness = p_.slab.x;
        const int mode = int(p_.slab.w);
        const std::int64_t n = thickness > 0 ? sampleCount(thickness, std::max(p_.slab.y, 0.01f), 8192.0f) : 1;
        float best = mode == 1 ? 3.4e38f : -3.4e38f;
        float sum = 0;
        int taken = 0;
        const Float3 ray = xyz(p_.ray);
        for (std::int64_t i = 0; i < n; ++i) {
            // Samples sit at the middle of equal parts centred on the plane: thickness 4 with four
            // samples gives −1.5, −0.5, 0.5 and 1.5.
            const float t = thickness > 0 ? -0.5f * thickness + (float(i) + 0.5f) * thickness / float(n) : 0.0f;
            const Float3 q = apply(m, world + ray * t);
            // Skipped samples are not counted, so the mean of a slab partly outside the volume
            // divides by the samples inside and is not darkened.
            if (!insideUnitBox(q)) continue;
            const float value = anatomy ? (*anatomy_)(depths_ ? remapDepth(q, depths_->data(), depths_->size()) : q)
                                        : (*emission_)(q);
            ++taken;
            sum += value;
            best = mode == 1 ? std::min(best, value) : std::max(best, value);
        }
        if (taken == 0) return missed;
        return mode == 2 ? sum / float(taken) : best;
    }

    Colour paletteColour(float e) const
    {
        if (!palette_) return {};
        const int index = int(std::floor(clamp01(e) * 255.0f + 0.5f));
        const std::uint8_t* entry = palette_ + 4 * index;
        return {float(entry[0]) / 255.0f, float(entry[1]) / 255.0f, float(entry[2]) / 255.0f};
    }

    Colour background() const { return p_.slab.z > 0 ? paletteColour(0) : Colour{}; }

    Colour intensityColour(float value) const
    {
        // Width 400 and level 40 map −160 to 0, 40 to 0.5 and 240 to 1. The floor on the width
        // avoids a division by zero.
        float v = clamp01((value - p_.display.y) / std::max(p_.display.x, 1e-5f) + 0.5f);
        if (p_.blend.y > 0) v = 1.0f - v;
        // Three shifted ramps lead from blue through green to red: 0.25 gives (0, 0.5, 1), 0.5
        // gives (0.5, 1, 0.5) and 0.75 gives (1, 0.5, 0). Inversion came first, so it reverses
        // these colours too.
        if (p_.rendering.x > 0)
            return {clamp01(1.5f - std::fabs(4.0f * v - 3.0f)), clamp01(1.5f - std::fabs(4.0f * v - 2.0f)),
                    clamp01(1.5f - std::fabs(4.0f * v - 1.0f))};
        return {v, v, v};
    }

    // The slice pass blends emission as a projection does: at and above
    // the cutoff, with the plain fusion weight.
    Colour blendEmission(Colour layer, float m) const
    {
        if (m == missed) return layer;
        const float cutoff = p_.display.z;
        // The negated test makes a NaN value leave the layer untouched. With cutoff 2 and upper
        // bound 10, a value of 6 gives e = 0.5.
        if (!(m >= cutoff)) return layer;
        const float e = clamp01((m - cutoff) / std::max(p_.display.w - cutoff, 1e-6f));
        const Colour pc = paletteColour(e);
        const float weight = std::min(p_.blend.x, 1.0f);
        return {layer.r + (pc.r - layer.r) * weight, layer.g + (pc.g - layer.g) * weight,
                layer.b + (pc.b - layer.b) * weight};
    }

    const GPUParameters& p_;
    std::optional<GridSampler> anatomy_;
    std::optional<GridSampler> emission_;
    const std::vector<float>* depths_ = nullptr;
    const std::uint8_t* palette_ = nullptr;
};

int unorm8(float x) { return int(clamp01(x) * 255.0f + 0.5f); }

}  // namespace

QImage drawSliceOnCPU(const GPUParameters& params, const std::shared_ptr<const Volume>& anatomy,
                      const std::shared_ptr<const Volume>& emission, const std::shared_ptr<const Volume>& depthsOf,
                      QSize size)
{
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    const SliceShader shader(params, anatomy, emission, depthsOf);
    const int width = size.width(), height = size.height();
    // Pixel centres over the target size, the top row first, as the pass sees them.
    parallelFor(std::size_t(height), [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            // scanLine copies the pixels of a shared image, so `image` must not be copied before
            // the loop ends.
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
            const float v = (float(y) + 0.5f) / float(height) - 0.5f;
            for (int x = 0; x < width; ++x) {
                const float u = (float(x) + 0.5f) / float(width) - 0.5f;
                const Colour c = shader.pixel(u, v);
                // qRgb sets alpha to 255, so premultiplied and plain colours are the same here.
                row[x] = qRgb(unorm8(c.r), unorm8(c.g), unorm8(c.b));
            }
        }
    });
    return image;
}

}  // namespace cardenor
