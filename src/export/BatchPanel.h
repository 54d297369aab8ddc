#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "scene/Pane.h"

namespace cardenor {

class BatchPlan;

// The rules of the batch export form, apart from its widgets.
namespace BatchPanel {

// The target picker's panes: the export panes, or the oblique tab's in its order.
std::vector<Pane> targetChoices(bool overOblique);

// "Number of slices   N", or "Number of projections   N" for the 3D MIP.
QString countLine(const BatchPlan& plan);

// The range slider's track: slice 1 sits 9 points from the left edge and
// the last slice 9 points from the right edge.
struct SliderTrack {
    double width = 0;
    std::int64_t count = 1;

    double x(std::int64_t slice) const;
    // The slice under a horizontal position, halves away from zero (not limited).
    std::int64_t slice(double x) const;
};

// What a finished export reports.
QString exportedMessage(std::int64_t count, const QString& path);
QString addedMessage(std::int64_t count);
const char* notIndexedMessage();

}  // namespace BatchPanel

}  // namespace cardenor
