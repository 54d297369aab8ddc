#include "render/RayMath.h"

#include <array>
#include <climits>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CARDENOR_RAY_AVX2 1
#endif

namespace cardenor::RayMath {

namespace {

template <bool uneven>
float largestSample(const VolumeSampler& volume, Float3 o, Float3 d, float near, float dt, std::int64_t n)
{
    const GridSampler& grid = volume.grid();
    float best = -infinity;
    for (std::int64_t i = 0; i < n; ++i) {
        const float t = near + (float(i) + 0.5f) * dt;
        const Float3 p = o + d * t;
        const float value = uneven ? volume(p) : grid(p);
        best = value > best ? value : best;
    }
    return best;
}

// The same, leaving out the samples of blocks whose maximum is not above the
// largest sample so far; along an even grid whole runs of such samples.
template <bool uneven>
float largestSample(const VolumeSampler& volume, const RayGridMaxima& maxima, Float3 o, Float3 d, float near, float dt,
                    std::int64_t n)
{
    const GridSampler& grid = volume.grid();
    const Float3 step = grid.extent() * d * dt;
    float best = -infinity;
    for (std::int64_t i = 0; i < n;) {
        const float t = near + (float(i) + 0.5f) * dt;
        const Float3 p = o + d * t;
        const Float3 f = grid.position(uneven ? volume.remap(p) : p);
        const GridSampler::Cell cell = grid.cell(f);
        if (maxima(cell.x, cell.y, cell.z) > best) {
            const float value = grid.value(cell);
            best = value > best ? value : best;
            ++i;
        } else {
            i += 1 + (uneven ? 0 : samplesInSameBlock(grid, f, cell, step, RayGridMaxima::blockShift));
        }
    }
    return best;
}

#ifdef CARDENOR_RAY_AVX2
bool hasAVX2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#define CARDENOR_AVX2 __attribute__((target("avx2"), always_inline)) inline

CARDENOR_AVX2 float largestLane(__m256 v)
{
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
}

CARDENOR_AVX2 __m256 lerp8(__m256 a, __m256 b, __m256 w)
{
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), w));
}

// Eight samples i … i + 7 of a ray along an even grid at once, by AVX2
// gathers. Every lane performs the scalar sampling's operations in the
// same order, in single precision and without fused multiply-adds (the
// target leaves FMA out), so each value is the scalar one bit for bit. Cell
// indices fit 32 bits.
class EightSamples {
public:
    // The ray o + d · t in texture coordinates, sample i at
    // t = near + (i + 0.5) · dt, n samples.
    __attribute__((target("avx2"))) EightSamples(const GridSampler& grid, Float3 o, Float3 d, float near, float dt,
                                                 std::int64_t n)
        : data_(grid.data()),
          ox(_mm256_set1_ps(o.x)), oy(_mm256_set1_ps(o.y)), oz(_mm256_set1_ps(o.z)),
          dx(_mm256_set1_ps(d.x)), dy(_mm256_set1_ps(d.y)), dz(_mm256_set1_ps(d.z)),
          ex(_mm256_set1_ps(grid.extent().x)), ey(_mm256_set1_ps(grid.extent().y)), ez(_mm256_set1_ps(grid.extent().z)),
          lx(_mm256_set1_ps(grid.last().x)), ly(_mm256_set1_ps(grid.last().y)), lz(_mm256_set1_ps(grid.last().z)),
          nearv(_mm256_set1_ps(near)), dtv(_mm256_set1_ps(dt)),
          count(_mm256_set1_epi32(int(n))),
          sx(_mm256_set1_epi32(int(grid.size().x))), sy(_mm256_set1_epi32(int(grid.size().y))),
          sz(_mm256_set1_epi32(int(grid.size().z))),
          slice(_mm256_set1_epi32(int(grid.size().x * grid.size().y)))
    {
    }

    // The lower corner cells of samples i … i + 7; `valid` marks those below n.
    struct Cells {
        __m256i index;
        __m256 valid;
        __m256 fx, fy, fz;
        __m256i x0, y0, z0;
    };

    CARDENOR_AVX2 Cells cells(std::int64_t i) const
    {
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256i index = _mm256_add_epi32(_mm256_set1_epi32(int(i)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 t = _mm256_add_ps(nearv, _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(index), half), dtv));
        Cells c = cellsAt(_mm256_add_ps(ox, _mm256_mul_ps(dx, t)), _mm256_add_ps(oy, _mm256_mul_ps(dy, t)),
                          _mm256_add_ps(oz, _mm256_mul_ps(dz, t)));
        c.index = index;
        c.valid = _mm256_castsi256_ps(_mm256_cmpgt_epi32(count, index));
        return c;
    }

    // The lower corner cells of eight texture positions (all valid).
    CARDENOR_AVX2 Cells cellsAt(__m256 px, __m256 py, __m256 pz) const
    {
        const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
        Cells c;
        c.index = _mm256_setzero_si256();
        c.valid = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        c.fx = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(_mm256_mul_ps(ex, px), half), zero), lx);
        c.fy = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(_mm256_mul_ps(ey, py), half), zero), ly);
        c.fz = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(_mm256_mul_ps(ez, pz), half), zero), lz);
        c.x0 = _mm256_cvttps_epi32(c.fx);
        c.y0 = _mm256_cvttps_epi32(c.fy);
        c.z0 = _mm256_cvttps_epi32(c.fz);
        return c;
    }

    // The trilinear values of the cells.
    CARDENOR_AVX2 __m256 values(const Cells& c) const
    {
        const __m256i one = _mm256_set1_epi32(1);
        const __m256 wx = _mm256_sub_ps(c.fx, _mm256_cvtepi32_ps(c.x0));
        const __m256 wy = _mm256_sub_ps(c.fy, _mm256_cvtepi32_ps(c.y0));
        const __m256 wz = _mm256_sub_ps(c.fz, _mm256_cvtepi32_ps(c.z0));
        const __m256i nx = _mm256_and_si256(_mm256_cmpgt_epi32(sx, _mm256_add_epi32(c.x0, one)), one);
        const __m256i ny = _mm256_and_si256(_mm256_cmpgt_epi32(sy, _mm256_add_epi32(c.y0, one)), sx);
        const __m256i nz = _mm256_and_si256(_mm256_cmpgt_epi32(sz, _mm256_add_epi32(c.z0, one)), slice);
        const __m256i b000 =
            _mm256_add_epi32(c.x0, _mm256_add_epi32(_mm256_mullo_epi32(sx, c.y0), _mm256_mullo_epi32(slice, c.z0)));
        const __m256i b010 = _mm256_add_epi32(b000, ny);
        const __m256i b001 = _mm256_add_epi32(b000, nz);
        const __m256i b011 = _mm256_add_epi32(b000, _mm256_add_epi32(nz, ny));
        __m256 v000, v100, v010, v110, v001, v101, v011, v111;
        if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(nx, one))) == 0xFF) {
            // No cell on the grid's last column: each x pair is one 8-byte load.
            pairs(b000, v000, v100);
            pairs(b010, v010, v110);
            pairs(b001, v001, v101);
            pairs(b011, v011, v111);
        } else {
            v000 = _mm256_i32gather_ps(data_, b000, 4);
            v100 = _mm256_i32gather_ps(data_, _mm256_add_epi32(b000, nx), 4);
            v010 = _mm256_i32gather_ps(data_, b010, 4);
            v110 = _mm256_i32gather_ps(data_, _mm256_add_epi32(b010, nx), 4);
            v001 = _mm256_i32gather_ps(data_, b001, 4);
            v101 = _mm256_i32gather_ps(data_, _mm256_add_epi32(b001, nx), 4);
            v011 = _mm256_i32gather_ps(data_, b011, 4);
            v111 = _mm256_i32gather_ps(data_, _mm256_add_epi32(b011, nx), 4);
        }
        const __m256 e00 = lerp8(v000, v100, wx);
        const __m256 e10 = lerp8(v010, v110, wx);
        const __m256 e01 = lerp8(v001, v101, wx);
        const __m256 e11 = lerp8(v011, v111, wx);
        return lerp8(lerp8(e00, e10, wy), lerp8(e01, e11, wy), wz);
    }

private:
    // The values at eight indices and at the index after each, gathered as
    // eight pairs: half the elements of two gathers of eight.
    CARDENOR_AVX2 void pairs(__m256i index, __m256& first, __m256& second) const
    {
        const auto* pairData = reinterpret_cast<const double*>(data_);
        // [a0 b0 a1 b1 a2 b2 a3 b3] and [a4 b4 … a7 b7].
        const __m256 low = _mm256_castpd_ps(_mm256_i32gather_pd(pairData, _mm256_castsi256_si128(index), 4));
        const __m256 high = _mm256_castpd_ps(_mm256_i32gather_pd(pairData, _mm256_extracti128_si256(index, 1), 4));
        first = inOrder(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        second = inOrder(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    }

    // [a0 a1 a4 a5 a2 a3 a6 a7] with its middle quarters swapped.
    CARDENOR_AVX2 static __m256 inOrder(__m256 v)
    {
        return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), _MM_SHUFFLE(3, 1, 2, 0)));
    }

    const float* data_;
    __m256 ox, oy, oz, dx, dy, dz, ex, ey, ez, lx, ly, lz, nearv, dtv;
    __m256i count, sx, sy, sz, slice;
};

bool fitsEightSamples(Int3 size) { return size.x * size.y * size.z < INT_MAX && hasAVX2(); }

// largestSample along an even grid, eight samples at a time. A group is
// taken whole when any of its samples can exceed the largest so far (the
// others cannot change the maximum).
//
// Two things keep the gathers of successive groups overlapping. The skip
// test compares the blocks with a bound that is refreshed only every few
// groups: any bound below the result skips only samples that cannot change
// it. And the group around sample `seed` (the maximum of the neighbouring
// ray, usually) goes first, so that the bound is high from the start and
// the air and soft tissue before a bone are passed over. The maximum does
// not depend on the order of its samples. `at` receives the index of a
// sample with the largest value (−1 when none is finite).
float largestSampleAVX2(const GridSampler& grid, const RayGridMaxima* maxima, Float3 o, Float3 d, float near, float dt,
                        std::int64_t n, std::int64_t seed, std::int64_t& at) __attribute__((target("avx2")));
float largestSampleAVX2(const GridSampler& grid, const RayGridMaxima* maxima, Float3 o, Float3 d, float near, float dt,
                        std::int64_t n, std::int64_t seed, std::int64_t& at)
{
    const EightSamples samples(grid, o, d, near, dt, n);
    const Int3 blocks = maxima ? maxima->blocks() : Int3{};
    const __m256i blocksX = _mm256_set1_epi32(int(blocks.x)), blocksY = _mm256_set1_epi32(int(blocks.y));
    const Float3 cellStep = grid.extent() * d * dt;

    __m256 bestv = _mm256_set1_ps(-infinity);
    __m256i bestAt = _mm256_set1_epi32(-1);
    // The samples i … i + 7 (those below n), folded into bestv; or, with the
    // block maxima, none when no block of them lies above `bound`.
    const auto group = [&](std::int64_t i, float bound) __attribute__((target("avx2"), always_inline)) {
        const EightSamples::Cells c = samples.cells(i);
        if (maxima) {
            const __m256i block = _mm256_add_epi32(
                _mm256_srli_epi32(c.x0, RayGridMaxima::blockShift),
                _mm256_mullo_epi32(
                    blocksX,
                    _mm256_add_epi32(_mm256_srli_epi32(c.y0, RayGridMaxima::blockShift),
                                     _mm256_mullo_epi32(blocksY, _mm256_srli_epi32(c.z0, RayGridMaxima::blockShift)))));
            const __m256 largest = _mm256_i32gather_ps(maxima->data(), block, 4);
            const __m256 needed = _mm256_and_ps(_mm256_cmp_ps(largest, _mm256_set1_ps(bound), _CMP_GT_OQ), c.valid);
            if (_mm256_movemask_ps(needed) == 0) return false;
        }
        const __m256 value = samples.values(c);
        // Larger (a NaN sample never is) within the valid lanes.
        const __m256 larger = _mm256_and_ps(_mm256_cmp_ps(value, bestv, _CMP_GT_OQ), c.valid);
        bestv = _mm256_blendv_ps(bestv, value, larger);
        bestAt = _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(bestAt), _mm256_castsi256_ps(c.index), larger));
        return true;
    };

    float bound = -infinity;
    std::int64_t seeded = -1;
    if (maxima && seed >= 0 && seed < n) {
        seeded = std::max<std::int64_t>(seed - 4, 0);
        group(seeded, bound);
        bound = largestLane(bestv);
    }
    int taken = 0;
    for (std::int64_t i = 0; i < n;) {
        if (i == seeded) {  // taken already
            i += 8;
            continue;
        }
        if (!group(i, bound)) {
            i += 8;
            if (i < n) {
                // Sample i − 1 was the last lane: its block holds the next ones too?
                const float tl = near + (float(i - 1) + 0.5f) * dt;
                const Float3 f = grid.position(o + d * tl);
                i += samplesInSameBlock(grid, f, grid.cell(f), cellStep, RayGridMaxima::blockShift);
            }
            continue;
        }
        i += 8;
        if (++taken % 4 == 0) bound = largestLane(bestv);
    }
    const float best = largestLane(bestv);
    at = -1;
    alignas(32) float values[8];
    alignas(32) std::int32_t indices[8];
    _mm256_store_ps(values, bestv);
    _mm256_store_si256(reinterpret_cast<__m256i*>(indices), bestAt);
    for (int lane = 0; lane < 8; ++lane)
        if (values[lane] == best) {
            at = indices[lane];
            break;
        }
    return best;
}
#endif

#ifdef CARDENOR_RAY_AVX2
// The lower cell and weight along one axis of the stencil corner at
// position p (texture units), as GridSampler finds them.
struct CornerCell {
    std::int64_t cell;
    float weight;
};
inline CornerCell cornerCell(float extent, float last, float p)
{
    const float f = clampOrLow(extent * p - 0.5f, 0, last);
    const auto cell = std::int64_t(f);
    return {cell, f - float(cell)};
}

// stencilSamplesAVX2 without gathers, where the stencil's cells lie inside
// the grid: its 4 × 4 × 4 cells are sixteen rows of four values, loaded
// whole and shuffled into the gathers' lanes. Each lane blends the same
// values in the same order, so the samples are the same bit for bit. False
// (and nothing written) at the grid's far faces.
bool stencilSamplesFromRows(const GridSampler& grid, Float3 c, Float3 d, float (&values)[8])
    __attribute__((target("avx2")));
bool stencilSamplesFromRows(const GridSampler& grid, Float3 c, Float3 d, float (&values)[8])
{
    const Float3 e = grid.extent(), last = grid.last();
    const Int3 size = grid.size();
    // c + (−d) is c − d exactly, as in the gathered lanes.
    const CornerCell lx = cornerCell(e.x, last.x, c.x - d.x), hx = cornerCell(e.x, last.x, c.x + d.x);
    const CornerCell ly = cornerCell(e.y, last.y, c.y - d.y), hy = cornerCell(e.y, last.y, c.y + d.y);
    const CornerCell lz = cornerCell(e.z, last.z, c.z - d.z), hz = cornerCell(e.z, last.z, c.z + d.z);
    // Each corner's next cell inside the grid on every axis, and the x
    // cells of both corners within the four loaded from the lower one.
    const std::int64_t apart = hx.cell - lx.cell;
    if (!(apart >= 0 && apart <= 2 && lx.cell + 3 < size.x && hy.cell + 1 < size.y && hz.cell + 1 < size.z))
        return false;
    const std::int64_t row = size.x, slice = size.x * size.y;
    const float* base = grid.data() + lx.cell;
    // Row y of slices z0 and z1, four values each from the lower corner's x.
    const auto rows = [&](std::int64_t y, std::int64_t z0, std::int64_t z1)
                          __attribute__((target("avx2"), always_inline)) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(base + y * row + z0 * slice)),
                                    _mm_loadu_ps(base + y * row + z1 * slice), 1);
    };
    // Per row [x−, x+ of the lower corner, the same of the upper one] as
    // [v(lx), v(hx), v(lx + 1), v(hx + 1)].
    const auto s = int(apart);
    const __m256i pick = _mm256_setr_epi32(0, s, 1, s + 1, 0, s, 1, s + 1);
    const __m256 wx = _mm256_setr_ps(lx.weight, hx.weight, lx.weight, hx.weight, lx.weight, hx.weight, lx.weight,
                                     hx.weight);
    // The x blends of the rows y + dy, z + dz of every corner, in the lanes
    // of the corners (x fastest, then y, then z).
    const auto blendX = [&](std::int64_t dy, std::int64_t dz) __attribute__((target("avx2"), always_inline)) {
        const __m256 lowY = _mm256_permutevar_ps(rows(ly.cell + dy, lz.cell + dz, hz.cell + dz), pick);
        const __m256 highY = _mm256_permutevar_ps(rows(hy.cell + dy, lz.cell + dz, hz.cell + dz), pick);
        const __m256 first = _mm256_shuffle_ps(lowY, highY, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 second = _mm256_shuffle_ps(lowY, highY, _MM_SHUFFLE(3, 2, 3, 2));
        return lerp8(first, second, wx);
    };
    const __m256 wy = _mm256_setr_ps(ly.weight, ly.weight, hy.weight, hy.weight, ly.weight, ly.weight, hy.weight,
                                     hy.weight);
    const __m256 wz = _mm256_setr_ps(lz.weight, lz.weight, lz.weight, lz.weight, hz.weight, hz.weight, hz.weight,
                                     hz.weight);
    const __m256 e00 = blendX(0, 0), e10 = blendX(1, 0), e01 = blendX(0, 1), e11 = blendX(1, 1);
    _mm256_storeu_ps(values, lerp8(lerp8(e00, e10, wy), lerp8(e01, e11, wy), wz));
    return true;
}

void stencilSamplesAVX2(const GridSampler& grid, Float3 c, Float3 d, float (&values)[8])
    __attribute__((target("avx2")));
void stencilSamplesAVX2(const GridSampler& grid, Float3 c, Float3 d, float (&values)[8])
{
    const EightSamples samples(grid, {}, {}, 0, 0, 8);
    // c + (−d) is c − d exactly, so each lane adds its signed offset.
    const __m256 px = _mm256_add_ps(_mm256_set1_ps(c.x), _mm256_setr_ps(-d.x, d.x, -d.x, d.x, -d.x, d.x, -d.x, d.x));
    const __m256 py = _mm256_add_ps(_mm256_set1_ps(c.y), _mm256_setr_ps(-d.y, -d.y, d.y, d.y, -d.y, -d.y, d.y, d.y));
    const __m256 pz = _mm256_add_ps(_mm256_set1_ps(c.z), _mm256_setr_ps(-d.z, -d.z, -d.z, -d.z, d.z, d.z, d.z, d.z));
    _mm256_storeu_ps(values, samples.values(samples.cellsAt(px, py, pz)));
}
#endif

#ifdef CARDENOR_RAY_AVX2
unsigned eightSamplesAVX2(const GridSampler& grid, Float3 o, Float3 d, float near, float dt, std::int64_t n,
                          std::int64_t i, float bound, float (&values)[8]) __attribute__((target("avx2")));
unsigned eightSamplesAVX2(const GridSampler& grid, Float3 o, Float3 d, float near, float dt, std::int64_t n,
                          std::int64_t i, float bound, float (&values)[8])
{
    const EightSamples samples(grid, o, d, near, dt, n);
    const EightSamples::Cells c = samples.cells(i);
    const __m256 v = samples.values(c);
    _mm256_storeu_ps(values, v);
    // Not at most the bound: true for NaN on either side.
    const __m256 above = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_set1_ps(bound), _CMP_NLE_UQ), c.valid);
    return unsigned(_mm256_movemask_ps(above));
}
#endif

// The gradient direction of the relief measure: g / max(|g|, 1).
Float3 reliefNormal(const VolumeSampler& volume, Float3 p)
{
    const Float3 g = gradient(volume, p, 1.5f);
    return g / std::max(length(g), 1.0f);
}

}  // namespace

void stencilSamples(const GridSampler& grid, Float3 c, Float3 d, float (&values)[8])
{
#ifdef CARDENOR_RAY_AVX2
    if (fitsEightSamples(grid.size())) {
        if (!stencilSamplesFromRows(grid, c, d, values)) stencilSamplesAVX2(grid, c, d, values);
        return;
    }
#endif
    for (int k = 0; k < 8; ++k)
        values[k] = grid({k & 1 ? c.x + d.x : c.x - d.x, k & 2 ? c.y + d.y : c.y - d.y, k & 4 ? c.z + d.z : c.z - d.z});
}

unsigned eightSamples(const GridSampler& grid, Float3 o, Float3 d, float near, float dt, std::int64_t n,
                      std::int64_t i, float bound, float (&values)[8])
{
#ifdef CARDENOR_RAY_AVX2
    if (n <= INT_MAX - 8 && fitsEightSamples(grid.size()))
        return eightSamplesAVX2(grid, o, d, near, dt, n, i, bound, values);
#endif
    unsigned above = 0;
    for (int k = 0; k < 8; ++k) {
        values[k] = grid(o + d * (near + (float(i + k) + 0.5f) * dt));
        if (i + k < n && !(values[k] <= bound)) above |= 1u << k;
    }
    return above;
}

std::int64_t samplesInSameBlock(const GridSampler& grid, Float3 f, const GridSampler::Cell& cell, Float3 step,
                                int shift)
{
    return samplesInBlocks(grid, f, cell, step, shift, 1);
}

std::int64_t samplesInBlocks(const GridSampler& grid, Float3 f, const GridSampler::Cell& cell, Float3 step, int shift,
                             int reach)
{
    return BlockExits(grid, step, shift)(f, cell, reach);
}

float maximum(const VolumeSampler& volume, Float3 origin, Float3 direction, float near, float far, float step,
              const RayGridMaxima* maxima, float* hint)
{
    const RayTransform& transform = volume.transform();
    const Float3 o = transform.point(origin);
    const Float3 d = transform.direction(direction);
    RayRange range{near, far};
    intersect(o, d, {0, 0, 0}, {1, 1, 1}, range);
    if (range.isEmpty()) return -infinity;
    const float length = range.far - range.near;
    const std::int64_t n = sampleCount(length, std::max(step, 0.01f), 8192);
    const float dt = length / float(n);
#ifdef CARDENOR_RAY_AVX2
    if (!volume.isUneven() && fitsEightSamples(volume.grid().size())) {
        const float seed = hint ? (*hint - range.near) / dt : -1;
        std::int64_t at = -1;
        const float best = largestSampleAVX2(volume.grid(), maxima, o, d, range.near, dt, n,
                                             seed >= 0 && seed < float(n) ? std::int64_t(seed) : -1, at);
        if (hint) *hint = at >= 0 ? range.near + (float(at) + 0.5f) * dt : infinity;
        return best;
    }
#endif
    if (maxima)
        return volume.isUneven() ? largestSample<true>(volume, *maxima, o, d, range.near, dt, n)
                                 : largestSample<false>(volume, *maxima, o, d, range.near, dt, n);
    return volume.isUneven() ? largestSample<true>(volume, o, d, range.near, dt, n)
                             : largestSample<false>(volume, o, d, range.near, dt, n);
}

float minimumOrAverage(const VolumeSampler& volume, Float3 origin, Float3 direction, float near, float far,
                       float step, bool average)
{
    const RayTransform& transform = volume.transform();
    const Float3 o = transform.point(origin);
    const Float3 d = transform.direction(direction);
    RayRange range{near, far};
    intersect(o, d, {0, 0, 0}, {1, 1, 1}, range);
    if (range.isEmpty()) return std::numeric_limits<float>::quiet_NaN();
    const float length = range.far - range.near;
    const std::int64_t n = sampleCount(length, std::max(step, 0.01f), 8192);
    const float dt = length / float(n);
    float best = infinity;
    float sum = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const float value = volume(o + d * (range.near + (float(i) + 0.5f) * dt));
        best = value < best ? value : best;
        sum += value;
    }
    return average ? sum / float(n) : best;
}

float curvature(const VolumeSampler& volume, Float3 p)
{
    const RayTransform& t = volume.transform();
    const std::array<Float3, 3> axes = {t.x * 1.5f, t.y * 1.5f, t.z * 1.5f};
    const Float3 centre = reliefNormal(volume, p);
    float divergence = 0;
    Float3 bending;
    for (int a = 0; a < 3; ++a) {
        const Float3 plus = reliefNormal(volume, p + axes[std::size_t(a)]);
        const Float3 minus = reliefNormal(volume, p - axes[std::size_t(a)]);
        divergence += (plus[a] - minus[a]) / 3;
        bending += (plus + minus - centre * 2) / 2.25f;
    }
    return smooth((0.22f * length(bending) + std::fabs(divergence) - 0.15f) / 0.95f);
}

float tubularity(const VolumeSampler& volume, Float3 p)
{
    // The structure tensor, upper triangle: xx, xy, xz, yy, yz, zz.
    std::array<float, 6> tensor{};
    const auto add = [&tensor](Float3 g, float weight) {
        tensor[0] += weight * g.x * g.x;
        tensor[1] += weight * g.x * g.y;
        tensor[2] += weight * g.x * g.z;
        tensor[3] += weight * g.y * g.y;
        tensor[4] += weight * g.y * g.z;
        tensor[5] += weight * g.z * g.z;
    };
    add(gradient(volume, p, 1.25f), 2);
    const RayTransform& t = volume.transform();
    for (const Float3 axis : {t.x * 2.5f, t.y * 2.5f, t.z * 2.5f}) {
        add(gradient(volume, p + axis, 1.25f), 1);
        add(gradient(volume, p - axis, 1.25f), 1);
    }
    const float trace = tensor[0] + tensor[3] + tensor[5];
    if (!(trace >= 40)) return 0;

    // Eigenvalues of the normalised tensor in closed form.
    const float m = 1.0f / 3;
    const float xx = tensor[0] / trace, xy = tensor[1] / trace, xz = tensor[2] / trace;
    const float yy = tensor[3] / trace, yz = tensor[4] / trace, zz = tensor[5] / trace;
    const float p2 =
        (xx - m) * (xx - m) + (yy - m) * (yy - m) + (zz - m) * (zz - m) + 2 * (xy * xy + xz * xz + yz * yz);
    const float s = std::sqrt(p2 / 6);
    if (!(s >= 0.001f)) return 0;
    const float bxx = (xx - m) / s, byy = (yy - m) / s, bzz = (zz - m) / s;
    const float bxy = xy / s, bxz = xz / s, byz = yz / s;
    const float determinant =
        bxx * (byy * bzz - byz * byz) - bxy * (bxy * bzz - byz * bxz) + bxz * (bxy * byz - byy * bxz);
    const float phi = std::acos(std::clamp(determinant / 2, -1.0f, 1.0f)) / 3;
    const float l1 = m + 2 * s * std::cos(phi);
    const float l3 = m + 2 * s * std::cos(phi + 2.0943952f);
    const float l2 = 1 - l1 - l3;
    return smooth((trace - 40) / 410) * smooth(((l2 - l3) / l1 - 0.09f) / 0.54f);
}

float occupancy(const RayContour& contour, Int3 size, Float3 p)
{
    if (contour.isEmpty()) return 0;
    const Float3 c{float(size.x) * p.x - 0.5f, float(size.y) * p.y - 0.5f, float(size.z) * p.z - 0.5f};
    // Far outside the grid (or NaN): no neighbour can be inside.
    if (!(c.x > -1 && c.x < float(size.x) && c.y > -1 && c.y < float(size.y) && c.z > -1 && c.z < float(size.z)))
        return 0;
    const float fx = std::floor(c.x), fy = std::floor(c.y), fz = std::floor(c.z);
    const auto x0 = std::int64_t(fx), y0 = std::int64_t(fy), z0 = std::int64_t(fz);
    const float wx = c.x - fx, wy = c.y - fy, wz = c.z - fz;
    float sum = 0;
    for (int k = 0; k < 2; ++k) {
        const std::int64_t z = z0 + k;
        if (z < 0 || z >= size.z) continue;
        const float weightZ = k ? wz : 1 - wz;
        for (int j = 0; j < 2; ++j) {
            const std::int64_t y = y0 + j;
            if (y < 0 || y >= size.y) continue;
            const float weightY = j ? wy : 1 - wy;
            for (int i = 0; i < 2; ++i) {
                const std::int64_t x = x0 + i;
                if (x < 0 || x >= size.x) continue;
                if (contour.contains(x + size.x * (y + size.y * z))) sum += (i ? wx : 1 - wx) * weightY * weightZ;
            }
        }
    }
    return sum;
}

}  // namespace cardenor::RayMath
