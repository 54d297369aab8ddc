#include "render/RayGridMaxima.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "core/Parallel.h"

namespace cardenor {

namespace {

constexpr std::int64_t blockSide = std::int64_t(1) << RayGridMaxima::blockShift;

float larger(float a, float b) { return b > a ? b : a; }  // NaN b is left out

// The cells of block b along an axis of n cells: its own and the next one.
std::int64_t firstCell(std::int64_t b) { return b * blockSide; }
std::int64_t lastCell(std::int64_t b, std::int64_t n) { return std::min(b * blockSide + blockSide, n - 1); }

}  // namespace

RayGridMaxima::RayGridMaxima(const RayGrid& grid)
{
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
                        for (std::int64_t z = firstCell(bz); z <= lastCell(bz, s.z); ++z) {
                            for (std::int64_t y = 0; y < s.y; ++y) {
                                const float* cells = values + s.x * (y + s.y * z);
                                for (std::int64_t bx = 0; bx < blocks_.x; ++bx) {
                                    float m = none;
                                    for (std::int64_t x = firstCell(bx); x <= lastCell(bx, s.x); ++x)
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

std::shared_ptr<const RayGridMaxima> RayGridMaxima::of(const RayGrid& grid)
{
    struct Entry {
        const std::vector<float>* values;
        Int3 size;
        std::weak_ptr<const std::vector<float>> owner;
        std::shared_ptr<const RayGridMaxima> maxima;
    };
    static std::mutex mutex;
    static std::vector<Entry> entries;

    {
        const std::lock_guard lock(mutex);
        std::erase_if(entries, [](const Entry& e) { return e.owner.expired(); });
        for (const Entry& e : entries)
            if (e.values == grid.values.get() && e.size == grid.size) return e.maxima;
    }
    auto maxima = std::make_shared<const RayGridMaxima>(grid);
    const std::lock_guard lock(mutex);
    for (const Entry& e : entries)
        if (e.values == grid.values.get() && e.size == grid.size) return e.maxima;  // made meanwhile elsewhere
    entries.push_back({grid.values.get(), grid.size, grid.values, maxima});
    return maxima;
}

RayEmptySpace::RayEmptySpace(const RayGridMaxima& maxima, float emptyUpTo) : blocks_(maxima.blocks())
{
    const Int3 n = blocks_;
    const auto count = std::size_t(n.x * n.y * n.z);
    distances_.resize(count);
    const float* largest = maxima.data();
    for (std::size_t b = 0; b < count; ++b) distances_[b] = largest[b] <= emptyUpTo ? reach : 0;

    // Each round lowers a block to one more than the least of its 26
    // neighbours (a box minimum, axis by axis); `reach` rounds give the
    // chessboard distance up to `reach`. Blocks beyond the grid do not count.
    std::vector<std::uint8_t> least(count);
    const auto boxMinimum = [&](std::int64_t stride, std::int64_t extent, std::vector<std::uint8_t>& from,
                                std::vector<std::uint8_t>& to) {
        parallelFor(
            count,
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t b = begin; b < end; ++b) {
                    const std::int64_t along = std::int64_t(b) / stride % extent;
                    std::uint8_t m = from[b];
                    if (along > 0) m = std::min(m, from[b - std::size_t(stride)]);
                    if (along + 1 < extent) m = std::min(m, from[b + std::size_t(stride)]);
                    to[b] = m;
                }
            },
            {.grain = 16384});
    };
    std::vector<std::uint8_t> scratch(count);
    for (int round = 0; round < reach; ++round) {
        boxMinimum(1, n.x, distances_, least);
        boxMinimum(n.x, n.y, least, scratch);
        boxMinimum(n.x * n.y, n.z, scratch, least);
        bool changed = false;
        for (std::size_t b = 0; b < count; ++b) {
            const auto next = std::uint8_t(std::min<int>(distances_[b], least[b] + 1));
            changed |= next != distances_[b];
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
