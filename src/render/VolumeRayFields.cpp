/*
 * Builds two coarse feature grids from whole volumes, each sized by reducedSize and spanning the
 * volume's box. The uptake grid starts at the distance ceiling, gets zeros where a voxel exceeds
 * the cutoff, and then runs transformLine along x, y and z, each pass reading what the one before
 * wrote. The marrow grid samples the anatomy at cell centres, marks walls, floods the open cells
 * inwards from the faces and keeps what the flood missed. Both test the token first, then return a
 * constant field if the source grid is incomplete.
 */
#include "render/VolumeRayFields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/Parallel.h"
#include "render/RayMath.h"

namespace cardenor::VolumeRayFields {

namespace {

// Scratch of the one-dimensional distance transform, sized by the longest axis.
struct EnvelopeScratch {
    // The extra bound holds the closing infinity: with all n parabolas on the envelope, the last
    // write goes to bounds[n].
    explicit EnvelopeScratch(std::size_t n) : values(n), results(n), positions(n), bounds(n + 1) { }
    std::vector<float> values;
    std::vector<float> results;
    std::vector<std::size_t> positions;  // the parabolas of the lower envelope
    std::vector<float> bounds;           // where each parabola takes over
};

// The squared distance transform of one line of n values with weight w
// (mm² per squared cell step): the lower envelope of the parabolas
// w · (q − p)² + f[p] (Felzenszwalb and Huttenlocher), limited to the ceiling.
void transformLine(EnvelopeScratch& s, std::size_t n, float w)
{
    const float* f = s.values.data();
    float* out = s.results.data();
    if (n == 1) {
        out[0] = std::min(f[0], distanceCeiling);
        return;
    }
    constexpr float infinity = std::numeric_limits<float>::infinity();
    std::size_t* v = s.positions.data();
    float* b = s.bounds.data();
    std::size_t k = 0;
    v[0] = 0;
    b[0] = -infinity;
    b[1] = infinity;
    // Each new parabola q is intersected with the last one kept, at e. If e is not beyond the
    // point where that one takes over, it is hidden and popped. With w = 1 and f = {0, 9, 1}, cell
    // 1 enters at 5; cell 2 meets it at −2.5, pops it and enters against cell 0 at 1.25, giving
    // {0, 1, 1}.
    for (std::size_t q = 1; q < n; ++q) {
        const float fq = float(q);
        for (;;) {
            const float p = float(v[k]);
            const float e = ((f[q] - f[v[k]]) + w * (fq * fq - p * p)) / (2 * w * (fq - p));
            // The test for k == 0 keeps the unsigned index from wrapping below zero, even when e
            // is NaN or minus infinity.
            if (k == 0 || e > b[k]) {
                ++k;
                v[k] = q;
                b[k] = e;
                b[k + 1] = infinity;
                break;
            }
            --k;
        }
    }
    // The bounds ascend and q only grows, so k never steps back and the sweep stays linear. The
    // infinite last bound ends the search.
    k = 0;
    for (std::size_t q = 0; q < n; ++q) {
        const float fq = float(q);
        while (b[k + 1] < fq) ++k;
        const float d = fq - float(v[k]);
        out[q] = std::min(w * d * d + f[v[k]], distanceCeiling);
    }
}

}  // namespace

// With target 160, 512 × 512 × 100 has the factor 0.3125 and becomes 160 × 160 × 31. The lower
// limit of 1 keeps a single slice from rounding to no cells.
Int3 reducedSize(Int3 size, std::int64_t target)
{
    const float longest = float(std::max({size.x, size.y, size.z}));
    const float factor = std::min(float(target) / longest, 1.0f);
    Int3 reduced;
    for (int a = 0; a < 3; ++a) reduced[a] = std::max<std::int64_t>(std::lround(float(size[a]) * factor), 1);
    return reduced;
}

RayGrid uptakeField(const RayVolume& emission, float cutoff, const RayCancellation& token)
{
    const Int3 s = emission.grid.size;
    const Int3 r = reducedSize(s, uptakeGridTarget);
    // Cell edges in mm come from the rounded sizes, so they can differ between axes even when the
    // voxel spacing does not.
    const Float3 cell{float(s.x) / float(r.x) * emission.spacing.x, float(s.y) / float(r.y) * emission.spacing.y,
                      float(s.z) / float(r.z) * emission.spacing.z};
    // A finite start value matters: with infinity, two unseeded cells would give infinity minus
    // infinity, a NaN, in the envelope.
    VoxelArray field(std::size_t(r.x * r.y * r.z), distanceCeiling);
    token.throwIfCancelled();
    if (!emission.grid.isComplete()) return RayGrid::make(r, std::move(field));  // nothing to seed from
    const float* voxels = emission.grid.data();

    // Seeds: a cell holds uptake when any voxel it covers exceeds the cutoff
    // (NaN does not). Each worker owns whole layers of cells.
    parallelFor(std::size_t(r.z),
                [&](std::size_t begin, std::size_t end) {
                    for (std::size_t cz = begin; cz < end; ++cz) {
                        // The source slices whose cell layer is cz: z · r_z / s_z = cz.
                        const std::int64_t first = (std::int64_t(cz) * s.z + r.z - 1) / r.z;
                        // This equals the next layer's first slice, so layers neither overlap nor
                        // leave gaps. For 10 slices in 4 layers, layer 0 takes slices 0 to 2 and
                        // layer 1 takes 3 and 4.
                        const std::int64_t last = (std::int64_t(cz + 1) * s.z + r.z - 1) / r.z;
                        for (std::int64_t z = first; z < last; ++z) {
                            token.throwIfCancelled();
                            float* layer = field.data() + cz * std::size_t(r.x * r.y);
                            for (std::int64_t y = 0; y < s.y; ++y) {
                                const float* row = voxels + (s.x * (y + s.y * z));
                                float* cells = layer + std::size_t((y * r.y / s.y) * r.x);
                                for (std::int64_t x = 0; x < s.x; ++x)
                                    if (row[x] > cutoff) cells[x * r.x / s.x] = 0;
                            }
                        }
                    }
                },
                {.grain = 1});

    // Separable passes along x, then y, then z.
    const std::int64_t longest = std::max({r.x, r.y, r.z});
    const std::array<std::int64_t, 3> stride = {1, r.x, r.x * r.y};
    for (int a = 0; a < 3; ++a) {
        // The other two axes enumerate the lines along a. Lines with different outer indices share
        // no cells, so workers can write in place.
        const int outerAxis = (a + 2) % 3;
        const int innerAxis = (a + 1) % 3;
        const auto n = std::size_t(r[a]);
        const float w = cell[a] * cell[a];
        parallelFor(std::size_t(r[outerAxis]), [&](std::size_t begin, std::size_t end) {
            EnvelopeScratch scratch{std::size_t(longest)};
            for (std::size_t outer = begin; outer < end; ++outer) {
                token.throwIfCancelled();
                for (std::int64_t inner = 0; inner < r[innerAxis]; ++inner) {
                    float* line = field.data() + std::int64_t(outer) * stride[std::size_t(outerAxis)] +
                                  inner * stride[std::size_t(innerAxis)];
                    const std::int64_t step = stride[std::size_t(a)];
                    // The line is copied out because transformLine still reads its input while
                    // writing results, and needs it contiguous.
                    for (std::size_t q = 0; q < n; ++q) scratch.values[q] = line[std::int64_t(q) * step];
                    transformLine(scratch, n, w);
                    for (std::size_t q = 0; q < n; ++q) line[std::int64_t(q) * step] = scratch.results[q];
                }
            }
        });
    }
    return RayGrid::make(r, std::move(field));
}

RayGrid marrowField(const RayVolume& anatomy, const RayCancellation& token)
{
    enum : std::uint8_t { unreached = 0, outside = 1, wall = 2 };
    const Int3 r = reducedSize(anatomy.grid.size, marrowGridTarget);
    const std::size_t count = std::size_t(r.x * r.y * r.z);
    token.throwIfCancelled();
    if (!anatomy.grid.isComplete()) return RayGrid::make(r, VoxelArray(count, 0.0f));  // no walls to enclose
    // One byte per cell lets workers write neighbouring cells without a data race, which packed
    // bits would not.
    std::vector<std::uint8_t> state(count, unreached);
    const RayMath::GridSampler sample(anatomy.grid);

    // Walls, and the cells on the faces of the grid that start the fill.
    parallelFor(std::size_t(r.z),
                [&](std::size_t begin, std::size_t end) {
                    for (auto z = std::int64_t(begin); z < std::int64_t(end); ++z) {
                        token.throwIfCancelled();
                        for (std::int64_t y = 0; y < r.y; ++y) {
                            for (std::int64_t x = 0; x < r.x; ++x) {
                                const Float3 centre{(float(x) + 0.5f) / float(r.x), (float(y) + 0.5f) / float(r.y),
                                                    (float(z) + 0.5f) / float(r.z)};
                                std::uint8_t& cellState = state[std::size_t(x + r.x * (y + r.y * z))];
                                // The wall test comes first, so a wall cell on a face never starts
                                // the fill. With only one or two cells along an axis, every cell
                                // lies on a face and no cavity can remain.
                                if (sample(centre) >= wallThreshold)
                                    cellState = wall;
                                else if (x == 0 || x == r.x - 1 || y == 0 || y == r.y - 1 || z == 0 || z == r.z - 1)
                                    cellState = outside;
                            }
                        }
                    }
                },
                {.grain = 1});

    // Breadth-first fill from the faces through the cells below the wall
    // threshold; walls stop it.
    std::vector<std::int64_t> queue;
    for (std::size_t c = 0; c < count; ++c)
        if (state[c] == outside) queue.push_back(std::int64_t(c));
    // The queue grows during the loop, so it is walked by index; push_back may move its storage.
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (i % 8192 == 0) token.throwIfCancelled();
        const std::int64_t c = queue[i];
        // Inverts c = x + r.x · (y + r.y · z): in a 4 × 3 × 2 grid, cell 17 is x = 1, y = 1, z =
        // 1.
        const std::int64_t x = c % r.x, y = (c / r.x) % r.y, z = c / (r.x * r.y);
        const auto visit = [&](bool inside, std::int64_t neighbour) {
            // The inside flag must be tested before the index is used: past the end of a row, c +
            // 1 would be the first cell of the next row, or lie outside the array. Marking on
            // queueing lets a cell enter only once.
            if (inside && state[std::size_t(neighbour)] == unreached) {
                state[std::size_t(neighbour)] = outside;
                queue.push_back(neighbour);
            }
        };
        visit(x > 0, c - 1);
        visit(x + 1 < r.x, c + 1);
        visit(y > 0, c - r.x);
        visit(y + 1 < r.y, c + r.x);
        visit(z > 0, c - r.x * r.y);
        visit(z + 1 < r.z, c + r.x * r.y);
    }

    VoxelArray field(count);
    // Walls and flooded cells both become 0; only open cells the fill never reached count as
    // cavity.
    for (std::size_t c = 0; c < count; ++c) field[c] = state[c] == unreached ? 1.0f : 0.0f;
    return RayGrid::make(r, std::move(field));
}

}  // namespace cardenor::VolumeRayFields
