/*
 * Computes and paints the outline of an export volume over the preview panes and turns presses on
 * it into edits of the plan. The box is held as six half-spaces: clipping the view rectangle by
 * some of them gives a polygon, and cutting that polygon with a plane gives a line. Drawing and
 * hit testing use the same edge lines, so the user grabs what is shown. The second geometry class
 * projects the box's corner points instead. Both classes refer to the plan without owning it, so
 * it must outlive them, while stack and camera are their own copies.
 */
#include "export/BatchRangeBox.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "export/BatchPlan.h"
#include "export/BatchPlanEditing.h"

namespace cardenor {

QColor exportPurple() { return QColor(0xAF, 0x52, 0xDE); }
QColor exportGray() { return QColor(0x8E, 0x8E, 0x93); }

namespace {

constexpr double reach = 9;  // points

// The target pane's camera at preview size. The crop frame is given in this camera's view points,
// so its corners must be turned into world points here and not with the camera of the pane being
// drawn.
Camera targetCamera(const BatchPlan& plan, std::optional<float> level = std::nullopt)
{
    return plan.camera(plan.target(), level, plan.previewSize());
}

Point along(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// An empty segment gives an empty path, so callers can stroke or collect missing lines without
// checking for them.
QPainterPath pathOf(const BatchRangeGeometry::Segment& segment)
{
    QPainterPath path;
    if (segment.size() == 2) {
        path.moveTo(segment[0].x, segment[0].y);
        path.lineTo(segment[1].x, segment[1].y);
    }
    return path;
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// Flat caps end a line exactly at its end points; Qt's default square cap would lengthen it by
// half the pen width at both ends.
void stroke(QPainter& painter, const QPainterPath& path, const QColor& colour, double width,
            Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(colour, width, style, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
}

}  // namespace

// The faces are worked out once here, while later calls still read the range, frames and current
// slice from the plan. After an edit of the plan a new geometry is needed, or the two would
// disagree.
BatchRangeGeometry::BatchRangeGeometry(const BatchPlan& plan, ExportStack stack, Camera camera)
    : plan_(plan), stack_(std::move(stack)), camera_(std::move(camera))
{
    const auto range = plan_.targetRange();
    const Camera target = targetCamera(plan_);
    const Rect frame = plan_.cropFrame();
    const Float3 a = target.worldPoint({frame.minX(), frame.minY()});
    const Float3 b = target.worldPoint({frame.maxX(), frame.maxY()});
    // The second face of a pair has both axis and level negated, which turns "at most" into the
    // same test as "at least". With slice levels 10 and 30, a point at 12 has sides 2 and 18 and
    // is inside; a point at 35 has sides 25 and -5 and is outside.
    faces_ = {Face{stack_.axis, clampedLevel(stack_, range.lowerBound)},
              Face{-stack_.axis, -clampedLevel(stack_, range.upperBound)},
              Face{target.right, dot(target.right, a)},
              Face{-target.right, -dot(target.right, b)},
              Face{target.down, dot(target.down, a)},
              Face{-target.down, -dot(target.down, b)}};
}

float BatchRangeGeometry::side(const Face& face, Point view) const
{
    return dot(face.axis, camera_.worldPoint(view)) - face.level;
}

std::vector<Point> BatchRangeGeometry::viewPolygon(std::initializer_list<int> which) const
{
    std::vector<int> faces(which);
    return clippedView(faces);
}

// Cuts the view rectangle by one face after another (Sutherland-Hodgman). A polygon that has
// become empty stays empty, because the inner loop then has no corners to visit.
std::vector<Point> BatchRangeGeometry::clippedView(const std::vector<int>& which) const
{
    const double w = camera_.size.width, h = camera_.size.height;
    std::vector<Point> polygon{{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (int index : which) {
        const Face& face = faces_[std::size_t(index)];
        std::vector<Point> clipped;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const Point previous = polygon[(i + polygon.size() - 1) % polygon.size()];
            const Point current = polygon[i];
            const float sp = side(face, previous), sc = side(face, current);
            // The crossing goes in before the current corner, which keeps the corners in order
            // around the polygon. Sides of 3 and -1 put it at 3 / (3 + 1), three quarters of the
            // way. The signs differ here, so the divisor is not zero.
            if ((sp >= 0) != (sc >= 0)) clipped.push_back(along(previous, current, sp / (sp - sc)));
            if (sc >= 0) clipped.push_back(current);
        }
        polygon = std::move(clipped);
    }
    return polygon;
}

BatchRangeGeometry::Segment BatchRangeGeometry::line(const std::vector<Point>& polygon, Float3 axis, float level) const
{
    // When the plane is nearly parallel to the view, its side hardly changes across the pane and a
    // crossing would be mostly rounding error. For unit vectors the limit is about a quarter of a
    // degree.
    if (polygon.empty() || std::fabs(dot(axis, camera_.normal)) >= 0.99999f) return {};
    const Face plane{axis, level};
    std::vector<Point> points;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point previous = polygon[(i + polygon.size() - 1) % polygon.size()];
        const Point current = polygon[i];
        const float sp = side(plane, previous), sc = side(plane, current);
        // Corners lying on the plane are taken by tolerance, as the product test below misses a
        // side of exactly zero. A one-slice range depends on this: clipping by the twin face
        // leaves corners right on the plane. A point found twice does no harm, since only the
        // farthest one is used.
        if (std::fabs(sp) < 0.0001f) points.push_back(previous);
        if (sp * sc < 0) points.push_back(along(previous, current, sp / (sp - sc)));
    }
    if (points.empty()) return {};
    const Point first = points.front();
    // Starting from the first point makes a single touch return that point twice, so the result
    // has either no points or two.
    Point farthest = first;
    double best = 0;
    for (Point p : points) {
        const double d = std::hypot(p.x - first.x, p.y - first.y);
        if (d > best) {
            best = d;
            farthest = p;
        }
    }
    return {first, farthest};
}

std::array<BatchRangeGeometry::Segment, 6> BatchRangeGeometry::edgePaths() const
{
    std::array<Segment, 6> edges;
    // Each face's line is sought in the region bounded by the other five. Clipping by the face
    // itself would make its plane the polygon's border, and rounding would then decide which
    // corners remain.
    for (int i = 0; i < 6; ++i) {
        std::vector<int> others;
        for (int j = 0; j < 6; ++j)
            if (j != i) others.push_back(j);
        const std::vector<Point> polygon = clippedView(others);
        edges[std::size_t(i)] = line(polygon, faces_[std::size_t(i)].axis, faces_[std::size_t(i)].level);
    }
    // One slice: both slice faces lie in one plane, and their walks may run
    // the line in opposite directions; the lower handle takes the first half
    // of the lower face's line, the upper handle the other half of the same line.
    const auto range = plan_.targetRange();
    if (range.lowerBound == range.upperBound && edges[0].size() == 2 && edges[1].size() == 2) {
        // A copy is needed because edges[0] is overwritten before edges[1] is built from the same
        // line. A line from 0 to 100 becomes 0 to 50 for the lower face and 50 to 100 for the
        // upper.
        const Segment whole = edges[0];
        edges[0] = {whole[0], along(whole[0], whole[1], 0.5)};
        edges[1] = {along(whole[0], whole[1], 0.5), whole[1]};
    }
    return edges;
}

// For 1000 frames in a 300 × 400 pane the longer side gives 1000 / 400 = 2, so every second line
// is drawn; 300 frames give 0, raised to 1. The inner limit prevents division by zero for an empty
// size, the outer one keeps the loop in frameLines moving.
std::int64_t frameStride(std::int64_t frames, Size size)
{
    const auto points = std::max<std::int64_t>(1, std::int64_t(std::max(size.width, size.height)));
    return std::max<std::int64_t>(1, frames / points);
}

std::vector<BatchRangeGeometry::Segment> BatchRangeGeometry::frameLines() const
{
    // Only the crop faces clip here, so a frame line is not lost to rounding at the two slice
    // faces.
    const std::vector<Point> crop = viewPolygon({2, 3, 4, 5});
    const std::int64_t frames = plan_.frameCount();
    const std::int64_t stride = frameStride(frames, camera_.size);
    std::vector<Segment> lines;
    for (std::int64_t k = 0; k < frames; k += stride) lines.push_back(line(crop, stack_.axis, plan_.frameValue(k)));
    return lines;
}

std::array<BatchRangeGeometry::Segment, 3> BatchRangeGeometry::centreLines() const
{
    const std::vector<Point> box = viewPolygon({0, 1, 2, 3, 4, 5});
    const Camera target = targetCamera(plan_);
    const Rect frame = plan_.cropFrame();
    const Float3 c = target.worldPoint({frame.x + frame.width / 2, frame.y + frame.height / 2});
    // faces_[1] stores the upper level negated, so subtracting it adds the two levels: for 10 and
    // 30 this is (10 + 30) * 0.5 = 20.
    return {line(box, stack_.axis, (faces_[0].level - faces_[1].level) * 0.5f),
            line(box, target.right, dot(target.right, c)), line(box, target.down, dot(target.down, c))};
}

BatchRangeGeometry::Segment BatchRangeGeometry::currentSlice() const
{
    const std::optional<float> level = plan_.centerLevel();
    if (!level) return {};
    return line(viewPolygon({2, 3, 4, 5}), stack_.axis, *level);
}

std::optional<std::function<void(Point)>> BatchRangeGeometry::dragHandler(std::shared_ptr<BatchPlan> plan,
                                                                          const ExportStack& stack,
                                                                          const Camera& camera, DrawTool tool,
                                                                          Point at)
{
    if (!plan) return std::nullopt;
    const Pane target = plan->target();
    const BatchRangeGeometry geometry(*plan, stack, camera);
    const auto& faces = geometry.faces();
    // The small tolerance lets a press exactly on a face count as inside despite rounding.
    const bool outside =
        std::any_of(faces.begin(), faces.end(), [&](const Face& face) { return geometry.side(face, at) < -0.0001f; });

    const auto edges = geometry.edgePaths();
    std::optional<int> grabbed;
    double nearest = 0;
    for (int i = 0; i < 6; ++i) {
        const Segment& edge = edges[std::size_t(i)];
        if (edge.size() != 2) continue;
        const Point s = edge[0], e = edge[1];
        const double ex = e.x - s.x, ey = e.y - s.y;
        // Finds the nearest point of the edge, held between its ends. The lower limit on the
        // squared length avoids dividing by zero when an edge is a single point; t is then 0.
        const double t = std::clamp(((at.x - s.x) * ex + (at.y - s.y) * ey) / std::max(ex * ex + ey * ey, 0.00001), 0.0, 1.0);
        const double d = std::hypot(at.x - (s.x + t * ex), at.y - (s.y + t * ey));
        double threshold = reach;
        if (!outside && tool != DrawTool::pan) {
            const Face& face = faces[std::size_t(i)];
            // The axes of twin faces are opposite, so the two sides add up to the distance between
            // the faces wherever the press lies. At 6 mm apart, seen edge-on with a scale of 0.5,
            // that is 12 points and the threshold becomes 4, leaving the middle 4 points for
            // moving the whole range.
            const double apart = double(geometry.side(face, at)) + double(geometry.side(faces[std::size_t(i ^ 1)], at));
            const double inView = std::hypot(dot(face.axis, camera.right), dot(face.axis, camera.down));
            // A thin slab: each face only within a third of the distance between them.
            if (apart > 0 && inView * camera.scale > 0) threshold = std::min(reach, apart / (inView * camera.scale) / 3);
        }
        // Among edges within reach the nearest wins, and on a tie the lower face index stays.
        // Testing grabbed first makes the initial nearest of 0 harmless.
        if (d <= threshold && (!grabbed || d < nearest)) {
            grabbed = i;
            nearest = d;
        }
    }

    if (grabbed) {
        const int face = *grabbed;
        // The handler outlives this call, so it captures the shared plan and a camera copy, not
        // the local geometry.
        return [plan, target, camera, face](Point to) {
            if (plan->target() != target) return;
            const Float3 q = camera.worldPoint(to);
            // Faces 0 and 1 set the range's lower and upper bound. For the others the first flag
            // selects the left and right pair over top and bottom, and the second is true for left
            // and top.
            if (face < 2) plan->setRangeBound(q, face == 0);
            else plan->setCropEdge(face < 4, face == 2 || face == 4, q);
        };
    }
    if (outside || tool == DrawTool::pan) return std::nullopt;

    // Inside the box: the whole range follows the drag along the stack axis.
    const Float3 pressed = camera.worldPoint(at);
    // Range and current slice are recorded at the press, and each move is measured from there, so
    // rounding to slices does not add up during a drag. If the lower bound was 10 and the pointer
    // now puts it at 13, the shift is 3; back at the press point it is 0.
    const auto range = plan->targetRange();
    const std::optional<float> centre = plan->centerLevel();
    const std::int64_t current = centre ? stack.nearestSlice(*centre) : range.lowerBound;
    return [plan, target, camera, stack, pressed, range, current](Point to) {
        if (plan->target() != target) return;
        const float delta = dot(camera.worldPoint(to) - pressed, stack.axis);
        const std::int64_t slice = stack.nearestSlice(clampedLevel(stack, range.lowerBound) + delta);
        plan->shiftRange(range.lowerBound, range.upperBound, slice - range.lowerBound, current);
    };
}

void BatchRangeGeometry::draw(QPainter& painter, const QColor& accent) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor purple = exportPurple();

    // Painting runs from the back forwards: fill, frame lines, centre lines, box edges, then the
    // current slice, which must stay visible over the rest.
    const std::vector<Point> box = viewPolygon({0, 1, 2, 3, 4, 5});
    if (!box.empty()) {
        QPainterPath region;
        region.moveTo(box[0].x, box[0].y);
        for (std::size_t i = 1; i < box.size(); ++i) region.lineTo(box[i].x, box[i].y);
        region.closeSubpath();
        painter.fillPath(region, withAlpha(purple, 0.18));
    }
    QPainterPath frames;
    for (const Segment& segment : frameLines()) frames.addPath(pathOf(segment));
    stroke(painter, frames, withAlpha(purple, 0.65), 0.7);
    for (const Segment& segment : centreLines()) {
        QPen pen(withAlpha(Qt::white, 0.82), 0.8, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        // Qt's dash lengths count in pen widths.
        pen.setDashPattern({4 / 0.8, 3 / 0.8});
        painter.strokePath(pathOf(segment), pen);
    }
    for (const Segment& edge : edgePaths()) stroke(painter, pathOf(edge), purple, 1.35);
    const Segment slice = currentSlice();
    // The wider dark line lies under the accent line and shows 0.875 on either side of it, keeping
    // the slice readable on bright images.
    stroke(painter, pathOf(slice), withAlpha(Qt::black, 0.8), 3.4);
    stroke(painter, pathOf(slice), accent, 1.65);
    painter.restore();
}

BatchProjectionGeometry::BatchProjectionGeometry(const BatchPlan& plan, ExportStack stack, Camera camera)
    : plan_(plan), stack_(std::move(stack)), camera_(std::move(camera))
{
    const auto range = plan_.targetRange();
    lowLevel_ = clampedLevel(stack_, range.lowerBound);
    highLevel_ = clampedLevel(stack_, range.upperBound);
    // The corners are taken at the lower level, the base from which projectedRectangle measures
    // its shift. lowLevel_ therefore has to be set before this line.
    const Camera target = targetCamera(plan_, lowLevel_);
    const Rect f = plan_.cropFrame();
    corners_ = {target.worldPoint({f.minX(), f.minY()}), target.worldPoint({f.maxX(), f.minY()}),
                target.worldPoint({f.maxX(), f.maxY()}), target.worldPoint({f.minX(), f.maxY()})};
}

std::array<Point, 4> BatchProjectionGeometry::projectedRectangle(float level) const
{
    std::array<Point, 4> rectangle;
    // The shift is made in world space before projecting: with a lower level of 10, level 25 moves
    // the corners 15 along the stack axis.
    for (std::size_t k = 0; k < 4; ++k)
        rectangle[k] = camera_.viewPoint(corners_[k] + stack_.axis * (level - lowLevel_));
    return rectangle;
}

std::vector<std::array<Point, 2>> BatchProjectionGeometry::wireframe() const
{
    const auto low = projectedRectangle(lowLevel_);
    const auto high = projectedRectangle(highLevel_);
    std::vector<std::array<Point, 2>> lines;
    // Four sides for each rectangle, the modulo joining the last corner to the first; with the
    // four connecting lines below this makes twelve segments.
    for (const auto* rectangle : {&low, &high})
        for (std::size_t k = 0; k < 4; ++k) lines.push_back({(*rectangle)[k], (*rectangle)[(k + 1) % 4]});
    for (std::size_t k = 0; k < 4; ++k) lines.push_back({low[k], high[k]});
    return lines;
}

void BatchProjectionGeometry::draw(QPainter& painter, const QColor& accent) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto closed = [](const std::array<Point, 4>& r) {
        QPainterPath path;
        path.moveTo(r[0].x, r[0].y);
        for (std::size_t k = 1; k < 4; ++k) path.lineTo(r[k].x, r[k].y);
        path.closeSubpath();
        return path;
    };
    const auto low = projectedRectangle(lowLevel_);
    const auto high = projectedRectangle(highLevel_);
    QPainterPath prism = closed(low);
    prism.addPath(closed(high));
    for (std::size_t k = 0; k < 4; ++k) {
        prism.moveTo(low[k].x, low[k].y);
        prism.lineTo(high[k].x, high[k].y);
    }
    stroke(painter, prism, withAlpha(exportPurple(), 0.8), 1);
    if (const std::optional<float> level = plan_.centerLevel()) {
        // The level is not limited to the range, so this rectangle may lie outside the prism.
        const QPainterPath slice = closed(projectedRectangle(*level));
        stroke(painter, slice, withAlpha(Qt::black, 0.8), 3.1);
        stroke(painter, slice, accent, 1.5);
    }
    painter.restore();
}

}  // namespace cardenor
