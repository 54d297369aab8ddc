// The search for the scanner couch behind the patient in a CT volume.
//
// The posterior 52 % of the volume's box is cut into square cells in the
// x–y plane; each cell is classified by 15 samples along z (air, solid,
// core). The couch is found two ways: as a thin solid run with air above it
// in most columns at a steady height, and, on volumes long enough, as a wide
// thin component of core cells. Either marks the cells the mask hides at
// every z.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/Uuid.h"
#include "volume/Volume.h"
#include "vrt/VRTMask.h"

namespace cardenor {

namespace {

struct Run {
    std::int64_t top = 0;
    std::int64_t bottom = 0;
};

struct Grid {
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    std::vector<std::uint8_t> air, solid, core, table;

    std::size_t at(std::int64_t row, std::int64_t column) const { return std::size_t(row * columns + column); }
};

// Step 4: the table top of one column, scanned upward from the most
// posterior row: a solid run no thicker than 35 mm under `air` rows of air.
std::optional<Run> columnRun(const Grid& g, std::int64_t c, std::int64_t airRows, double step)
{
    std::int64_t n = g.rows - 1;
    while (n >= airRows) {
        if (!g.solid[g.at(n, c)]) {
            --n;
            continue;
        }
        std::int64_t top = n;
        while (top > 0 && g.solid[g.at(top - 1, c)]) --top;
        if (top < airRows) return std::nullopt;
        bool clear = double(n - top + 1) * step <= 35;
        for (std::int64_t r = top - 1; clear && r >= top - airRows; --r) clear = g.air[g.at(r, c)] != 0;
        if (clear) return Run{top, n};
        n = top - 1;
    }
    return std::nullopt;
}

// Step 5: neighbouring runs at a steady height that span most of the width.
void markSegments(Grid& g, const std::vector<std::optional<Run>>& runs)
{
    const std::int64_t columns = g.columns;
    std::int64_t m = 0;
    while (m < columns) {
        if (!runs[std::size_t(m)]) {
            ++m;
            continue;
        }
        std::int64_t end = m + 1;
        while (end < columns && runs[std::size_t(end)] &&
               std::abs(runs[std::size_t(end)]->bottom - runs[std::size_t(end - 1)]->bottom) <= 3)
            ++end;
        const bool accepted = end > 2 * columns / 3 && end - m > 2 * columns / 5 && m < columns / 3 &&
                              runs[std::size_t(m)]->bottom > g.rows / 4;
        if (accepted) {
            for (std::int64_t c = m; c < end; ++c) {
                const Run& run = *runs[std::size_t(c)];
                for (std::int64_t r = std::max<std::int64_t>(run.top - 1, 0);
                     r <= std::min(run.bottom + 1, g.rows - 1); ++r)
                    g.table[g.at(r, c)] = 1;
            }
        }
        m = end;
    }
}

// Step 6: wide, thin 8-connected components of core cells that reach the
// middle column below the top third of the grid. Grown with an explicit
// list: a couch may hold a hundred thousand cells.
void markComponents(Grid& g, double step)
{
    const std::int64_t columns = g.columns, rows = g.rows;
    std::vector<std::uint8_t> core = g.core;
    std::vector<std::int64_t> lowest(static_cast<std::size_t>(columns)), highest(static_cast<std::size_t>(columns));
    std::vector<std::int64_t> cells, pending, touched;
    for (std::int64_t seed = 0; seed < rows * columns; ++seed) {
        if (!core[std::size_t(seed)]) continue;
        core[std::size_t(seed)] = 0;
        cells.clear();
        pending.assign(1, seed);
        std::fill(lowest.begin(), lowest.end(), -1);
        std::fill(highest.begin(), highest.end(), -1);
        while (!pending.empty()) {
            const std::int64_t cell = pending.back();
            pending.pop_back();
            cells.push_back(cell);
            const std::int64_t r = cell / columns, c = cell % columns;
            auto& low = lowest[std::size_t(c)];
            auto& high = highest[std::size_t(c)];
            low = low < 0 ? r : std::min(low, r);
            high = std::max(high, r);
            for (std::int64_t nr = std::max<std::int64_t>(r - 1, 0); nr <= std::min(r + 1, rows - 1); ++nr)
                for (std::int64_t nc = std::max<std::int64_t>(c - 1, 0); nc <= std::min(c + 1, columns - 1); ++nc) {
                    const std::size_t next = g.at(nr, nc);
                    if (!core[next]) continue;
                    core[next] = 0;
                    pending.push_back(std::int64_t(next));
                }
        }
        touched.clear();
        std::int64_t atTop = 0;
        std::vector<std::int64_t> thickness;
        for (std::int64_t c = 0; c < columns; ++c) {
            if (lowest[std::size_t(c)] < 0) continue;
            touched.push_back(c);
            if (lowest[std::size_t(c)] <= 1) ++atTop;
            thickness.push_back(highest[std::size_t(c)] - lowest[std::size_t(c)] + 1);
        }
        const auto count = std::int64_t(touched.size());
        if (count <= 2 * columns / 5) continue;
        if (!(touched.front() < columns / 3 && touched.back() > 2 * columns / 3)) continue;
        if (!(atTop * 5 < count)) continue;
        std::sort(thickness.begin(), thickness.end());
        if (double(thickness[std::size_t(count * 9 / 10)]) * step > 40) continue;
        const std::int64_t middle = highest[std::size_t(columns / 2)];
        if (!(middle >= 0 && middle > rows / 3)) continue;
        for (const std::int64_t cell : cells) {
            const std::int64_t r = cell / columns, c = cell % columns;
            for (std::int64_t nr = std::max<std::int64_t>(r - 1, 0); nr <= std::min(r + 1, rows - 1); ++nr)
                for (std::int64_t nc = std::max<std::int64_t>(c - 1, 0); nc <= std::min(c + 1, columns - 1); ++nc)
                    g.table[g.at(nr, nc)] = 1;
        }
    }
}

}  // namespace

std::optional<VRTMask> VRTMask::detectScannerTable(const Volume& volume)
{
    if (volume.modality() != u"CT" || volume.size().z < 2) return std::nullopt;
    Float3 low = volume.worldCorners()[0], high = low;
    for (const Float3& corner : volume.worldCorners()) {
        low = minimum(low, corner);
        high = maximum(high, corner);
    }
    const double kx = low.x, ky = low.y, kz = low.z;
    const double spanX = double(high.x) - kx, spanY = double(high.y) - ky, spanZ = double(high.z) - kz;
    if (!(spanZ >= 2) || !std::isfinite(spanX) || !std::isfinite(spanY) || !std::isfinite(spanZ)) return std::nullopt;

    const double step = std::max({1.25, spanX / 600, spanY / 600});
    const double y0 = ky + 0.48 * spanY;
    Grid g;
    g.columns = std::int64_t(std::ceil(spanX / step));
    g.rows = std::int64_t(std::ceil((double(high.y) - y0) / step));
    if (g.columns < 32 || g.rows < 12) return std::nullopt;
    const auto cells = std::size_t(g.columns * g.rows);
    g.air.assign(cells, 0);
    g.solid.assign(cells, 0);
    g.core.assign(cells, 0);
    g.table.assign(cells, 0);

    // Step 3: the profile of each cell along z. A missing sample, and one
    // that is not a number (whose sort would be undefined), counts as air.
    std::array<float, 15> heights{};
    for (std::size_t k = 0; k < heights.size(); ++k) heights[k] = float(kz + double(k + 1) * spanZ / 16);
    std::array<float, 15> profile{};
    for (std::int64_t r = 0; r < g.rows; ++r) {
        const auto y = float(y0 + (double(r) + 0.5) * step);
        for (std::int64_t c = 0; c < g.columns; ++c) {
            const auto x = float(kx + (double(c) + 0.5) * step);
            for (std::size_t k = 0; k < heights.size(); ++k) {
                const std::optional<float> value = volume.sample(Float3{x, y, heights[k]});
                profile[k] = value && !std::isnan(*value) ? *value : -1024.0f;
            }
            std::sort(profile.begin(), profile.end());
            const std::size_t i = g.at(r, c);
            const float spread = profile[12] - profile[2];
            g.air[i] = profile[9] < -860;
            g.solid[i] = profile[2] > -820 && spread < 425;
            g.core[i] = profile[2] > -750 && spread < 280;
        }
    }

    // The rows of air required above the couch: 3 mm, at least 2 cells.
    const auto ceiled = std::int64_t(std::ceil(3 / step));
    const std::int64_t airRows = ceiled >= 3 ? ceiled : 2;
    std::vector<std::optional<Run>> runs(std::size_t(g.columns));
    for (std::int64_t c = 0; c < g.columns; ++c)
        if (airRows < g.rows) runs[std::size_t(c)] = columnRun(g, c, airRows, step);
    markSegments(g, runs);
    if (volume.size().z >= 16 && spanZ >= 70) markComponents(g, step);

    if (std::find(g.table.begin(), g.table.end(), 1) == g.table.end()) return std::nullopt;
    const auto s = float(step);
    VRTMask mask;
    mask.id = QString::fromLatin1(makeUuidText());
    mask.u = {1 / s, 0, 0, -float(kx) / s};
    mask.v = {0, 1 / s, 0, -float(y0) / s};
    mask.width = g.columns;
    mask.height = g.rows;
    mask.pixels = std::move(g.table);
    mask.projectionAxis = {0, 0, 0, 1};
    return mask;
}

}  // namespace cardenor
