#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "core/ClosedRange.h"
#include "segmentation/SegmentationAdjustment.h"

namespace cardenor {

class WorkspaceMarks;
struct ImageMeasurement;

// The adjustment rows of an editable segment card: which tolerances a
// lesion offers, their ranges and steps, and how an edited value becomes a
// re-segmentation request of the owner workspace.
namespace segmentCard {

// The owner's requested adjustment for the lesion, else the mask's own.
SegmentationAdjustment currentAdjustment(const WorkspaceMarks& owner, const ImageMeasurement& mark);

struct ToleranceRow {
    QString title;  // "Threshold", "Min HU", "Max HU", "Radius"
    QString unit;   // "%", "", " mm"
    float value = 0;
    ClosedRange<float> sliderRange;
    ClosedRange<float> numberRange;
    float step = 1;
    float multiplier = 1;  // shown value = stored value × multiplier

    // The row's text: the title, then the trimmed unit after a blank.
    QString label() const;
};

// "Min HU" and "Max HU" with an HU window, else "Threshold"; then "Radius".
// `diagonal` is the length of the source volume's extent (mm).
std::vector<ToleranceRow> rows(const ImageMeasurement& mark, const SegmentationAdjustment& adjustment, float diagonal);

// The adjustment with one row's value written, or nothing (an HU bound
// without a window). The HU minimum stays at or below the maximum and the
// maximum at or above the minimum.
std::optional<SegmentationAdjustment> withValue(const SegmentationAdjustment& adjustment, const QString& title,
                                                float value);
// Writes the value through the owner's adjustment request.
void write(WorkspaceMarks& owner, const ImageMeasurement& mark, const QString& title, float value);

}  // namespace segmentCard
}  // namespace cardenor
