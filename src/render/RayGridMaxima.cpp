#include "render/RayGridMaxima.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "core/Parallel.h"

namespace cardenor {

namespace {

float larger(float a, float b) { return b > a ? b : a; }  // NaN b is left out

// The cells of block b of `side` cells along an axis of n cells: its own and the next one.
std::int64_t firstCell(std::int64_t b, std::int64_t side) { return b * side; }
std::int64_t lastCell(std::int64_t b, std::int64_t side, std::int64_t n) { return std::min(b * side + side, n - 1); }

}  // namespace

RayGridMaxima::RayGridMaxima(const RayGrid& grid, int shift) : shift_(shift)
{
    const std::int64_t blockSide = std::int64_t(1) << shift;
    const Int3 s = grid.size;
    blocks_ = {(s.x + blockSide - 1) / blockSide, (s.y + blockSide - 1) / blockSide, (s.z + blockSide - 1) / blockSide};
    constexpr float none = -std::numeric_limits<float>::infinity();
    maxima_.assign(std::size_t(blocks_.x * blocks_.y * blocks_.z), none);
    const float* values = grid.data();

    parallelFor(std::size_t(blocks_.z),
                [&](std::size_t begin, std::size_t end) {
                    std::vector<float> row(std::size_t(blocks_.x));
                    for (auto bz = std::int64_t(begin); bz < std::int64_t(end); ++bz) {
                        float* plane = maxima_.data() + bz * blocks_.x * blocks_.y;
                        for (std::int64_t z = firstCell(bz, blockSide); z <= lastCell(bz, blockSide, s.z); ++z) {
                            for (std::int64_t y = 0; y < s.y; ++y) {
                                const float* cells = values + s.x * (y + s.y * z);
                                for (std::int64_t bx = 0; bx < blocks_.x; ++bx) {
                                    float m = none;
                                    for (std::int64_t x = firstCell(bx, blockSide); x <= lastCell(bx, blockSide, s.x); ++x)
                                        m = larger(m, cells[x]);
                                    row[std::size_t(bx)] = m;
                                }
                                // Row y counts for its own block and, on a block's first
                                // row, for the block before it.
                                const std::int64_t own = y / blockSide;
                                const std::int64_t from = y % blockSide == 0 && y > 0 ? own - 1 : own;
                                for (std::int64_t by = from; by <= own; ++by)
                                    for (std::int64_t bx = 0; bx < blocks_.x; ++bx) {
                                        float& m = plane[bx + blocks_.x * by];
                                        m = larger(m, row[std::size_t(bx)]);
                                    }
                            }
                        }
                    }
                },
                {.grain = 1});
}

std::shared_ptr<const RayGridMaxima> RayGridMaxima::of(const RayGrid& grid, int shift)
{
    struct Entry {
        const VoxelArray* values;
        Int3 size;
        int shift;
        std::weak_ptr<const VoxelArray> owner;
        std::shared_ptr<const RayGridMaxima> maxima;
    };
    static std::mutex mutex;
    static std::vector<Entry> entries;

    {
        const std::lock_guard lock(mutex);
        std::erase_if(entries, [](const Entry& e) { return e.owner.expired(); });
        for (const Entry& e : entries)
            if (e.values == grid.values.get() && e.size == grid.size && e.shift == shift) return e.maxima;
    }
    auto maxima = std::make_shared<const RayGridMaxima>(grid, shift);
    const std::lock_guard lock(mutex);
    for (const Entry& e : entries)
        if (e.values == grid.values.get() && e.size == grid.size && e.shift == shift)
            return e.maxima;  // made meanwhile elsewhere
    entries.push_back({grid.values.get(), grid.size, shift, grid.values, maxima});
    return maxima;
}

RayEmptySpace::RayEmptySpace(const RayGridMaxima& maxima, float emptyUpTo)
    : shift_(maxima.shift()), blocks_(maxima.blocks())
{
    const Int3 n = blocks_;
    const auto count = std::size_t(n.x * n.y * n.z);
    distances_.resize(count);
    const float* largest = maxima.data();
    for (std::size_t b = 0; b < count; ++b) distances_[b] = largest[b] <= emptyUpTo ? reach : 0;

    // Each round lowers a block to one more than the least of its 26
    // neighbours (a box minimum, axis by axis); `reach` rounds give the
    // chessboard distance up to `reach`. Blocks beyond the grid do not count.
    // The passes go row by row, plane by plane, so that they vectorise: the
    // field is rebuilt whenever a look's window moves.
    using Bytes = std::vector<std::uint8_t>;
    const std::int64_t row = n.x, plane = n.x * n.y;
    // to[k] = min(from[k − stride], from[k], from[k + stride]) over `length`
    // bytes, the neighbours only where `before` and `after` say they exist.
    // One loop per case: -O2 neither unswitches nor vectorises a loop that tests them.
    const auto least3 = [](const std::uint8_t* from, std::uint8_t* to, std::int64_t length, std::int64_t stride,
                           bool before, bool after) {
        if (before && after)
            for (std::int64_t k = 0; k < length; ++k)
                to[k] = std::min(std::min(from[k - stride], from[k]), from[k + stride]);
        else if (before)
            for (std::int64_t k = 0; k < length; ++k) to[k] = std::min(from[k - stride], from[k]);
        else if (after)
            for (std::int64_t k = 0; k < length; ++k) to[k] = std::min(from[k], from[k + stride]);
        else
            std::copy(from, from + length, to);
    };
    // One pass over every plane z, in parallel.
    const auto planes = [&](const auto& pass) {
        parallelFor(std::size_t(n.z),
                    [&](std::size_t begin, std::size_t end) {
                        for (auto z = std::int64_t(begin); z < std::int64_t(end); ++z) pass(z);
                    },
                    {.grain = 8});
    };
    Bytes least(count), scratch(count);
    for (int round = 0; round < reach; ++round) {
        planes([&](std::int64_t z) {  // along x
            for (std::int64_t y = 0; y < n.y; ++y) {
                const std::int64_t at = z * plane + y * row;
                const std::uint8_t* from = distances_.data() + at;
                std::uint8_t* to = least.data() + at;
                if (n.x == 1) {
                    to[0] = from[0];
                    continue;
                }
                to[0] = std::min(from[0], from[1]);
                least3(from + 1, to + 1, n.x - 2, 1, true, true);
                to[n.x - 1] = std::min(from[n.x - 1], from[n.x - 2]);
            }
        });
        planes([&](std::int64_t z) {  // along y
            for (std::int64_t y = 0; y < n.y; ++y) {
                const std::int64_t at = z * plane + y * row;
                least3(least.data() + at, scratch.data() + at, row, row, y > 0, y + 1 < n.y);
            }
        });
        planes([&](std::int64_t z) {  // along z
            const std::int64_t at = z * plane;
            least3(scratch.data() + at, least.data() + at, plane, plane, z > 0, z + 1 < n.z);
        });
        // A round that changes nothing ends the work.
        std::uint8_t changed = 0;
        for (std::size_t b = 0; b < count; ++b) {
            const std::uint8_t old = distances_[b];
            const std::uint8_t next = std::min<std::uint8_t>(old, std::uint8_t(least[b] + 1));
            changed |= std::uint8_t(next ^ old);
            distances_[b] = next;
        }
        if (!changed) break;
    }
}

std::shared_ptr<const RayEmptySpace> RayEmptySpace::of(const std::shared_ptr<const RayGridMaxima>& maxima,
                                                       float emptyUpTo)
{
    struct Entry {
        std::weak_ptr<const RayGridMaxima> maxima;
        float bound;
        std::shared_ptr<const RayEmptySpace> space;
    };
    static std::mutex mutex;
    static std::vector<Entry> entries;
    constexpr std::size_t kept = 4;

    const auto find = [&]() -> std::shared_ptr<const RayEmptySpace> {
        std::erase_if(entries, [](const Entry& e) { return e.maxima.expired(); });
        for (const Entry& e : entries)
            if (e.maxima.lock() == maxima && (e.bound == emptyUpTo || (e.bound != e.bound && emptyUpTo != emptyUpTo)))
                return e.space;
        return nullptr;
    };
    {
        const std::lock_guard lock(mutex);
        if (auto found = find()) return found;
    }
    auto space = std::make_shared<const RayEmptySpace>(*maxima, emptyUpTo);
    const std::lock_guard lock(mutex);
    if (auto found = find()) return found;  // made meanwhile elsewhere
    if (entries.size() == kept) entries.erase(entries.begin());
    entries.push_back({maxima, emptyUpTo, space});
    return space;
}

}  // namespace cardenor
