// A mark on screen: its handles, a text annotation's leader, an end-on
// arrow's tail, the value label and what a pointer hits.
#include <algorithm>
#include <cmath>
#include <limits>

#include <QFontMetricsF>

#include "measure/ImageMeasurement.h"
#include "measure/MeasurementHit.h"
#include "measure/PlanarContour.h"
#include "measure/SegmentLabelFrame.h"
#include "scene/Camera.h"
#include "segmentation/LesionMask.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

// In view points, and inclusive: hit() compares with <=, so a pointer exactly 6 points away still
// grabs.
constexpr double hitTolerance = 6;       // handles, outlines and rings
constexpr double caliperTolerance = 5;   // the perpendicular tool's caliper line
constexpr double freehandSpacing = 16;   // between freehand handles
constexpr double freehandEndClearance = 8;
// In view points. A leader that a view foreshortens below this falls back to its placement axes in
// leaderPolyline().
constexpr double leaderMinimum = 8;
constexpr double labelInset = 2;
constexpr double labelGap = 3;

Point offsetBy(Point p, double dx, double dy) { return {p.x + dx, p.y + dy}; }

}  // namespace

// The lambda keeps its own copy of the metrics, so the measurer stays usable after the font passed
// in is gone.
TextMeasurer fontMeasurer(const QFont& font)
{
    return [metrics = QFontMetricsF(font)](const QString& text) {
        const QSizeF size = metrics.size(0, text);
        return Size{size.width(), size.height()};
    };
}

const QFont& ImageMeasurement::valueLabelFont()
{
    static const QFont font = workstationFont(11);
    return font;
}

// Text annotations and arrows show both ends wherever visibleSize() yields a value. Other tools
// get their full set when they lie in the view plane; a sphere off that plane or in the projection
// keeps its centre and rim, and the rest get none. The list order matters to hit(), where the
// earlier of two equally near handles wins.
std::vector<MeasurementHandle> ImageMeasurement::handles(const Camera& camera, Pane pane, float thickness) const
{
    using Kind = MeasurementHandle::Kind;
    if (tool == DrawTool::annotate || tool == DrawTool::arrow) {
        if (!visibleSize(camera, pane, thickness)) return {};
        return {MeasurementHandle::of(Kind::start), MeasurementHandle::of(Kind::end)};
    }
    const bool projection = pane == Pane::mip;
    if (!projection && liesInView(camera, thickness)) {
        if (tool == DrawTool::square)
            return {MeasurementHandle::of(Kind::start), MeasurementHandle::of(Kind::horizontalCorner),
                    MeasurementHandle::of(Kind::end), MeasurementHandle::of(Kind::verticalCorner)};
        std::vector<MeasurementHandle> list{MeasurementHandle::of(Kind::start), MeasurementHandle::of(Kind::end)};
        // Camera scale is world length per view point, so the point constants become world lengths
        // here: at scale 0.5, 16 points are 8 units and 8 points are 4.
        const float spacing = float(freehandSpacing) * camera.scale;
        const float clearance = float(freehandEndClearance) * camera.scale;
        Float3 previous = a;
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            if (tool == DrawTool::freehand) {
                // Dense strokes show a handle every 16 points, none next to the end.
                if (!(cardenor::length(vertices[i] - previous) >= spacing) ||
                    !(cardenor::length(vertices[i] - b) >= clearance))
                    continue;
                // Spacing runs from the last handle kept, starting at a, not from the neighbouring
                // vertex. Moving this above the test would drop every handle of a stroke whose
                // samples lie closer than the spacing.
                previous = vertices[i];
            }
            // The handle carries the position in `vertices`, not in this list, so skipped vertices
            // do not shift the index.
            list.push_back(MeasurementHandle::vertex(int(i)));
        }
        if (tool == DrawTool::perpendicular && !vertices.empty()) list.push_back(MeasurementHandle::of(Kind::oppositeCaliper));
        return list;
    }
    if (tool == DrawTool::voi) {
        // Distance from the sphere's centre to the nearer face of the slab, 0 when the centre is
        // inside it. A centre 7 off the plane with thickness 4 gives 7 - 2 = 5. The projection has
        // no single plane, so it uses the section through the centre.
        const float depth =
            projection ? 0.0f : std::max(0.0f, std::abs(dot(a - camera.center, camera.normal)) - thickness * 0.5f);
        return {MeasurementHandle::of(Kind::start), MeasurementHandle::sectionRadius(camera.right, camera.normal, depth)};
    }
    return {};
}

// Handles must sit where the mark is drawn, which is not always the projection of its stored
// points: an annotation's end follows the fitted leader, and an end-on arrow's start follows the
// substitute tail.
Point ImageMeasurement::screenPoint(const MeasurementHandle& handle, const Camera& camera) const
{
    using Kind = MeasurementHandle::Kind;
    if (handle.kind == Kind::end && tool == DrawTool::annotate) return leaderPolyline(camera)[2];
    if (handle.kind == Kind::start) {
        if (const auto tail = substituteArrowTail(camera)) return camera.viewPoint(*tail);
        return camera.viewPoint(a);
    }
    return camera.viewPoint(point(handle));
}

// Gives an arrow seen nearly end-on a tail that can be seen and grabbed, as a world point; nothing
// means the real tail a is used. screenPoint() and hit() both ask here, so the handle and the
// shaft agree.
std::optional<Float3> ImageMeasurement::substituteArrowTail(const Camera& camera) const
{
    if (tool != DrawTool::arrow || projectionArrow == true || a == b) return std::nullopt;
    // When the mark's normal is almost the view's normal, its in-view part `side` nears zero
    // length and could not be normalised below. The negated comparison also turns NaN away.
    if (!(std::abs(dot(camera.normal, normal)) < 0.9999f)) return std::nullopt;
    const float arrowLength = length();
    const Float3 shaft = a - b;
    const Float3 across = shaft - camera.normal * dot(shaft, camera.normal);
    // The shaft's in-view part must be under a quarter of the arrow's length and under 6 view
    // points. With length 40 and scale 0.5 the limit is min(10, 3) = 3.
    if (!(cardenor::length(across) < std::min(arrowLength / 4, 6 * camera.scale))) return std::nullopt;
    const Float3 side = normal - camera.normal * dot(normal, camera.normal);
    // The tail lies 28 view points from b, or the arrow's length if that is shorter: min(14, 40) =
    // 14 for the same arrow.
    return b + (side / cardenor::length(side)) * std::min(28 * camera.scale, arrowLength);
}

// Returns anchor, elbow and text end in view points.
std::array<Point, 3> ImageMeasurement::leaderPolyline(const Camera& camera) const
{
    const Point p0 = camera.viewPoint(a);
    // Dividing by the mark's own annotationScale, not the camera's scale, gives view points that
    // do not change with zoom.
    const Float3 offset = (b - a) / annotationScale;
    double dx = dot(offset, camera.right);
    double dy = dot(offset, camera.down);
    // Seen from another plane the offset would shrink to nothing: keep the
    // one it had where it was placed.
    if (std::hypot(dx, dy) < leaderMinimum && cardenor::length(offset) >= leaderMinimum) {
        dx = dot(offset, drawingRight);
        dy = dot(offset, cross(normal, drawingRight));
    }
    const Rect area{labelInset, labelInset, camera.size.width - 2 * labelInset, camera.size.height - 2 * labelInset};
    // An anchor outside the area is left alone, since the room computed below would be negative
    // and could flip the leader.
    if (p0.x >= area.minX() && p0.x <= area.maxX() && p0.y >= area.minY() && p0.y <= area.maxY()) {
        // One factor shortens both components, so the leader keeps its direction. In a pane 200
        // wide with the anchor at x = 178 and dx = 40, the room is 198 - 178 = 20, so k is 0.5 and
        // dy is halved too.
        double k = 1;
        if (dx != 0) k = std::min(k, (dx > 0 ? area.maxX() - p0.x : p0.x - area.minX()) / std::abs(dx));
        if (dy != 0) k = std::min(k, (dy > 0 ? area.maxY() - p0.y : p0.y - area.minY()) / std::abs(dy));
        dx *= k;
        dy *= k;
    }
    const Point p2 = offsetBy(p0, dx, dy);
    const double sign = dx < 0 ? -1 : 1;
    // The elbow is level with the end, so the second leg is horizontal. For dx 40, dy 10 the first
    // leg runs 10 across and 10 down; for dy 30 it stops at half the width, 20 across and 30 down.
    const Point p1{p0.x + sign * std::min(std::abs(dx) / 2, std::abs(dy)), p2.y};
    return {p0, p1, p2};
}

std::optional<ValueLabel> ImageMeasurement::valueLabelFrame(const Camera& camera, const TextMeasurer& measure,
                                                            const QString& lengthUnit) const
{
    if (!hasValueLabel(tool)) return std::nullopt;
    QString text = valueText(lengthUnit);
    const Size measured = measure(text);
    const double w = std::ceil(measured.width) + 4;
    const double h = std::ceil(measured.height) + 2;
    const Size pane = camera.size;

    if (tool == DrawTool::annotate) {
        const Point end = leaderPolyline(camera)[2];
        const Float3 side = annotationLabelAxis.value_or(b - a);
        // The label reaches back over the leader when the side axis points right, and starts at
        // the end point otherwise.
        double x = dot(side, camera.right) <= 0 ? end.x : end.x - w;
        // Above the end if it fits, else below: with h = 16, an end at y = 19 puts the label at 0,
        // one at y = 15 puts it at 18.
        double y = h + labelGap <= end.y ? end.y - h - labelGap : end.y + labelGap;
        // The bound at 0 is applied last, so a label larger than the pane keeps its top left
        // corner visible.
        x = std::max(0.0, std::min(x, pane.width - w));
        y = std::max(0.0, std::min(y, pane.height - h));
        return ValueLabel{std::move(text), {x, y, w, h}};
    }

    // The measure tools: beside the mark, when any of it is in the pane.
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (Float3 p : outlinePoints()) {
        const Point v = camera.viewPoint(p);
        minX = std::min(minX, v.x);
        minY = std::min(minY, v.y);
        // The extra point gives a horizontal or vertical line a box with some width and height.
        maxX = std::max(maxX, v.x + 1);
        maxY = std::max(maxY, v.y + 1);
    }
    const Rect box = Rect{minX, minY, maxX - minX, maxY - minY}.outset(labelGap);
    if (!box.intersects(Rect{0, 0, pane.width, pane.height})) return std::nullopt;
    const Point anchor = tool == DrawTool::measure ? camera.viewPoint(a) : box.center();
    return ValueLabel{std::move(text), segmentLabelFrame(anchor, camera.viewPoint(b), {w, h}, pane)};
}

// Entry i belongs to the segment from point i to i + 1; fewer than two points give an empty list.
std::vector<double> ImageMeasurement::segmentDistances(std::span<const Point> polyline, Point point)
{
    std::vector<double> distances;
    for (std::size_t i = 1; i < polyline.size(); ++i)
        distances.push_back(distanceFromPoint(point, polyline[i - 1], polyline[i]));
    return distances;
}

// Tests run from the best part to the worst and return at the first match, so a handle wins over
// the label, and the label over the outline beneath it. A segmentation is decided by its mask
// alone and has no handles or label here.
std::optional<MeasurementHit> ImageMeasurement::hit(Point point, const Camera& camera, Pane pane, float thickness,
                                                    bool labels, const TextMeasurer& measure,
                                                    const QString& lengthUnit) const
{
    using Part = MeasurementHit::Part;
    const auto result = [&](Part part, double distance, std::optional<MeasurementHandle> handle = std::nullopt) {
        return MeasurementHit{*this, part, distance, handle};
    };

    if (segmentation) {
        if (pane != Pane::mip && segmentation->contains(camera.worldPoint(point))) return result(Part::interior, 0);
        return std::nullopt;
    }
    const std::optional<float> visible = visibleSize(camera, pane, thickness);
    if (!visible) return std::nullopt;

    std::optional<MeasurementHandle> nearest;
    double nearestDistance = 0;
    for (const MeasurementHandle& handle : handles(camera, pane, thickness)) {
        const double d = distance(screenPoint(handle, camera), point);
        // The strict comparison keeps the earlier handle on a tie.
        if (d <= hitTolerance && (!nearest || d < nearestDistance)) {
            nearest = handle;
            nearestDistance = d;
        }
    }
    if (nearest) return result(Part::handle, nearestDistance, nearest);

    if (labels)
        if (const auto label = valueLabelFrame(camera, measure, lengthUnit); label && label->frame.contains(point))
            return result(Part::label, 0);

    const Point start = camera.viewPoint(a);
    const Point end = camera.viewPoint(b);
    if (tool == DrawTool::measure) {
        const double d = distanceFromPoint(point, start, end);
        if (d <= hitTolerance) return result(Part::outline, d);
        return std::nullopt;
    }
    if (tool == DrawTool::roi || tool == DrawTool::voi) {
        // Signed distance to the rim in view points, negative inside. With a radius of 20, a
        // pointer 15 from the centre gives -5, an outline hit; one at 12 gives -8, an interior hit
        // at distance 8.
        const double delta = distance(point, start) - double(*visible / camera.scale);
        if (std::abs(delta) <= hitTolerance) return result(Part::outline, std::abs(delta));
        if (delta < 0) return result(Part::interior, std::abs(delta));
        return std::nullopt;
    }

    const std::vector<std::vector<Float3>> lines = tool == DrawTool::annotate || tool == DrawTool::arrow
                                                       ? std::vector<std::vector<Float3>>{}
                                                       : polylines();
    // Tested before the general outline because this line carries a handle to drag. Its distance
    // is reported as 0, so it is not outranked by another outline.
    if (tool == DrawTool::perpendicular && lines.size() == 2 &&
        distanceFromPoint(point, camera.viewPoint(lines[1][0]), camera.viewPoint(lines[1][1])) <= caliperTolerance)
        return result(Part::outline, 0, MeasurementHandle::of(MeasurementHandle::Kind::slideCaliper));

    // Stays infinite when there is no segment, which fails the tolerance test below.
    double d = std::numeric_limits<double>::infinity();
    const auto nearer = [&](std::span<const Point> polyline) {
        for (double segment : segmentDistances(polyline, point)) d = std::min(d, segment);
    };
    if (tool == DrawTool::annotate) {
        const std::array<Point, 3> leader = leaderPolyline(camera);
        nearer(leader);
    } else if (tool == DrawTool::arrow) {
        // Measures against the shaft as shown, with the substitute tail if there is one.
        const auto tail = substituteArrowTail(camera);
        const Point shaft[2] = {camera.viewPoint(tail.value_or(a)), end};
        nearer(shaft);
    } else {
        std::vector<Point> projected;
        for (const std::vector<Float3>& line : lines) {
            projected.clear();
            for (Float3 p : line) projected.push_back(camera.viewPoint(p));
            nearer(projected);
        }
    }
    if (tool == DrawTool::circleAngle && !vertices.empty()) {
        // The ring is centred on a and passes through the first vertex; it competes with the
        // straight lines for the smallest distance.
        const double ring = std::abs(distance(point, start) - double(cardenor::length(a - vertices.front()) / camera.scale));
        d = std::min(d, ring);
    }
    if (d <= hitTolerance) return result(Part::outline, d);
    // Reached when the outline is more than 6 points away, so a pointer just inside the edge
    // counts as outline.
    if (enclosesArea(tool) && PlanarContour(outlinePoints(), normal).contains(camera.worldPoint(point)))
        return result(Part::interior, d);
    return std::nullopt;
}

}  // namespace cardenor
