/*
 * Removes weakly attached parts of a grown CT region by working on byte and label maps over the
 * region's bounding box. Cells deep enough inside form a core, the core is split into components,
 * and each remaining cell is assigned to the nearest one. The drawn line and the start voxel then
 * choose components, whose cells are grown back and finally reduced to what connects to the start.
 * The caller's list and set are written only in the last lines, after every early return and
 * cancellation check, so they change together or not at all.
 */
#include "segmentation/CTRegionCleanUp.h"

#include <array>
#include <cmath>

#include "segmentation/CellMap.h"
#include "segmentation/VoxelGrid.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

using voxelgrid::neighbourSteps;
using voxelgrid::plus;

}  // namespace

void cleanUpCTRegion(const Volume& source, std::unordered_set<std::int64_t>& cells, std::vector<Int3>& cellList,
                     const LesionLine& line, Int3 start, const CancellationToken& token)
{
    if (cellList.size() < 32) return;
    const Int3 size = source.size();
    // Every neighbour of a cell inside the grid lies in the box.
    const CellMap region = CellMap::of(cellList, size, 1);
    const std::size_t boxCount = region.count();

    // The fine axes: a thick-slice axis is left out of the erosion.
    const Float3 spacing = source.spacing();
    const float finest = source.minimumSpacing();
    // With 0.7 × 0.7 × 5 mm voxels the limit is 1.225 mm, so z is left out; eroding along it would
    // leave a lesion two slices thick without any core. The indexing needs the two steps of axis k
    // at 2k and 2k + 1 of neighbourSteps.
    std::vector<Int3> fineSteps;
    for (int k = 0; k < 3; ++k)
        if (spacing[k] <= 1.75f * finest) {
            fineSteps.push_back(neighbourSteps[std::size_t(2 * k)]);
            fineSteps.push_back(neighbourSteps[std::size_t(2 * k + 1)]);
        }
    // The grid test has to come first, because the offset is only meaningful for voxels the box
    // covers.
    const auto isCell = [&](Int3 v) { return voxelgrid::inside(v, size) && region[region.offset(v)] != 0; };

    // Core: cells whose fine-axis neighbours are all cells, away from the
    // first and last column and row.
    std::vector<std::uint8_t> core(boxCount, 0);
    for (Int3 v : cellList) {
        if (v.x == 0 || v.y == 0 || v.x == size.x - 1 || v.y == size.y - 1) continue;
        bool inner = true;
        for (Int3 step : fineSteps)
            if (!isCell(plus(v, step))) {
                inner = false;
                break;
            }
        if (inner) core[region.offset(v)] = 1;
    }

    // Components of the core, in the list's order; those under 4 cells
    // leave the core.
    std::vector<std::int32_t> label(boxCount, -1);
    std::vector<std::uint8_t> visited(boxCount, 0);
    std::vector<std::vector<Int3>> components;
    std::vector<Int3> queue;
    for (Int3 v : cellList) {
        const std::size_t o = region.offset(v);
        if (!core[o] || visited[o]) continue;
        token.throwIfCancelled();
        queue.assign(1, v);
        // Marking a voxel when it is queued, not when it is taken out, keeps it from entering the
        // queue twice.
        visited[o] = 1;
        for (std::size_t head = 0; head < queue.size(); ++head)
            for (Int3 step : neighbourSteps) {
                const Int3 n = plus(queue[head], step);
                if (!voxelgrid::inside(n, size)) continue;
                const std::size_t no = region.offset(n);
                if (!core[no] || visited[no]) continue;
                visited[no] = 1;
                queue.push_back(n);
            }
        // These cells stay in the region and stay visited; they only stop counting as core, so the
        // spreading below can give them another component's label.
        if (queue.size() < 4) {
            for (Int3 c : queue) core[region.offset(c)] = 0;
            continue;
        }
        const auto number = std::int32_t(components.size());
        for (Int3 c : queue) label[region.offset(c)] = number;
        components.push_back(queue);
    }
    if (components.empty()) return;
    const bool several = components.size() >= 2;

    // The other cells take the label of the nearest component, breadth first.
    std::int32_t startLabel = 0;
    // With a single component this is skipped: startLabel stays 0, its index, and cells outside
    // the core keep label -1.
    if (several) {
        queue.clear();
        // All components start the search together, so a cell equally far from two of them goes to
        // the one with the lower number.
        for (const std::vector<Int3>& component : components) queue.insert(queue.end(), component.begin(), component.end());
        for (std::size_t head = 0; head < queue.size(); ++head) {
            if (head % 1024 == 0) token.throwIfCancelled();
            const Int3 current = queue[head];
            const std::int32_t currentLabel = label[region.offset(current)];
            for (Int3 step : neighbourSteps) {
                const Int3 n = plus(current, step);
                if (!isCell(n)) continue;
                std::int32_t& nl = label[region.offset(n)];
                if (nl >= 0) continue;
                nl = currentLabel;
                queue.push_back(n);
            }
        }
        startLabel = label[region.offset(start)];
        // The start has no path through the region to any core component, so there is nothing to
        // choose from.
        if (startLabel < 0) return;
    }

    // The components the line crosses (from 10 % to 90 % of it) are chosen
    // with the start's.
    std::vector<std::uint8_t> chosen(components.size(), 0);
    chosen[std::size_t(startLabel)] = 1;
    std::vector<std::uint8_t> kept(boxCount, 0);
    const Float3 along = line.b - line.a;
    const auto samples = std::max<std::int64_t>(1, std::int64_t(std::ceil(length(along) / (0.5f * finest))));
    // A 20 mm line at 0.5 mm finest spacing gives 80 steps over its middle 16 mm, one sample every
    // 0.2 mm, so no voxel of notable width is stepped over.
    for (std::int64_t j = 0; j <= samples; ++j) {
        const std::optional<Int3> voxel = voxelgrid::nearestVoxel(
            source.voxelCoordinate(line.a + along * (0.1f + 0.8f * float(j) / float(samples))), size);
        if (!voxel || !isCell(*voxel)) continue;
        const std::size_t o = region.offset(*voxel);
        if (several && label[o] < 0) continue;
        chosen[std::size_t(several ? label[o] : 0)] = 1;
        // A cell under the line is kept even where it is too thin to have core next to it.
        kept[o] = 1;
    }

    // The dilation back: core cells of the chosen components and the cells
    // next to one (26-neighbourhood).
    const auto chosenLabel = [&](std::size_t o) { return !several || (label[o] >= 0 && chosen[std::size_t(label[o])]); };
    for (Int3 v : cellList) {
        const std::size_t o = region.offset(v);
        if (several && !chosenLabel(o)) continue;
        bool keep = core[o] != 0;
        for (std::int64_t dz = -1; dz <= 1 && !keep; ++dz)
            for (std::int64_t dy = -1; dy <= 1 && !keep; ++dy)
                for (std::int64_t dx = -1; dx <= 1 && !keep; ++dx) {
                    const Int3 n{v.x + dx, v.y + dy, v.z + dz};
                    if (!voxelgrid::inside(n, size)) continue;
                    const std::size_t no = region.offset(n);
                    keep = core[no] && chosenLabel(no);
                }
        if (keep) kept[o] = 1;
    }
    std::size_t keptCount = 0;
    for (Int3 v : cellList) keptCount += kept[region.offset(v)];
    // The start must be a cell, since its offset is taken without a bounds test. From here on
    // nothing checks the token, which keeps the update whole.
    if (keptCount == cellList.size() || !kept[region.offset(start)]) return;

    // What stays connected to the start.
    std::vector<std::uint8_t> final(boxCount, 0);
    queue.assign(1, start);
    final[region.offset(start)] = 1;
    for (std::size_t head = 0; head < queue.size(); ++head)
        for (Int3 step : neighbourSteps) {
            const Int3 n = plus(queue[head], step);
            if (!isCell(n)) continue;
            const std::size_t no = region.offset(n);
            if (!kept[no] || final[no]) continue;
            final[no] = 1;
            queue.push_back(n);
        }

    // The set is rebuilt from the shortened list so that both name the same voxels.
    std::erase_if(cellList, [&](Int3 v) { return !final[region.offset(v)]; });
    cells.clear();
    cells.reserve(cellList.size());
    for (Int3 v : cellList) cells.insert(voxelgrid::indexOf(v, size));
}

}  // namespace cardenor
