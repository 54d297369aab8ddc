#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/Geometry.h"

namespace cardenor {

// The statistics callouts of a MIP pane: stacked in up to two columns along
// the pane's sides (right first), all shrunk by one scale when they do not
// fit, and each callout the reader dragged moved as near its place as it
// goes without covering another.
struct MIPCalloutLayout {
    // One frame per size, in input order. `preferredCenters` are unit
    // coordinates of the pane (missing elements count as absent);
    // `headerRows` the text rows at the pane's top. Empty without sizes or
    // for an empty pane.
    static std::vector<Rect> frames(const std::vector<Size>& sizes,
                                    const std::vector<std::optional<Point>>& preferredCenters,
                                    std::int64_t headerRows, Size paneSize);
};

}  // namespace cardenor
