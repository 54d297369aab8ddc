#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "render/RayGridMaxima.h"
#include "render/RayScene.h"

// The geometry of the CPU ray caster: sampling, the depth remap of uneven
// stacks, ray/box intersection, gradients and the shape functions of the
// materials. Everything here runs per sample, millions of times per image:
// no allocation, no virtual call, clamping instead of branching per
// neighbour.
namespace cardenor::RayMath {

inline constexpr float infinity = std::numeric_limits<float>::infinity();

// x limited to lo … hi; a NaN gives lo. Written as two selections so that
// they compile to a maximum and a minimum instruction, without branches.
inline float clampOrLow(float x, float lo, float hi)
{
    const float above = x > lo ? x : lo;
    return above < hi ? above : hi;
}

// The smoothstep 3c² − 2c³ of c = x limited to 0 … 1 (NaN counts as 0).
inline float smooth(float x)
{
    const float c = clampOrLow(x, 0, 1);
    return 3 * c * c - 2 * c * c * c;
}

// band(x; a0, b0, a1, b1) = S((x − a0)/(b0 − a0)) · (1 − S((x − a1)/(b1 − a1))).
inline float band(float x, float a0, float b0, float a1, float b1)
{
    return smooth((x - a0) / (b0 - a0)) * (1 - smooth((x - a1) / (b1 - a1)));
}

inline float lerp(float a, float b, float t) { return a + (b - a) * t; }
inline Float3 lerp(Float3 a, Float3 b, float t) { return a + (b - a) * t; }

// v / max(|v|, 1e−6).
inline Float3 normalise(Float3 v)
{
    const float l = std::sqrt(dot(v, v));
    return v / (l > 1e-6f ? l : 1e-6f);
}

// Trilinear sampling of a grid at texture coordinates: per axis of n
// cells f = n · coordinate − 0.5 limited to 0 … n − 1 (NaN gives 0), so
// coordinates outside 0 … 1 repeat the edge cells; blended along x, then
// y, then z. The grid must have at least one cell per axis.
class GridSampler {
public:
    // A sample's lower corner cell and its weights along x, y and z.
    struct Cell {
        std::int64_t x = 0;
        std::int64_t y = 0;
        std::int64_t z = 0;
        Float3 weight;
    };

    explicit GridSampler(const RayGrid& grid)
        : data_(grid.data()),
          size_(grid.size),
          extent_(toFloat3(grid.size)),
          last_(toFloat3(grid.size) - Float3{1, 1, 1}),
          row_(grid.size.x),
          slice_(grid.size.x * grid.size.y)
    {
    }

    // The unclamped cell position n · p − 0.5 of a texture coordinate.
    Float3 position(Float3 p) const { return extent_ * p - Float3{0.5f, 0.5f, 0.5f}; }

    // The cell of a cell position, limited to the grid (NaN gives 0).
    [[gnu::always_inline]] Cell cell(Float3 f) const
    {
        const float fx = clampOrLow(f.x, 0, last_.x);
        const float fy = clampOrLow(f.y, 0, last_.y);
        const float fz = clampOrLow(f.z, 0, last_.z);
        // Non-negative, so truncation is the floor.
        const auto x0 = std::int64_t(fx), y0 = std::int64_t(fy), z0 = std::int64_t(fz);
        return {x0, y0, z0, {fx - float(x0), fy - float(y0), fz - float(z0)}};
    }

    [[gnu::always_inline]] float value(const Cell& c) const
    {
        const std::int64_t dx = c.x + 1 < size_.x ? 1 : 0;
        const std::int64_t dy = c.y + 1 < size_.y ? row_ : 0;
        const std::int64_t dz = c.z + 1 < size_.z ? slice_ : 0;
        const float* v = data_ + (c.x + row_ * c.y + slice_ * c.z);
        const float wx = c.weight.x, wy = c.weight.y, wz = c.weight.z;
        const float e00 = v[0] + (v[dx] - v[0]) * wx;
        const float e10 = v[dy] + (v[dy + dx] - v[dy]) * wx;
        const float e01 = v[dz] + (v[dz + dx] - v[dz]) * wx;
        const float e11 = v[dz + dy] + (v[dz + dy + dx] - v[dz + dy]) * wx;
        const float f0 = e00 + (e10 - e00) * wy;
        const float f1 = e01 + (e11 - e01) * wy;
        return f0 + (f1 - f0) * wz;
    }

    // Inlined into the sampling loops: a call per sample costs as much as the sample.
    [[gnu::always_inline]] float operator()(Float3 p) const { return value(cell(position(p))); }

    Int3 size() const { return size_; }
    Float3 extent() const { return extent_; }
    Float3 last() const { return last_; }
    const float* data() const { return data_; }

private:
    const float* data_;
    Int3 size_;
    Float3 extent_;  // cells per axis, as floats
    Float3 last_;    // cells per axis − 1
    std::int64_t row_;
    std::int64_t slice_;
};

// How many samples after the one at cell position f (unclamped), whose cell
// is `cell`, surely lie in the same block of 2^shift cells per axis, when
// each sample moves `step` cells along the ray. Conservative by a margin
// well above the rounding of sample positions.
std::int64_t samplesInSameBlock(const GridSampler& grid, Float3 f, const GridSampler::Cell& cell, Float3 step,
                                int shift);
// The same for the cube of (2 · reach − 1)³ blocks centred on the cell's.
std::int64_t samplesInBlocks(const GridSampler& grid, Float3 f, const GridSampler::Cell& cell, Float3 step, int shift,
                             int reach);

// samplesInBlocks along one ray, with what depends only on the ray and the
// grid worked out once: a ray through empty space asks at every block.
class BlockExits {
public:
    BlockExits(const GridSampler& grid, Float3 step, int shift) : shift_(shift), side_(float(std::int64_t(1) << shift))
    {
        const Int3 size = grid.size();
        for (int a = 0; a < 3; ++a) {
            const auto k = std::size_t(a);
            const float s = step[a];
            moves_[k] = s != 0;
            // |s| is exact, and so is its reciprocal's error against the
            // quotient: far below the margin.
            inverse_[k] = 1 / std::fabs(s);
            ahead_[k] = s > 0;
            size_[k] = float(size[a]);
            margin_[k] = 0.01f + 4e-6f * float(size[a]);
        }
    }

    // How many samples after the one at cell position f, whose cell is
    // `cell`, surely lie in the cube of (2 · reach − 1)³ blocks around it.
    [[gnu::always_inline]] std::int64_t operator()(Float3 f, const GridSampler::Cell& cell, int reach) const
    {
        float fewest = infinity;
        // Written out per axis: the samples of a ray through empty space go
        // mostly here.
        if (!room(0, f.x, cell.x, reach, fewest) || !room(1, f.y, cell.y, reach, fewest) ||
            !room(2, f.z, cell.z, reach, fewest))
            return 0;
        // NaN and negative room give none; the count is bounded by the caller's.
        if (!(fewest >= 1)) return 0;
        return fewest < 1e9f ? std::int64_t(fewest) : std::int64_t(1e9);
    }

private:
    // Lowers `fewest` to the samples left in the cube along axis k, at cell
    // position `position` in cell `corner`; false when that room is NaN.
    [[gnu::always_inline]] bool room(std::size_t k, float position, std::int64_t corner, int reach,
                                     float& fewest) const
    {
        if (!moves_[k]) return true;
        // The cube's cells along this axis; clamping keeps every position
        // below the first block in it, and every one beyond the last.
        const float low = float((corner >> shift_) - (reach - 1)) * side_;
        const float high = low + float(2 * reach - 1) * side_;
        if (ahead_[k] ? high >= size_[k] : low <= 0) return true;  // open on that side
        const float r = (ahead_[k] ? high - position - margin_[k] : position - low - margin_[k]) * inverse_[k];
        if (r < fewest) fewest = r;
        return r == r;
    }

    int shift_;
    float side_;
    bool moves_[3];
    bool ahead_[3];
    float inverse_[3];
    float size_[3];
    float margin_[3];
};

// The texture coordinate with z carried from the even grid to the true
// slice position of an uneven stack (`depths`, n entries). Unchanged for
// n ≤ 1 and outside the first and last slice.
inline Float3 remapDepth(Float3 p, const float* depths, std::size_t n)
{
    if (n <= 1) return p;
    const float count = float(n);
    const float c = p.z * count - 0.5f;
    if (c <= 0 || c >= count - 1) return p;
    std::size_t lo = 0;
    std::size_t hi = n - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (c >= depths[mid])
            lo = mid;
        else
            hi = mid;
    }
    const float s = float(lo) + (c - depths[lo]) / (depths[hi] - depths[lo]);
    return {p.x, p.y, (s + 0.5f) / count};
}

inline Float3 remapDepth(Float3 p, const RayVolume& volume)
{
    return remapDepth(p, volume.depths.data(), volume.depths.size());
}

// A volume's samples at texture coordinates, through its depth table.
class VolumeSampler {
public:
    explicit VolumeSampler(const RayVolume& volume)
        : grid_(volume.grid),
          transform_(volume.transform),
          depths_(volume.depths.data()),
          depthCount_(volume.depths.size())
    {
    }

    bool isUneven() const { return depthCount_ > 1; }
    Float3 remap(Float3 p) const { return remapDepth(p, depths_, depthCount_); }
    // The value at a texture coordinate: remapped, then trilinear.
    [[gnu::always_inline]] float operator()(Float3 p) const { return grid_(remap(p)); }

    const GridSampler& grid() const { return grid_; }
    const RayTransform& transform() const { return transform_; }

private:
    GridSampler grid_;
    RayTransform transform_;
    const float* depths_;
    std::size_t depthCount_;
};

inline float sample(const RayGrid& grid, Float3 p) { return GridSampler(grid)(p); }

// Clips a range to an axis-aligned box by the slab method, axis by axis.
// An axis the ray runs parallel to (|d| < 1e−10) empties the range when the
// origin lies outside the box on it (far becomes −∞) and imposes nothing
// otherwise.
inline void intersect(Float3 origin, Float3 direction, Float3 low, Float3 high, RayRange& range)
{
    for (int a = 0; a < 3; ++a) {
        const float d = direction[a];
        const float o = origin[a];
        if (std::fabs(d) < 1e-10f) {
            if (o < low[a] || o > high[a]) {
                range.far = -infinity;
                return;
            }
            continue;
        }
        const float t1 = (low[a] - o) / d;
        const float t2 = (high[a] - o) / d;
        range.near = std::max(range.near, std::min(t1, t2));
        range.far = std::min(range.far, std::max(t1, t2));
    }
}

// The number of samples of a range: ceil(length / step) within 1 … limit.
inline std::int64_t sampleCount(float length, float step, float limit)
{
    const float n = std::ceil(length / step);
    return std::int64_t(n >= 1 ? (n < limit ? n : limit) : 1);  // NaN gives 1
}

// World-space gradient by central differences at a texture position, with
// probes `h` millimetres along the world axes; value units per millimetre.
inline Float3 gradient(const VolumeSampler& volume, Float3 p, float h)
{
    const RayTransform& t = volume.transform();
    const Float3 ox = t.x * h, oy = t.y * h, oz = t.z * h;
    const float gx = volume(p + ox) - volume(p - ox);
    const float gy = volume(p + oy) - volume(p - oy);
    const float gz = volume(p + oz) - volume(p - oz);
    return Float3{gx, gy, gz} / (2 * h);
}

// Samples i … i + 7 of the ray o + d · t through a grid in texture
// coordinates (sample k at t = near + (k + 0.5) · dt, n samples, no depth
// remap) into `values`, each GridSampler's bit for bit; eight at once where
// the processor allows, so that their loads overlap. Returns the lanes (bit
// k for sample i + k, those below n only) whose value is not at most
// `bound`: NaN values count, as does every value under a NaN bound.
unsigned eightSamples(const GridSampler& grid, Float3 o, Float3 d, float near, float dt, std::int64_t n,
                      std::int64_t i, float bound, float (&values)[8]);

// The samples of a grid at the eight corners c ± (dx, dy, dz), x varying
// fastest (− before +), then y, then z: those of GridSampler, bit for bit.
void stencilSamples(const GridSampler& grid, Float3 c, Float3 d, float (&values)[8]);

// World-space gradient from the eight corners of a 2 × 2 × 2 stencil
// ±0.75 cell around a texture position (remapped once, at its centre).
inline Float3 stencilGradient(const VolumeSampler& volume, Float3 p)
{
    const GridSampler& grid = volume.grid();
    const Float3 c = volume.remap(p);
    const Float3 e = grid.extent();
    const float dx = 0.75f / e.x, dy = 0.75f / e.y, dz = 0.75f / e.z;
    float v[8];
    stencilSamples(grid, c, {dx, dy, dz}, v);
    const float mmm = v[0], pmm = v[1], mpm = v[2], ppm = v[3], mmp = v[4], pmp = v[5], mpp = v[6], ppp = v[7];
    const Float3 g{((pmm + ppm + pmp + ppp) - (mmm + mpm + mmp + mpp)) / (8 * dx),
                   ((mpm + ppm + mpp + ppp) - (mmm + pmm + mmp + pmp)) / (8 * dy),
                   ((mmp + pmp + mpp + ppp) - (mmm + pmm + mpm + ppm)) / (8 * dz)};
    const RayTransform& t = volume.transform();
    return {dot(g, t.x), dot(g, t.y), dot(g, t.z)};
}

// World-space gradient of the trilinear blend at a texture position: the
// eight values its sample blends, where the stencil takes 64; for the
// quick previews of a drag. 0 along an axis of a single cell.
inline Float3 blendGradient(const VolumeSampler& volume, Float3 p)
{
    const GridSampler& grid = volume.grid();
    GridSampler::Cell c = grid.cell(grid.position(volume.remap(p)));
    const Int3 n = grid.size();
    // Past the outer centres the blend repeats the edge cells: there, as
    // before the first centre, the edge pair's difference counts.
    const auto inside = [](std::int64_t& cell, float& weight, std::int64_t size) {
        if (cell + 1 >= size && size > 1) {
            cell = size - 2;
            weight = 1;
        }
    };
    inside(c.x, c.weight.x, n.x);
    inside(c.y, c.weight.y, n.y);
    inside(c.z, c.weight.z, n.z);
    const std::int64_t row = n.x, slice = n.x * n.y;
    const std::int64_t dx = c.x + 1 < n.x ? 1 : 0, dy = c.y + 1 < n.y ? row : 0, dz = c.z + 1 < n.z ? slice : 0;
    const float* v = grid.data() + (c.x + row * c.y + slice * c.z);
    const float wx = c.weight.x, wy = c.weight.y, wz = c.weight.z;
    const float v000 = v[0], v100 = v[dx], v010 = v[dy], v110 = v[dy + dx];
    const float v001 = v[dz], v101 = v[dz + dx], v011 = v[dz + dy], v111 = v[dz + dy + dx];
    const Float3 e = grid.extent();  // cells per texture unit
    const float gx = lerp(lerp(v100 - v000, v110 - v010, wy), lerp(v101 - v001, v111 - v011, wy), wz);
    const float gy = lerp(lerp(v010 - v000, v110 - v100, wx), lerp(v011 - v001, v111 - v101, wx), wz);
    const float gz = lerp(lerp(v001 - v000, v101 - v100, wx), lerp(v011 - v010, v111 - v110, wx), wy);
    const Float3 g{gx * e.x, gy * e.y, gz * e.z};
    const RayTransform& t = volume.transform();
    return {dot(g, t.x), dot(g, t.y), dot(g, t.z)};
}

// The largest sample along origin + t · direction for near < t < far,
// taken in the middle of n = ceil(length / step) equal parts (1 … 8192),
// after clipping to the volume box; −∞ when the ray misses. With the block
// maxima of the volume's grid, the samples that cannot exceed the largest
// so far are not taken (the result is the same). A `hint` names the ray
// parameter t near which a large sample is likely (that of a neighbouring
// ray: taken first, it lets more be left out) and receives that of this
// ray's maximum; it changes no result.
float maximum(const VolumeSampler& volume, Float3 origin, Float3 direction, float near, float far, float step,
              const RayGridMaxima* maxima = nullptr, float* hint = nullptr);
inline float maximum(const RayVolume& volume, Float3 origin, Float3 direction, float near, float far, float step)
{
    return maximum(VolumeSampler(volume), origin, direction, near, far, step);
}

// The smallest sample (`average` false) or the mean of the samples along the
// same ray and samples as `maximum`; NaN when the ray misses. Projection panes
// in minimum or average slab mode use it.
float minimumOrAverage(const VolumeSampler& volume, Float3 origin, Float3 direction, float near, float far,
                       float step, bool average);

// The relief measure of the cortical-relief look at a texture position:
// divergence and bending of the gradient direction, 0 … 1.
float curvature(const VolumeSampler& volume, Float3 p);

// The fibre measure of the tendon look at a texture position: how
// tube-like the local structure tensor is, 0 … 1.
float tubularity(const VolumeSampler& volume, Float3 p);

// The share (0 … 1) of the trilinear footprint of a texture position
// that falls on contour voxels of a grid of `size`; voxels outside the
// grid count as empty.
float occupancy(const RayContour& contour, Int3 size, Float3 p);

}  // namespace cardenor::RayMath
