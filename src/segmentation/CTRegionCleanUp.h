#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/Cancellation.h"
#include "core/Int3.h"
#include "segmentation/LesionLine.h"

namespace cardenor {

class Volume;

// Cuts the thin bridges through which a CT region grown by HU window leaks
// into a neighbouring vessel, bowel loop or chest wall: a morphological
// opening (erosion along the fine axes, components of the core, dilation
// back) restricted to the parts that the reader's line and the start voxel
// point at, then the part still connected to the start. Shrinks `cells`
// and `cellList` in place, keeping the list's order; leaves both unchanged
// whenever it cannot decide (fewer than 32 cells, no core component of 4
// cells, nothing removed, the start removed). Throws only CancellationError,
// and then changes nothing.
void cleanUpCTRegion(const Volume& source, std::unordered_set<std::int64_t>& cells, std::vector<Int3>& cellList,
                     const LesionLine& line, Int3 start, const CancellationToken& token = {});

}  // namespace cardenor
