/*
 * Holds the texts, the target order and the slider arithmetic of the batch export form; x() and
 * slice() reverse each other over the same track, so a change to the 9 point inset must be made in
 * both.
 */
#include "export/BatchPanel.h"

#include <algorithm>
#include <cmath>

#include "export/BatchPlan.h"

namespace cardenor::BatchPanel {

std::vector<Pane> targetChoices(bool overOblique)
{
    if (overOblique) return {Pane::sagittal, Pane::axial, Pane::coronal};
    return BatchPlan::targets();
}

QString countLine(const BatchPlan& plan)
{
    return QStringLiteral("Number of ") +
           (plan.target() == Pane::mip ? QStringLiteral("projections") : QStringLiteral("slices")) +
           QStringLiteral("   ") + QString::number(plan.frameCount());
}

double SliderTrack::x(std::int64_t n) const
{
    // At a width of 218 with 101 slices the track is 200 points long: slice 1 sits at 9, slice 51
    // at 109 and slice 101 at 209.
    const double track = std::max(width - 18, 1.0);
    const double divisor = double(std::max<std::int64_t>(count - 1, 1));
    return track * double(n - 1) / divisor + 9;
}

std::int64_t SliderTrack::slice(double at) const
{
    const double track = std::max(width - 18, 1.0);
    const double value = std::round(double(count - 1) * (at - 9) / track);
    if (!std::isfinite(value)) return 1;
    // The bounds keep the cast to an integer defined; the result can still lie outside 1 to count.
    return std::int64_t(std::clamp(value, -1e15, 1e15)) + 1;
}

QString exportedMessage(std::int64_t count, const QString& path)
{
    // The path goes in last, so that a "%1" within it is not taken for a placeholder.
    return QStringLiteral("Exported %1 images to %2").arg(count).arg(path);
}

QString addedMessage(std::int64_t count) { return QStringLiteral("Added %1 images to the current study.").arg(count); }

const char* notIndexedMessage() { return "The derived series could not be indexed in the open study."; }

}  // namespace cardenor::BatchPanel
