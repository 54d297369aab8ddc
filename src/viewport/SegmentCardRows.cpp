/*
 * Builds the editable tolerance rows of a lesion's segment card and turns an edited value back
 * into a re-segmentation request. The row title is the key in both directions: rows() emits it and
 * withValue() compares against the same strings, so a title changed in one must change in the
 * other. write() starts from currentAdjustment(), so an edit builds on what was already requested
 * and leaves the other tolerances as they were.
 */
#include "viewport/SegmentCardRows.h"

#include <algorithm>

#include "measure/ImageMeasurement.h"
#include "segmentation/LesionMask.h"
#include "workspace/WorkspaceMarks.h"

namespace cardenor::segmentCard {

SegmentationAdjustment currentAdjustment(const WorkspaceMarks& owner, const ImageMeasurement& mark)
{
    // A mark with neither a request nor a mask gets a default-constructed adjustment.
    const auto& requested = owner.requestedAdjustments();
    if (const auto found = requested.find(mark.id); found != requested.end()) return found->second;
    return mark.segmentation ? mark.segmentation->adjustment() : SegmentationAdjustment{};
}

QString ToleranceRow::label() const
{
    const QString trimmed = unit.trimmed();
    return trimmed.isEmpty() ? title : title + u' ' + trimmed;
}

std::vector<ToleranceRow> rows(const ImageMeasurement& mark, const SegmentationAdjustment& adjustment, float diagonal)
{
    const auto row = [](QString title, QString unit, float value, ClosedRange<float> slider, ClosedRange<float> number) {
        ToleranceRow r{std::move(title), std::move(unit), value, slider, number};
        // The tests read r.title and r.unit because the parameters have been moved from by now.
        r.step = r.title == u"Radius" ? 0.5f : r.unit == u"%" ? 0.001f : 1.0f;
        r.multiplier = r.unit == u"%" ? 100.0f : 1.0f;
        return r;
    };
    std::vector<ToleranceRow> result;
    if (const auto& hu = adjustment.hu) {
        const bool lung = mark.segmentation && mark.segmentation->settings.mode == SegmentationMode::lung;
        const float floor = lung ? -1000.0f : -300.0f;
        // Each end widens to take in the current bound: outside lung mode a lower bound of -450
        // starts the slider at -450 instead of -300. The number range below is built from the
        // slider's, so it is never the narrower one.
        const ClosedRange<float> slider{std::min(hu->lowerBound, floor), std::max(hu->upperBound, 500.0f)};
        const ClosedRange<float> number{std::min(slider.lowerBound, -32768.0f), std::max(slider.upperBound, 65535.0f)};
        result.push_back(row(QStringLiteral("Min HU"), {}, hu->lowerBound, slider, number));
        result.push_back(row(QStringLiteral("Max HU"), {}, hu->upperBound, slider, number));
    } else {
        result.push_back(row(QStringLiteral("Threshold"), QStringLiteral("%"), adjustment.fraction, {0.05f, 1.0f},
                             {0.05f, 1.0f}));
    }
    const float r = adjustment.radius;
    const float r0 = mark.segmentation ? mark.segmentation->adjustment().radius : r;
    result.push_back(row(QStringLiteral("Radius"), QStringLiteral(" mm"), r, {std::min(r0, 0.5f), std::max(r, 100.0f)},
                         {std::min(r, 0.5f), std::max({diagonal, 100.0f, r})}));
    return result;
}

std::optional<SegmentationAdjustment> withValue(const SegmentationAdjustment& adjustment, const QString& title,
                                                float value)
{
    SegmentationAdjustment next = adjustment;
    if (title == u"Threshold") {
        next.fraction = value;
    } else if (title == u"Radius") {
        next.radius = value;
    } else if (title == u"Min HU" || title == u"Max HU") {
        if (!adjustment.hu) return std::nullopt;
        // The edited bound stops at the other one: with a window of 40 to 300, a minimum of 350
        // gives 300 to 300.
        const auto [lo, hi] = *adjustment.hu;
        next.hu = title == u"Min HU" ? ClosedRange<float>{std::min(value, hi), hi}
                                     : ClosedRange<float>{lo, std::max(value, lo)};
    } else {
        return std::nullopt;
    }
    return next;
}

void write(WorkspaceMarks& owner, const ImageMeasurement& mark, const QString& title, float value)
{
    // An unknown title, or an HU title without a window, sends no request.
    if (const auto next = withValue(currentAdjustment(owner, mark), title, value))
        owner.requestAdjustment(*next, mark.id);
}

}  // namespace cardenor::segmentCard
