// How the export preview edits a plan: range ends, the whole range, the
// shown slices, crop edges, and the spoken geometry of the target.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "export/BatchPlanEditing.h"

#include "export/BatchPlan.h"

namespace cardenor {

namespace {

// The shortest decimal that reads back as the same float, with at least one
// fraction digit ("250.0").
QString shortestText(float value)
{
    // Fixed notation of a float stays below 64 characters (the largest has 39 integer digits), so
    // the conversion cannot run out of room.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // to_chars writes a whole number without a point, so 250 becomes "250.0"; infinity and NaN
    // keep their plain text.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

}  // namespace

float clampedLevel(const ExportStack& stack, std::int64_t slice)
{
    // The inner max keeps the bounds of std::clamp in order for an empty stack, which then asks
    // for slice 1. With 40 slices, 55 becomes 40.
    return stack.level(std::clamp<std::int64_t>(slice, 1, std::max<std::int64_t>(stack.count, 1)));
}

QString lpsText(Float3 point)
{
    return QString::asprintf("%.6f, %.6f, %.6f", double(point.x), double(point.y), double(point.z));
}

void BatchPlan::setRangeBound(std::int64_t slice, bool lower)
{
    const ClosedRange<std::int64_t> range = targetRange();
    const auto stack = stacks.find(target());
    const std::int64_t count = stack == stacks.end() ? 1 : stack->second.count;
    // The other end is applied last and so wins. With range 10 … 50 of 80 slices, a lower end of
    // 60 becomes 50, an upper end of 5 becomes 10 and one of 90 becomes 80.
    const std::int64_t bound = lower ? std::min(std::max<std::int64_t>(slice, 1), range.upperBound)
                                     : std::max(std::min(slice, count), range.lowerBound);
    // Written only when the end really moves, so that a drag held against a limit does not emit
    // `changed` for the range.
    if (bound != (lower ? range.lowerBound : range.upperBound)) {
        PaneMap<ClosedRange<std::int64_t>> edited = ranges();
        edited[target()] = lower ? ClosedRange<std::int64_t>{bound, range.upperBound}
                                      : ClosedRange<std::int64_t>{range.lowerBound, bound};
        ranges.set(std::move(edited));
    }
    // The preview follows the handle, also when the end stays.
    showSlice(bound);
}

void BatchPlan::setRangeBound(Float3 point, bool lower)
{
    const auto stack = stacks.find(target());
    if (stack == stacks.end()) return;
    // The dot product with the stack's axis turns the point into a level along that axis, which
    // nearestSlice maps to an index.
    setRangeBound(stack->second.nearestSlice(dot(point, stack->second.axis)), lower);
}

// `delta` counts from the start of the drag, so repeated calls do not add up. With 10 … 30 of 40
// slices, a delta of 25 is cut to 10 and gives 20 … 40; a delta of -15 is cut to -9 and gives 1 …
// 21.
void BatchPlan::shiftRange(std::int64_t lower, std::int64_t upper, std::int64_t delta, std::int64_t current)
{
    const auto stack = stacks.find(target());
    if (stack == stacks.end()) return;
    // The range keeps its length and stays within 1 … count.
    const std::int64_t cut = std::max(std::min(delta, stack->second.count - upper), 1 - lower);
    const ClosedRange<std::int64_t> moved{lower + cut, upper + cut};
    // Compared with the plan's present range, not the one the drag began with, so dragging back to
    // the start is still written.
    if (moved == targetRange()) return;
    PaneMap<ClosedRange<std::int64_t>> edited = ranges();
    edited[target()] = moved;
    ranges.set(std::move(edited));
    // Moves by the cut distance, so the shown slice keeps its place in the range when the drag
    // hits an end of the stack.
    showSlice(std::max(std::min(current + cut, moved.upperBound), moved.lowerBound));
}

void BatchPlan::showSlice(std::int64_t slice)
{
    const auto stack = stacks.find(target());
    if (stack == stacks.end()) return;
    const Camera view = camera(target(), clampedLevel(stack->second, slice), previewSize());
    const Rect frame = cropFrame();
    // The crop centre on the requested slice, as a world point; projecting it on each stack's axis
    // gives the slice where that pane crosses it.
    const Float3 crossing = view.worldPoint({frame.x + frame.width / 2, frame.y + frame.height / 2});
    PaneMap<std::int64_t> shown;
    for (const auto& [pane, paneStack] : stacks) shown[pane] = paneStack.nearestSlice(dot(crossing, paneStack.axis));
    if (shown != slices()) slices.set(std::move(shown));
}

void BatchPlan::setCropEdge(bool horizontal, bool low, Float3 point)
{
    const Size preview = previewSize();
    const Point at = camera(target(), std::nullopt, preview).viewPoint(point);
    const double coordinate = horizontal ? at.x : at.y;
    const double side = horizontal ? preview.width : preview.height;
    // Crop edges are fractions of the preview side. A side under one point is not divided by,
    // which also covers zero.
    const double position = side >= 1 ? coordinate / side : coordinate;
    // Three points as a fraction, capped at 5 %: a side of 600 gives 0.005, while a side of 40
    // would give 0.075 and gets 0.05.
    const double minimum = side >= 1 ? std::min(3 / side, 0.05) : 0.05;

    const Rect current = cropRect();
    double lowEdge = horizontal ? current.x : current.y;
    double highEdge = lowEdge + (horizontal ? current.width : current.height);
    if (low) {
        // The gap is applied before the limit of 0, so the edge never leaves the preview. With the
        // high edge at 0.6 and a gap of 0.005, a position of 0.9 becomes 0.595. NaN resets the low
        // edge to 0 but leaves the high edge where it is.
        lowEdge = std::isnan(position) ? 0 : std::max(std::min(position, highEdge - minimum), 0.0);
    } else {
        highEdge = std::isnan(position) ? highEdge : std::min(std::max(position, lowEdge + minimum), 1.0);
    }
    Rect edited = current;
    if (horizontal) {
        edited.x = lowEdge;
        edited.width = highEdge - lowEdge;
    } else {
        edited.y = lowEdge;
        edited.height = highEdge - lowEdge;
    }
    if (edited == current) return;
    if (horizontal && preferences) preferences->cropWidth = edited.width;
    PaneMap<Rect> crop = crops();
    crop[target()] = edited;
    crops.set(std::move(crop));
    // A new crop has a new centre, so the slices of the other panes are worked out again; this
    // must follow the write of `crops`.
    if (stacks.contains(target())) {
        if (const std::optional<float> level = centerLevel())
            showSlice(stacks.at(target()).nearestSlice(*level));
    }
}

QString BatchPlan::geometryDescription() const
{
    const QString title = rawValue(target());
    if (target() == Pane::mip || !canExport()) return title;
    const Camera view = camera(target(), std::nullopt, previewSize());
    const Rect frame = cropFrame();
    const Float3 origin = view.worldPoint({frame.minX(), frame.minY()});
    const auto stack = stacks.find(target());
    const std::int64_t shown =
        stack == stacks.end() ? 1 : stack->second.nearestSlice(dot(view.center, stack->second.axis));
    // The last call passes five strings at once for %3 to %7. The field of view is the crop frame
    // in view points times the camera scale, so 400 points at 0.5 read "200.0".
    return QStringLiteral("Slice %1. %2 export frames. Crop origin LPS mm %3. Row direction %4. Column direction %5. "
                          "Field of view mm %6 × %7.")
        .arg(shown)
        .arg(frameCount())
        .arg(lpsText(origin), lpsText(view.right), lpsText(view.down),
             shortestText(float(frame.width) * view.scale), shortestText(float(frame.height) * view.scale));
}

QString BatchPlan::orientationDescription(const QString& targetTitle) const
{
    // Tested here as well because geometryDescription would answer with the pane's raw value
    // instead of the caller's title.
    if (target() == Pane::mip || !canExport()) return targetTitle;
    return geometryDescription();
}

}  // namespace cardenor
