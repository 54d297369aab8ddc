#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/Geometry.h"
#include "measure/ImageMeasurement.h"
#include "scene/Pane.h"

namespace cardenor {

struct Camera;

// The statistics card of one mark in one pane: where it floats, what it
// had to avoid, and the line that joins it to its mark.
struct StatisticsCard {
    // The expanded card when the two volumes the viewport compares for the
    // mark agree, and when they differ.
    static constexpr Size fullSize{184, 148};
    static constexpr Size compactSize{138, 110};
    // The unscaled content of a collapsed card.
    static constexpr Size collapsedContentSize{110, 22};

    ImageMeasurement mark;
    Rect expandedFrame;                // pane view points
    Pane pane = Pane::axial;
    std::vector<Rect> fixedObstacles;  // what the card had to avoid when laid out
    Size expandedContentSize;          // unscaled size of the expanded content
    bool docked = false;               // a docked card never collapses

    const QString& id() const { return mark.id; }

    bool isCollapsed() const { return !docked && mark.collapsedStatisticsPanes.contains(pane); }
    Size contentSize() const { return isCollapsed() ? collapsedContentSize : expandedContentSize; }
    // Frame width per content width; 1 for content without width.
    double scale() const;
    // The expanded frame, or the collapsed card centred where it was.
    Rect frame() const;
    // The connector from the card to the nearest visible part of its mark:
    // (point on the card, point on the mark); nothing when the mark is not
    // shown in the view or the card covers it.
    std::optional<std::pair<Point, Point>> connector(const Camera& camera, Pane pane, float thickness) const;
};

}  // namespace cardenor
