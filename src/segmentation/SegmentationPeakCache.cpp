/*
 * Finds the largest sphere mean over a set of voxels by merging means kept from earlier calls with
 * those suvPeak computes for the rest.
 */
#include "segmentation/SegmentationPeakCache.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "volume/SUVPeak.h"

namespace cardenor {

std::optional<float> SegmentationPeakCache::peak(const Volume& volume, std::span<const Int3> cells,
                                                 const CancellationToken& token)
{
    std::lock_guard guard(lock);
    std::optional<float> best;
    std::vector<Int3> missing;
    for (Int3 cell : cells) {
        const auto found = means.find(cell);
        if (found == means.end()) {
            missing.push_back(cell);
        } else if (!std::isnan(found->second)) {
            // A stored NaN counts as found, so its centre is not computed again, but it is kept
            // out of the maximum.
            best = best ? std::max(*best, found->second) : found->second;
        }
    }
    if (missing.empty()) return best;
    means.reserve(means.size() + missing.size());
    const std::optional<float> computed =
        suvPeak(volume, missing, [this](Int3 centre, float mean) { means[centre] = mean; }, token);
    if (computed) best = best ? std::max(*best, *computed) : *computed;
    return best;
}

}  // namespace cardenor
