#include "render/VolumeRayCaster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "core/Parallel.h"
#include "render/RayMath.h"
#include "render/TissueMaterial.h"

namespace cardenor::VolumeRayCaster {

namespace {

using RayMath::clampOrLow;
using RayMath::infinity;
using RayMath::normalise;
using RayMath::smooth;

constexpr std::int64_t bandRows = 4;

Float3 rgb(Float4 c) { return {c.x, c.y, c.z}; }
Float3 clampColor(Float3 c) { return {clampOrLow(c.x, 0, 1), clampOrLow(c.y, 0, 1), clampOrLow(c.z, 0, 1)}; }
bool insideUnitBox(Float3 p) { return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1 && p.z >= 0 && p.z <= 1; }

// The light of a pixel, from its viewing direction and the image axes.
struct Lights {
    Float3 view;        // V, towards the eye
    Float3 key;         // L, from the upper left
    Float3 fill;        // F
    Float3 half;        // H
    Float3 shadowPlus;  // the cinematic soft-shadow pair
    Float3 shadowMinus;
};

// Where pixel (column, row) takes a look's first sample within its first
// step, 0 … 1 (exclusive): a fixed value per pixel from an integer hash, so
// that neighbouring rays sample out of step and a picture stays the same
// from one rendering to the next. The GPU engine's shader hashes alike.
float firstSampleOffset(std::int64_t column, std::int64_t row)
{
    std::uint32_t h = std::uint32_t(column) * 0x8da6b343u ^ std::uint32_t(row) * 0xd8163841u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return (float(h >> 8) + 0.5f) / 16777216.0f;
}

// One ray: origin + t · direction over the range; `lumen` marks a
// fly-through from inside a lumen.
struct Ray {
    Float3 origin;
    Float3 direction;
    RayRange range;
    bool lumen = false;
    // Where in its first step a look's march takes its first sample, 0 … 1.
    float firstSample = 0.5f;
};

// The per-rendering context: samplers and the values every pixel shares.
class Renderer {
public:
    Renderer(const RayScene& scene, std::int64_t width, std::int64_t height)
        : scene_(scene), width_(width), height_(height), mode_(scene.mode)
    {
        if (scene.anatomy && scene.anatomy->grid.isComplete()) {
            anatomy_.emplace(*scene.anatomy);
            if (mode_ < 2) anatomyMaxima_ = RayGridMaxima::of(scene.anatomy->grid);
            if (mode_ >= 2 && mode_ != 32 && mode_ != 34) classifier_.emplace(scene, *scene.anatomy);
        }
        if (scene.emission && scene.emission->grid.isComplete() && scene.fusion > 0) {
            emission_.emplace(*scene.emission);
            emissionMaxima_ = RayGridMaxima::of(scene.emission->grid);
        }
        background_ = scene.inverseBackground ? scene.paletteColor(0) : Float3{};
        rightUnit_ = scene.right / std::max(length(scene.right), 1e-6f);
        downUnit_ = scene.down / std::max(length(scene.down), 1e-6f);
        parallelLights_ = lights(scene.direction);
        if (scene.colorCurve) {
            renderTable_ = &scene.colorCurve->renderTable();
            if (scene.colorCurve->basis()) basisTable_ = &scene.colorCurve->basis()->table();
            nativeWindow_ = scene.colorCurve->nativeWindow().has_value();
        }
        hasCurve_ = scene.curve && scene.curve->size() >= vrtCurveAnchorsHU.size();
        if (scene.quickPreview && renderTable_ && !basisTable_) {
            quickDensities_.reserve(renderTable_->size());
            for (const Float4& c : *renderTable_)
                quickDensities_.push_back({0, 0, 0, -std::log(std::max(1 - c.w, 0.002f)) / 1.5f});
        }
        specularPower_ = mode_ == 8 ? 80 : mode_ == 4 ? 48 : 24;
        lowerEdge_ = scene.window.y - scene.window.x / 2;
        // Skipping blocks of empty material needs a look that is empty below
        // a value. A colour curve that replaces the materials draws nothing
        // where it is transparent; one over the native window keeps them
        // there, so both must be empty. Curves over a basis and eight-value
        // curves are left unskipped.
        if (anatomy_ && classifier_ && emptyBelowKind() != EmptyBelow::never && !basisTable_ && !hasCurve_ &&
            scene.skipEmptySpace) {
            emptyBound_ = largestEmptyValue();
            if (renderTable_) {
                const float clear = transparentUpTo(*renderTable_);
                emptyBound_ = !nativeWindow_                                     ? clear
                              : std::isnan(clear) || std::isnan(emptyBound_) ? std::numeric_limits<float>::quiet_NaN()
                                                                                 : std::min(emptyBound_, clear);
            }
            const auto maxima = RayGridMaxima::of(scene.anatomy->grid, RayEmptySpace::blockShift);
            emptySpace_ = RayEmptySpace::of(maxima, emptyBound_);
            // Blocks of 16 cells first: a ray crosses the air around the body
            // and the large empty regions inside it in fewer hops.
            if (!anatomy_->isUneven()) {
                coarseSpace_ = RayEmptySpace::of(RayGridMaxima::of(scene.anatomy->grid, coarseShift), emptyBound_);
                batched_ = true;
            }
            // A previewed cut paints what it would remove from highlightFloor
            // up, whatever the look: along the part of a ray that may cross
            // it, only values below both bounds are empty.
            const bool previewing = scene.previewCut && !scene.masks.empty();
            grouped_ = batched_ && !previewing;
            if (previewing) {
                previewBound_ = std::min(emptyBound_, highlightFloor);
                previewSpace_ = RayEmptySpace::of(maxima, previewBound_);
                previewPixels_ = coveredPixels(scene.masks.back());
            }
        }
    }

    void renderRow(std::int64_t j, std::uint8_t* row) const
    {
        Hints hints;
        const auto put = [row](std::int64_t i, Float3 c) {
            std::uint8_t* out = row + 4 * i;
            out[0] = byte(c.z);
            out[1] = byte(c.y);
            out[2] = byte(c.x);
        };
        for (std::int64_t i = 0; i < width_; ++i) {
            if (grouped_ && i + 3 < width_) {
                Float3 layers[4];
                pixelGroup(i, j, hints, layers);
                for (int k = 0; k < 4; ++k) put(i + k, layers[k]);
                i += 3;
                continue;
            }
            put(i, pixel(i, j, hints));
        }
    }

private:
    // round(clamp(c, 0, 1) · 255), halves away from zero; NaN gives 0.
    static std::uint8_t byte(float c) { return std::uint8_t(std::round(clampOrLow(c, 0, 1) * 255)); }

    // Where the previous ray of the row found its maxima (RayMath::maximum).
    struct Hints {
        float anatomy = std::numeric_limits<float>::quiet_NaN();
        float emission = std::numeric_limits<float>::quiet_NaN();
    };

    Float3 pixel(std::int64_t i, std::int64_t j, Hints& hints) const
    {
        Ray ray = makeRay(i, j);
        Float3 layer = background_;
        if (ray.range.isEmpty()) return layer;
        if (anatomy_) {
            if (mode_ < 2)
                projection(ray, layer, hints.anatomy);
            else if (mode_ == 32)
                radiograph(ray, layer);
            else if (mode_ == 34)
                minimumIntensity(ray, layer);
            else
                shaded(ray, layer);
        }
        if (emission_) blendEmission(ray, layer, hints.emission);
        return layer;
    }

    // Pixels i … i + 3 of a shaded look, as pixel() gives them. Where all
    // four rays cross the volume, their hops through the empty space before
    // their first block that is not are taken in turn, so that each waits on
    // its field while the others work; each ray's hops are those it takes alone.
    void pixelGroup(std::int64_t i, std::int64_t j, Hints& hints, Float3 (&layers)[4]) const
    {
        const Ray rays[4] = {makeRay(i, j), makeRay(i + 1, j), makeRay(i + 2, j), makeRay(i + 3, j)};
        bool crossing = true;
        for (int k = 0; k < 4; ++k) {
            layers[k] = background_;
            crossing = crossing && !rays[k].range.isEmpty();
        }
        if (crossing) {
            const Walk walks[4] = {walk(rays[0]), walk(rays[1]), walk(rays[2]), walk(rays[3])};
            std::int64_t from[4] = {0, 0, 0, 0};
            for (bool h0 = true, h1 = true, h2 = true, h3 = true; h0 || h1 || h2 || h3;) {
                if (h0) h0 = hop(walks[0], from[0]);
                if (h1) h1 = hop(walks[1], from[1]);
                if (h2) h2 = hop(walks[2], from[2]);
                if (h3) h3 = hop(walks[3], from[3]);
            }
            for (int k = 0; k < 4; ++k) shaded(rays[k], walks[k], from[k], layers[k]);
        } else {
            for (int k = 0; k < 4; ++k)
                if (!rays[k].range.isEmpty()) shaded(rays[k], layers[k]);
        }
        if (emission_)
            for (int k = 0; k < 4; ++k)
                if (!rays[k].range.isEmpty()) blendEmission(rays[k], layers[k], hints.emission);
    }

    Ray makeRay(std::int64_t i, std::int64_t j) const
    {
        const RayScene& s = scene_;
        const float u = (float(i) + 0.5f) / float(width_) - 0.5f;
        const float v = (float(j) + 0.5f) / float(height_) - 0.5f;
        const Float3 offset = s.right * u + s.down * v;
        Ray ray;
        bool flying = false;
        if (s.lumen.w > 0 && anatomy_) {
            const Float3 point{s.lumen.x, s.lumen.y, s.lumen.z};
            const Float3 t = anatomy_->transform().point(point);
            if (insideUnitBox(t) && (*anatomy_)(t) < -475) {
                const float k = s.lumen.w / std::max({length(s.right), length(s.down), 0.001f});
                ray = {point, normalise(s.direction + offset * k), {0, infinity}, true};
                flying = true;
            }
        }
        if (!flying) {
            if (s.eyeDistance > 0)
                ray = {s.center - s.direction * s.eyeDistance,
                       normalise(offset + s.direction * s.eyeDistance),
                       {0, infinity}};
            else
                ray = {s.center + offset, s.direction, {-infinity, infinity}};
        }
        ray.firstSample = firstSampleOffset(i, j);
        if (s.clipping) RayMath::intersect(ray.origin, ray.direction, s.clipping->low, s.clipping->high, ray.range);
        if (mode_ >= 2 && anatomy_) {
            const RayTransform& t = anatomy_->transform();
            RayMath::intersect(t.point(ray.origin), t.direction(ray.direction), {0, 0, 0}, {1, 1, 1}, ray.range);
        }
        return ray;
    }

    Lights lights(Float3 direction) const
    {
        Lights l;
        l.view = -direction;
        l.key = normalise(l.view - downUnit_ * 0.55f - rightUnit_ * 0.35f);
        l.fill = normalise(l.view * 2 - l.key);
        l.half = normalise(l.view + l.key);
        l.shadowPlus = normalise(l.key + rightUnit_ * 0.2f);
        l.shadowMinus = normalise(l.key - rightUnit_ * 0.2f);
        return l;
    }

    float windowed(float value) const
    {
        return clampOrLow((value - scene_.window.y) / std::max(scene_.window.x, 1e-5f) + 0.5f, 0, 1);
    }

    // The value of modes 0 and 1 along a ray: the maximum, or the minimum or
    // mean when the pane's slab mode asks for it, so that a minimum-intensity
    // pane exports as what it shows.
    float intensityProjection(const RayMath::VolumeSampler& volume, const RayGridMaxima* maxima, const Ray& ray,
                              float step, float& hint) const
    {
        if (scene_.slabMode == 1 || scene_.slabMode == 2)
            return RayMath::minimumOrAverage(volume, ray.origin, ray.direction, ray.range.near, ray.range.far, step,
                                             scene_.slabMode == 2);
        return RayMath::maximum(volume, ray.origin, ray.direction, ray.range.near, ray.range.far, step, maxima, &hint);
    }

    // Modes 0 and 1: the projection along the ray in the anatomical window.
    void projection(const Ray& ray, Float3& layer, float& hint) const
    {
        const float m = intensityProjection(*anatomy_, anatomyMaxima_.get(), ray, scene_.step, hint);
        if (!std::isfinite(m)) return;
        float v = windowed(m);
        if (scene_.inverted) v = 1 - v;
        if (scene_.adcColor)
            layer = clampColor({1.5f - std::fabs(4 * v - 3), 1.5f - std::fabs(4 * v - 2), 1.5f - std::fabs(4 * v - 1)});
        else
            layer = {v, v, v};
    }

    // The sampling of the looks: ray in texture space and the step.
    struct March {
        Float3 textureOrigin;
        Float3 textureDirection;
        float near = 0;
        float far = 0;
        std::int64_t count = 0;
        float dt = 0;
    };

    March march(const Ray& ray) const
    {
        const RayTransform& t = anatomy_->transform();
        March m{t.point(ray.origin), t.direction(ray.direction), ray.range.near, ray.range.far};
        const float s = scene_.step;
        float base;
        if (mode_ == 7)
            base = std::clamp(0.7f * s, 0.25f, 0.75f);
        else if (mode_ == 15)
            base = 0.32f;
        else
            base = std::max(s, 0.45f);
        float step = base;
        float limit = 4096;
        if (scene_.highPrecision) {
            step = std::min(std::max(s, 0.05f), base);
            limit = 8192;
        }
        step *= std::max(scene_.stepScale, 1.0f);
        m.count = RayMath::sampleCount(m.far - m.near, step, limit);
        m.dt = (m.far - m.near) / float(m.count);
        // Samples at near + (i + ½)·dt, with near moved by the pixel's own
        // part of a step: rays that enter on one plane no longer cross the
        // same slices in step, which drew rings on smooth surfaces.
        const float shift = (ray.firstSample - 0.5f) * m.dt;
        m.near += shift;
        m.far += shift;
        return m;
    }

    enum class Cut { none, removed, highlighted };

    // Whether the masks remove a sample; the previewed (last) mask only
    // highlights in the shaded looks.
    Cut cut(Float3 world, bool highlightPreview) const
    {
        const auto& masks = scene_.masks;
        for (std::size_t k = 0; k < masks.size(); ++k) {
            if (!masks[k].cuts(world)) continue;
            if (highlightPreview && scene_.previewCut && k + 1 == masks.size()) return Cut::highlighted;
            return Cut::removed;
        }
        return Cut::none;
    }

    bool removedByAnyMask(Float3 world) const
    {
        for (const RayMask& mask : scene_.masks)
            if (mask.cuts(world)) return true;
        return false;
    }

    bool outsideClipping(Float3 p) const
    {
        if (!scene_.clipping) return false;
        const RayClip& c = *scene_.clipping;
        return p.x < c.low.x || p.x > c.high.x || p.y < c.low.y || p.y > c.high.y || p.z < c.low.z || p.z > c.high.z;
    }

    // Mode 32: an attenuation-weighted sum of the samples.
    void radiograph(const Ray& ray, Float3& layer) const
    {
        const March m = march(ray);
        const float opacity = scene_.opacity;
        Float3 sum;
        bool sampled = false;
        for (std::int64_t i = 0; i < m.count; ++i) {
            const float t = m.near + (float(i) + 0.5f) * m.dt;
            const float f = (float(i) + 0.5f) / float(m.count);
            const Float3 world = ray.origin + ray.direction * t;
            if (!scene_.masks.empty() && cut(world, false) != Cut::none) continue;
            const float h = (*anatomy_)(m.textureOrigin + m.textureDirection * t);
            const float v = windowed(h);
            const float d = 1 - 0.76f * scene_.depth * f;
            sampled = true;
            if (!renderTable_) {
                const float a = hasCurve_ ? scene_.curveOpacity(h) : 1;
                sum += Float3{1, 1, 1} * (a * v * m.dt * opacity * d);
                continue;
            }
            Float4 c = HUColorCurve::sample(*renderTable_, h);
            if (basisTable_) {
                const Float4 b = HUColorCurve::sample(*basisTable_, h);
                const Float3 tinted = rgb(HUColorCurve::tint({1, 1, 1, 0}, c, b));
                float weight = v;
                if (c.w != b.w) weight = clampOrLow(b.w > 0 ? v * c.w / b.w : v + c.w, 0, 1);
                sum += tinted * (weight * m.dt * opacity * d);
            } else {
                if (nativeWindow_) c = {1 + (c.x - 1) * c.w, 1 + (c.y - 1) * c.w, 1 + (c.z - 1) * c.w, 1};
                sum += rgb(c) * (c.w * v * m.dt * opacity * d);
            }
        }
        if (!sampled) {
            layer = {0, 0, 0};
            return;
        }
        layer = {1 - std::exp(-0.02f * sum.x), 1 - std::exp(-0.02f * sum.y), 1 - std::exp(-0.02f * sum.z)};
    }

    // Mode 34: the minimum between the first and the last tissue sample.
    void minimumIntensity(const Ray& ray, Float3& layer) const
    {
        const March m = march(ray);
        const Float4 w = scene_.window;
        const float threshold = scene_.reference.z > 0 ? w.y - 0.42f * w.x : -425;
        bool entered = false;
        float least = infinity, leastFraction = 0;      // A
        float pending = infinity, pendingFraction = 0;  // B: low values since the last tissue sample
        for (std::int64_t i = 0; i < m.count; ++i) {
            const float t = m.near + (float(i) + 0.5f) * m.dt;
            const float f = (float(i) + 0.5f) / float(m.count);
            if (!scene_.masks.empty() && cut(ray.origin + ray.direction * t, false) != Cut::none) continue;
            const float h = (*anatomy_)(m.textureOrigin + m.textureDirection * t);
            if (h <= threshold) {
                if (entered && h < pending) {
                    pending = h;
                    pendingFraction = f;
                }
                continue;
            }
            if (!(h > threshold)) continue;  // NaN
            if (h < std::min(least, pending)) {
                least = h;
                leastFraction = f;
            } else if (pending < least) {
                least = pending;
                leastFraction = pendingFraction;
            }
            pending = infinity;
            entered = true;
        }
        if (!std::isfinite(least)) return;

        const float opacity = scene_.opacity;
        const float d = 1 - 0.76f * scene_.depth * leastFraction;
        const float g = 1 - windowed(least);
        const Float3 grey = Float3{1, 1, 1} * clampOrLow(g * opacity * d, 0, 1);
        if (!renderTable_) {
            layer = grey;
            return;
        }
        const Float4 c = HUColorCurve::sample(*renderTable_, least);
        if (!nativeWindow_) {
            layer = rgb(c) * clampOrLow(c.w * opacity * d, 0, 1);
        } else if (basisTable_) {
            const Float4 b = HUColorCurve::sample(*basisTable_, least);
            const float a = c.w == b.w ? g : clampOrLow(b.w > 0 ? g * c.w / b.w : g + c.w, 0, 1);
            layer = rgb(HUColorCurve::tint({1, 1, 1, 0}, c, b)) * clampOrLow(opacity * a * d, 0, 1);
        } else {
            layer = c.w > g ? rgb(c) * clampOrLow(c.w * opacity * d, 0, 1) : grey;
        }
    }

    // How a look is empty: for every value whose window position v (or raw
    // value) is at most a bound, its material has neither density nor glow.
    enum class EmptyBelow { never, windowZero, windowBelowZero, metal, myocardium, cinematic, mra, mrcp, cortex };

    EmptyBelow emptyBelowKind() const
    {
        switch (mode_) {
        case 2:
        case 3:
        case 5:
        case 9:
        case 10:
        case 33: return EmptyBelow::windowZero;
        case 8:
        case 11:
        case 12: return EmptyBelow::windowBelowZero;
        case 4: return EmptyBelow::metal;
        case 6: return EmptyBelow::myocardium;
        case 7: return EmptyBelow::cinematic;
        case 28: return EmptyBelow::mra;
        case 29: return EmptyBelow::mrcp;
        case 30: return EmptyBelow::cortex;
        default: return EmptyBelow::never;
        }
    }

    // Whether every value up to `largest` classifies as empty. The window
    // position is monotonic in the value, so testing the largest suffices.
    bool emptyUpTo(float largest) const
    {
        const float v = (largest - scene_.window.y) / std::max(scene_.window.x, 1e-5f) + 0.5f;
        switch (emptyBelowKind()) {
        case EmptyBelow::windowZero: return v <= 0;
        case EmptyBelow::windowBelowZero: return v < 0;
        case EmptyBelow::metal: return v <= 0 && largest <= 200;
        case EmptyBelow::myocardium: return 700 * v <= 30;
        case EmptyBelow::cinematic: return largest <= lowerEdge_;
        case EmptyBelow::mra: return v <= 0.58f;
        case EmptyBelow::mrcp: return v <= 0.52f;
        case EmptyBelow::cortex: return v <= 0.21f;
        case EmptyBelow::never: return false;
        }
        return false;
    }

    // The largest value up to which a colour table is fully transparent
    // (NaN when its first entry is not): the entries up to it are, so is
    // every interpolation between them, and x + 1024 rounds no value up past
    // an entry.
    static float transparentUpTo(const HUColorCurve::Table& table)
    {
        std::size_t clear = 0;
        while (clear < table.size() && table[clear].w == 0) ++clear;
        if (clear == 0) return std::numeric_limits<float>::quiet_NaN();
        if (clear == table.size()) return infinity;
        return float(clear) - 1 - 1024;
    }

    // The largest value that emptyUpTo counts as empty (NaN when none is):
    // emptyUpTo is monotonic in its value, so that value ≤ it is the same test.
    float largestEmptyValue() const
    {
        // Floats in the order of their values as unsigned integers.
        const auto key = [](float f) {
            const auto u = std::bit_cast<std::uint32_t>(f);
            return u & 0x80000000u ? ~u : u | 0x80000000u;
        };
        const auto value = [](std::uint32_t k) {
            return std::bit_cast<float>(k & 0x80000000u ? k & 0x7FFFFFFFu : ~k);
        };
        std::uint32_t low = key(-infinity), high = key(infinity);
        if (!emptyUpTo(value(low))) return std::numeric_limits<float>::quiet_NaN();
        if (emptyUpTo(value(high))) return infinity;
        while (high - low > 1) {  // emptyUpTo(low) holds, emptyUpTo(high) does not
            const std::uint32_t middle = low + (high - low) / 2;
            (emptyUpTo(value(middle)) ? low : high) = middle;
        }
        return value(low);
    }

    // The HU colour curve or the eight-value curve over a material; returns
    // the skip threshold of the sample.
    float applyCurves(TissueMaterial& m, float h) const
    {
        if (mode_ == 31 && m.density <= 0) return 0.001f;
        if (renderTable_) {
            const Float4 c = HUColorCurve::sample(*renderTable_, h);
            if (basisTable_) {
                const Float4 b = HUColorCurve::sample(*basisTable_, h);
                if (c == b) return 0.001f;
                const bool glows = m.glow > 0 || mode_ == 8 || mode_ == 9;
                const float q = glows ? m.glow : 1 - std::exp(-1.5f * m.density);
                const Float3 tinted = rgb(HUColorCurve::tint({m.color.x, m.color.y, m.color.z, 0}, c, b));
                if (c.w != b.w) {
                    const float alpha = clampOrLow(b.w > 0 ? c.w / b.w * q : c.w + q, 0, 1);
                    if (glows)
                        m.glow = alpha;
                    else
                        m.density = -std::log(std::max(1 - alpha, 1e-6f)) / 1.5f;
                }
                m.color = tinted;
                return 0;
            }
            const float curveDensity =
                quickDensities_.empty() ? -std::log(std::max(1 - c.w, 0.002f)) / 1.5f
                                        : HUColorCurve::sample(quickDensities_, h).w;
            if (!nativeWindow_ || (c.w > 0 && curveDensity > m.density && c.w > m.glow)) {
                m.color = rgb(c);
                m.density = curveDensity;
                m.glow = 0;
                return 0;
            }
            return 0.001f;
        }
        if (hasCurve_ && mode_ != 31) {
            m.density = -std::log(std::max(1 - scene_.curveOpacity(h), 0.002f)) / 1.5f;
            m.glow = 0;
        }
        return 0.001f;
    }

    // How much tissue surrounds a world point, 0 … 1 (ambient occlusion).
    float ambientOccupancy(Float3 p) const
    {
        const Float3 t = anatomy_->transform().point(p);
        if (!insideUnitBox(t) || outsideClipping(p) || removedByAnyMask(p)) return 0;
        const float h = (*anatomy_)(t);
        return (0.22f + 0.78f * smooth((h - 25) / 225)) * smooth((h - lowerEdge_) / 35);
    }

    // The transmittance towards the light from a world point along u
    // (cinematic look), by the cinematic material's extinction.
    float shadow(Float3 p, Float3 u) const
    {
        const Float4 w = scene_.window;
        const float scale = 1900 / std::max(w.x / 2 + w.y + 100, 1.0f);
        float depth = 0;
        float offset = 0.65f;
        for (int j = 0; j < 20; ++j) {
            const float a = 0.8f + 0.18f * float(j);
            const Float3 q = p + u * (offset + a / 2);
            offset += a;
            const Float3 t = anatomy_->transform().point(q);
            if (!insideUnitBox(t) || outsideClipping(q)) break;
            if (removedByAnyMask(q)) continue;
            const float h = (*anatomy_)(t);
            if (h <= lowerEdge_) continue;
            const float f = (h + 100) * scale - 100;
            const float g0 = 0.15f + 0.2f * smooth((f - 25) / 115);
            const float g1 = 0.08f + 0.1f * smooth((f + 250) / 260);
            const float softAlpha = g1 + (g0 - g1) * smooth((f - 8) / 27);
            const float soft = -0.5f * std::log(1 - softAlpha);
            const float denseAlpha = 0.86f + 0.125f * smooth((f - 200) / 800);
            const float dense = -std::log(1 - denseAlpha);
            depth += (soft + (dense - soft) * smooth((f - 350) / 300)) * smooth((h - lowerEdge_) / 18) * a;
            if (depth > 5) break;
        }
        return std::exp(-depth);
    }

    // x^n of the looks' whole specular powers by squaring: a few products
    // where powf costs as much as the rest of the lighting.
    static float wholePower(float x, int n)
    {
        float result = 1;
        for (;;) {
            if (n & 1) result *= x;
            n >>= 1;
            if (!n) return result;
            x *= x;
        }
    }

    static constexpr int coarseShift = 4;

    // The highlight of a previewed cut has no density up to this value.
    static constexpr float highlightFloor = -990;

    // The box of a mask's cutting pixels, inclusive; none when it has none.
    struct PixelBox {
        std::int64_t lowColumn = std::numeric_limits<std::int64_t>::max(), lowRow = lowColumn;
        std::int64_t highColumn = -1, highRow = -1;
        std::int64_t width = 0;
        std::vector<std::int32_t> sums;  // cutting pixels left of and above each corner, (width + 1) per row

        bool isEmpty() const { return lowColumn > highColumn; }

        // Whether a pixel of columns c0 … c1 and rows r0 … r1 (inclusive,
        // clamped to the box) cuts.
        bool anyIn(std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1) const
        {
            c0 = std::max(c0, lowColumn), c1 = std::min(c1, highColumn);
            r0 = std::max(r0, lowRow), r1 = std::min(r1, highRow);
            if (c0 > c1 || r0 > r1) return false;
            const auto at = [&](std::int64_t c, std::int64_t r) { return sums[std::size_t(r * (width + 1) + c)]; };
            return at(c1 + 1, r1 + 1) - at(c0, r1 + 1) - at(c1 + 1, r0) + at(c0, r0) > 0;
        }
    };

    static PixelBox coveredPixels(const RayMask& mask)
    {
        PixelBox box;
        if (mask.width < 1 || mask.height < 1) return box;
        const std::size_t count = std::min(mask.pixels.size(), std::size_t(mask.width) * std::size_t(mask.height));
        box.width = mask.width;
        box.sums.assign(std::size_t((mask.width + 1) * (mask.height + 1)), 0);
        for (std::int64_t row = 0; row < mask.height; ++row) {
            std::int32_t line = 0;
            for (std::int64_t column = 0; column < mask.width; ++column) {
                const auto k = std::size_t(row * mask.width + column);
                const bool cuts = k < count && mask.pixels[k] != 0;
                line += cuts;
                box.sums[std::size_t((row + 1) * (mask.width + 1) + column + 1)] =
                    box.sums[std::size_t(row * (mask.width + 1) + column + 1)] + line;
                if (!cuts) continue;
                box.lowColumn = std::min(box.lowColumn, column);
                box.highColumn = std::max(box.highColumn, column);
                box.lowRow = std::min(box.lowRow, row);
                box.highRow = std::max(box.highRow, row);
            }
        }
        return box;
    }

    // The samples [first, last) of the march that the previewed cut may
    // highlight: those whose depth lies within the cut's and whose picture
    // point lies in front of the projection and within the box of its cut
    // pixels. Each is an interval of t, since depth, projection and picture
    // point times projection are linear along the ray; margins of a pixel,
    // of a thousandth of the depth range and of two samples cover rounding.
    std::pair<std::int64_t, std::int64_t> previewSamples(const Ray& ray, const March& m) const
    {
        if (!previewSpace_ || previewPixels_.isEmpty()) return {0, 0};
        const RayMask& mask = scene_.masks.back();
        double low = m.near, high = m.far;
        // Keeps the t where a + b·t ≥ 0; unknown coefficients keep every t.
        const auto keep = [&](double a, double b) {
            if (!std::isfinite(a) || !std::isfinite(b)) return;
            if (b == 0) {
                if (a < 0) high = -std::numeric_limits<double>::infinity();
            } else if (b > 0) {
                low = std::max(low, -a / b);
            } else {
                high = std::min(high, -a / b);
            }
        };
        const auto along = [&](Float4 axis) {
            const Float3 a{axis.x, axis.y, axis.z};
            return std::pair{double(dot(a, ray.origin)) + double(axis.w), double(dot(a, ray.direction))};
        };
        const auto [d0, d1] = along(mask.depthAxis);
        const double slack = 1e-3 * (std::fabs(double(mask.low)) + std::fabs(double(mask.high)) + 1);
        keep(d0 - (double(mask.low) - slack), d1);
        keep(double(mask.high) + slack - d0, -d1);
        const auto [q0, q1] = along(mask.projectionAxis);
        keep(q0 - 1e-6, q1);
        // With q > 0, column ≥ c is u ≥ c · q, a linear condition again.
        const auto [u0, u1] = along(mask.u);
        const auto [v0, v1] = along(mask.v);
        const double columnLow = double(previewPixels_.lowColumn) - 1, columnHigh = double(previewPixels_.highColumn) + 2;
        const double rowLow = double(previewPixels_.lowRow) - 1, rowHigh = double(previewPixels_.highRow) + 2;
        keep(u0 - columnLow * q0, u1 - columnLow * q1);
        keep(columnHigh * q0 - u0, columnHigh * q1 - u1);
        keep(v0 - rowLow * q0, v1 - rowLow * q1);
        keep(rowHigh * q0 - v0, rowHigh * q1 - v1);
        if (!(low <= high)) return {0, 0};
        const double dt = double(m.dt);
        const double first = std::floor((low - double(m.near)) / dt - 0.5) - 2;
        const double last = std::ceil((high - double(m.near)) / dt - 0.5) + 3;
        const auto clampIndex = [&](double i) { return std::int64_t(std::clamp(i, 0.0, double(m.count))); };
        const std::pair span{clampIndex(first), clampIndex(last)};
        if (span.first >= span.second) return {0, 0};
        // The picture points of those samples run monotonically between
        // those of the first and the last (q stays positive between them):
        // when no pixel of that range, a pixel wider, cuts, neither do they.
        const double tA = double(m.near) + (double(span.first) + 0.5) * dt;
        const double tB = double(m.near) + (double(span.second) - 0.5) * dt;
        const double qA = q0 + q1 * tA, qB = q0 + q1 * tB;
        if (!(qA > 1e-9 && qB > 1e-9)) return span;
        const double cA = (u0 + u1 * tA) / qA, cB = (u0 + u1 * tB) / qB;
        const double rA = (v0 + v1 * tA) / qA, rB = (v0 + v1 * tB) / qB;
        if (!std::isfinite(cA + cB + rA + rB)) return span;
        const auto pixel = [](double x) { return std::int64_t(std::clamp(std::floor(x), -1e9, 1e9)); };
        if (!previewPixels_.anyIn(pixel(std::min(cA, cB)) - 1, pixel(std::max(cA, cB)) + 1,
                                  pixel(std::min(rA, rB)) - 1, pixel(std::max(rA, rB)) + 1))
            return {0, 0};
        return span;
    }

    // A ray's march with the block exits of its hops.
    struct Walk {
        March m;
        RayMath::BlockExits exits;
        RayMath::BlockExits coarseExits;
    };

    Walk walk(const Ray& ray) const
    {
        const March m = march(ray);
        const RayMath::GridSampler& grid = anatomy_->grid();
        const Float3 step = grid.extent() * m.textureDirection * m.dt;
        return {m, RayMath::BlockExits(grid, step, emptySpace_ ? emptySpace_->shift() : RayGridMaxima::blockShift),
                RayMath::BlockExits(grid, step, coarseShift)};
    }

    // The sample after the empty blocks around sample i, at cell position
    // `position` in `cell`, or i when its block in `space` is not empty. A
    // coarse hop, where `coarse` allows one, only where it passes at least
    // its block's neighbours: a lone empty coarse block is crossed as well by
    // the fine blocks.
    [[gnu::always_inline]] std::int64_t pastEmpty(const RayEmptySpace& space, bool coarse, const Walk& w,
                                                  std::int64_t i, Float3 position,
                                                  const RayMath::GridSampler::Cell& cell) const
    {
        if (coarse && coarseSpace_) {
            const int reach = (*coarseSpace_)(cell.x, cell.y, cell.z);
            if (reach >= 2) return i + 1 + w.coarseExits(position, cell, reach);
        }
        if (const int reach = space(cell.x, cell.y, cell.z))
            return i + 1 + (anatomy_->isUneven() ? 0 : w.exits(position, cell, reach));
        return i;
    }

    // One hop of a march through the empty space it starts in (no previewed
    // cut): false, and i unchanged, once sample i lies in a block that is
    // not empty or past the last. Inlined, as pastEmpty, so that the hops of
    // several rays interleave.
    [[gnu::always_inline]] bool hop(const Walk& w, std::int64_t& i) const
    {
        if (i >= w.m.count) return false;
        const RayMath::GridSampler& grid = anatomy_->grid();
        const float t = w.m.near + (float(i) + 0.5f) * w.m.dt;
        const Float3 position = grid.position(anatomy_->remap(w.m.textureOrigin + w.m.textureDirection * t));
        const std::int64_t next = pastEmpty(*emptySpace_, true, w, i, position, grid.cell(position));
        if (next == i) return false;
        i = next;
        return true;
    }

    // Modes 2 … 31 and 33: front-to-back compositing of lit materials, from
    // sample `from` on (the samples before it empty).
    void shaded(const Ray& ray, Float3& layer) const { shaded(ray, walk(ray), 0, layer); }
    void shaded(const Ray& ray, const Walk& w, std::int64_t from, Float3& layer) const
    {
        const March& m = w.m;
        // Parallel rays share the scene's direction, and so their lights.
        const Lights l = ray.direction == scene_.direction ? parallelLights_ : lights(ray.direction);
        const RayScene& s = scene_;
        const bool masked = !s.masks.empty();
        const float span = m.far - m.near;
        Float3 sum;
        float transmittance = 1;
        float previousGlow = 0;
        const RayMath::GridSampler& grid = anatomy_->grid();
        const auto [previewFirst, previewLast] = previewSamples(ray, m);
        // Samples up to this one lie in a block known to hold more than
        // empty values: no field need be asked for them.
        std::int64_t knownUntil = -1;
        // Composites sample i, of value h, which is not empty for the look.
        const auto composite = [&](std::int64_t i, float h) {
            const float t = m.near + (float(i) + 0.5f) * m.dt;
            const Float3 texture = m.textureOrigin + m.textureDirection * t;
            const Float3 world = ray.origin + ray.direction * t;
            Cut cutState = Cut::none;
            if (masked) {
                cutState = cut(world, true);
                if (cutState == Cut::removed) {
                    previousGlow = 0;
                    return;
                }
            }
            const bool highlighted = cutState == Cut::highlighted;
            const float f = clampOrLow((t - m.near) / span, 0, 1);

            TissueMaterial material = (*classifier_)(texture, world, h, ray.lumen, false);
            if (mode_ == 33) material.color = RayMath::lerp({1.0f, 0.49f, 0.18f}, {0.16f, 0.47f, 0.94f}, f);
            const float skip = applyCurves(material, h);
            float density = material.density * s.opacity;
            const float glow = clampOrLow(material.glow * s.opacity, 0, 1);
            const float rise = clampOrLow((glow - previousGlow) / std::max(1 - previousGlow, 1e-5f), 0, 1);
            previousGlow = glow;
            Float3 color = material.color;
            if (highlighted) {
                color = {1.0f, 0.17f, 0.035f};
                density = std::max(density, 0.16f * smooth((h - highlightFloor) / 210));
            }
            if (density <= skip && rise == 0) return;

            // Lighting.
            const Float3 g = scene_.quickPreview ? RayMath::blendGradient(*anatomy_, texture)
                                                 : RayMath::stencilGradient(*anatomy_, texture);
            const bool usable = dot(g, g) > 0.001f;
            Float3 normal;
            float diffuse = 0.75f, fill = 0.5f, specular = 0;
            if (usable) {
                normal = g / std::max(length(g), 1e-6f);
                if (dot(normal, l.view) < 0) normal = -normal;
                diffuse = clampOrLow(dot(normal, l.key), 0, 1);
                fill = clampOrLow(dot(normal, l.fill), 0, 1);
                specular = material.specular * wholePower(clampOrLow(dot(normal, l.half), 0, 1), specularPower_);
            }
            const Float3 base = color;
            color = clampColor(color * (0.25f + 0.6f * diffuse + 0.15f * fill) + Float3{specular, specular, specular});
            if (!highlighted) {
                const float k = material.occlusion;
                if (k > 0) {
                    const float a1 = ambientOccupancy(world + normal * 1.8f);
                    const float a2 = ambientOccupancy(world + l.key * 3.5f);
                    color = color * (1 - 0.45f * k * (0.6f * a1 + 0.4f * a2));
                }
                if (mode_ == 6 && usable) {
                    const float q =
                        0.55f * ambientOccupancy(world + normal * 2) + 0.45f * ambientOccupancy(world + l.key * 5);
                    color = color * Float3{1 - 0.24f * q, 1 - 0.4f * q, 1 - 0.47f * q};
                } else if (mode_ == 7) {
                    const float sh = (shadow(world, l.shadowPlus) + shadow(world, l.shadowMinus)) / 2;
                    const float rim = usable ? 0.12f * std::pow(1 - clampOrLow(dot(normal, l.view), 0, 1), 3.0f) : 0;
                    const Float3 lit = (Float3{specular, specular, specular} + base * (0.68f * diffuse)) *
                                       Float3{sh, 0.93f * sh, 0.84f * sh};
                    const float ambient = 0.18f * fill + rim;
                    color = clampColor(lit + base * (Float3{0.23f, 0.18f, 0.15f} + Float3{ambient, ambient, ambient}));
                } else if (mode_ == 5) {
                    color = color * s.boneOpacity;
                }
            }
            color = color * (1 - 0.76f * s.depth * f);
            const float alpha = std::max(1 - std::exp(-density * m.dt), rise);
            sum += color * (transmittance * alpha);
            transmittance *= 1 - alpha;
        };
        for (std::int64_t i = from; i < m.count && transmittance > 0.01f;) {
            const float t = m.near + (float(i) + 0.5f) * m.dt;
            const Float3 texture = m.textureOrigin + m.textureDirection * t;
            const Float3 position = grid.position(anatomy_->remap(texture));
            const RayMath::GridSampler::Cell cell = grid.cell(position);
            const bool previewed = i >= previewFirst && i < previewLast;
            // Empty up to its largest value: the block, and the cube of blocks
            // as empty around it, draws nothing (and leaves no glow to rise
            // from). A block that is not empty for the look is not for a
            // previewed cut either, whose bound lies lower.
            if (i > knownUntil && emptySpace_) {
                const std::int64_t next =
                    pastEmpty(previewed ? *previewSpace_ : *emptySpace_, !previewed, w, i, position, cell);
                if (next != i) {
                    previousGlow = 0;
                    // The look's blocks are empty only up to where a previewed cut may begin.
                    i = i < previewFirst ? std::min(next, previewFirst) : next;
                    continue;
                }
                if (!anatomy_->isUneven()) knownUntil = i + w.exits(position, cell, 1);
            }
            // Away from a previewed cut, the next eight samples at once: their
            // loads overlap, and so does the work of the ray's next steps.
            if (batched_ && (i + 8 <= previewFirst || i >= previewLast)) {
                float values[8];
                const unsigned drawn = RayMath::eightSamples(grid, m.textureOrigin, m.textureDirection, m.near,
                                                             m.dt, m.count, i, emptyBound_, values);
                for (unsigned rest = drawn; rest && transmittance > 0.01f; rest &= rest - 1) {
                    const int k = std::countr_zero(rest);
                    if (k > 0 && !(drawn >> (k - 1) & 1)) previousGlow = 0;  // an empty sample before it
                    composite(i + k, values[k]);
                }
                if (!(drawn & 0x80)) previousGlow = 0;
                i += 8;
                continue;
            }
            ++i;
            const float h = grid.value(cell);
            // So is a sample of an empty value in a block that is not.
            if (h <= (previewed ? previewBound_ : emptyBound_)) {
                previousGlow = 0;
                continue;
            }
            composite(i - 1, h);
        }
        layer = sum;
    }

    void blendEmission(const Ray& ray, Float3& layer, float& hint) const
    {
        const RayScene& s = scene_;
        const float m = mode_ < 2 ? intensityProjection(*emission_, emissionMaxima_.get(), ray, s.emissionStep, hint)
                                  : RayMath::maximum(*emission_, ray.origin, ray.direction, ray.range.near,
                                                     ray.range.far, s.emissionStep, emissionMaxima_.get(), &hint);
        if (!std::isfinite(m)) return;
        const float cutoff = s.window.z;
        const bool projection = mode_ < 2;
        const bool visible = projection ? m >= cutoff : (m > cutoff || (!s.strictCutoff && m > 0));
        if (!visible) return;
        const float e = clampOrLow((m - cutoff) / std::max(s.window.w - cutoff, 1e-6f), 0, 1);
        const Float3 pc = s.paletteColor(e);
        const float a = std::min(s.fusion, 1.0f);
        float weight = a;
        if (!projection) {
            weight = a * smooth(e / 0.06f) *
                     std::max(smooth(std::max({pc.x, pc.y, pc.z}) / 0.35f), smooth((e - 0.06f) / 0.29f));
            if (!s.strictCutoff) {
                const float r = (s.window.w - cutoff) * 0.06f;
                const float lo = std::max(cutoff - r, 0.0f);
                weight = std::max(weight, a * 0.12f * smooth((m - lo) / (r + cutoff - lo)));
            }
        }
        layer = layer + (pc - layer) * weight;
    }

    const RayScene& scene_;
    std::int64_t width_;
    std::int64_t height_;
    std::int64_t mode_;
    std::optional<RayMath::VolumeSampler> anatomy_;
    std::optional<RayMath::VolumeSampler> emission_;
    std::optional<TissueClassifier> classifier_;
    std::shared_ptr<const RayGridMaxima> anatomyMaxima_;
    std::shared_ptr<const RayGridMaxima> emissionMaxima_;
    std::shared_ptr<const RayEmptySpace> emptySpace_;  // set when empty blocks of the look can be skipped
    float emptyBound_ = std::numeric_limits<float>::quiet_NaN();  // values up to it draw nothing
    std::shared_ptr<const RayEmptySpace> coarseSpace_;
    bool batched_ = false;  // samples in blocks that are not empty taken eight at a time (even grids)
    bool grouped_ = false;  // rays hop through their first empty space four at a time (no previewed cut)
    std::shared_ptr<const RayEmptySpace> previewSpace_;  // the field where a previewed cut may highlight
    float previewBound_ = std::numeric_limits<float>::quiet_NaN();
    PixelBox previewPixels_;
    Float3 background_;
    Float3 rightUnit_;
    Float3 downUnit_;
    Lights parallelLights_;
    const HUColorCurve::Table* renderTable_ = nullptr;
    const HUColorCurve::Table* basisTable_ = nullptr;
    bool nativeWindow_ = false;
    bool hasCurve_ = false;
    // In a quick preview: the curve's density per entry of its render table, in w.
    HUColorCurve::Table quickDensities_;
    int specularPower_ = 24;
    float lowerEdge_ = 0;
};

}  // namespace

std::vector<std::uint8_t> render(const RayScene& scene, std::int64_t width, std::int64_t height,
                                 const RayCancellation& token, std::size_t threads)
{
    if (width < 1 || width > maximumSide || height < 1 || height > maximumSide)
        throw RayRenderError(RayRenderError::Code::invalidSize);
    std::vector<std::uint8_t> image(std::size_t(width * height * 4), 255);
    const Renderer renderer(scene, width, height);

    const auto bands = std::size_t((height + bandRows - 1) / bandRows);
    if (threads == 0) threads = parallelThreadCount() > 1 ? parallelThreadCount() - 1 : 1;
    threads = std::clamp<std::size_t>(threads, 1, bands);
    parallelFor(bands,
                [&](std::size_t begin, std::size_t end) {
                    for (std::size_t band = begin; band < end; ++band) {
                        if (token.isCancelled()) return;
                        const auto first = std::int64_t(band) * bandRows;
                        const std::int64_t last = std::min(first + bandRows, height);
                        for (std::int64_t j = first; j < last; ++j)
                            renderer.renderRow(j, image.data() + std::size_t(j * width * 4));
                    }
                },
                {.grain = 1, .maxThreads = threads});
    if (token.isCancelled()) throw CancellationError();
    return image;
}

}  // namespace cardenor::VolumeRayCaster
