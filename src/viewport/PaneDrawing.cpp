// The vector drawing of a pane: marks, the overlay canvas, the reference
// spheres and the loupe's layer. Everything is drawn in view points of the
// camera given; nothing here changes the workspace.

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "measure/MeasurementDrag.h"
#include "measure/PatientNotes.h"
#include "segmentation/LesionMask.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"
#include "viewport/MIPCallouts.h"
#include "viewport/ProgramColors.h"
#include "viewport/ViewportModel.h"
#include "volume/Volume.h"
#include "workspace/IntersectionLimb.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

QPointF qt(Point p) { return {p.x, p.y}; }

// The opacity multiplies the alpha the colour already has instead of replacing it, so a colour at
// alpha 0.5 drawn with 0.9 ends at 0.45.
QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// A stroke as the design draws it: butt ends, mitred joins.
QPen strokePen(const QColor& colour, double width)
{
    QPen pen(colour, width);
    // Flat ends stop exactly at the path's end points. Round or square ends would reach half a pen
    // width further and eat into gaps such as the one around the cursor.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// The pen goes in with the call, so the painter's own pen and brush stay as the caller left them
// and nothing is filled.
void stroke(QPainter& painter, const QPainterPath& path, const QColor& colour, double width)
{
    painter.strokePath(path, strokePen(colour, width));
}

// A circle of `radius` about `center` as a path.
QPainterPath circle(QPointF center, double radius)
{
    QPainterPath path;
    path.addEllipse(center, radius, radius);
    return path;
}

// Where one line of text centred on a point lies.
QRectF centredBox(const QFontMetricsF& metrics, const QString& text, QPointF center)
{
    // The box depends on the metrics passed in, so a caller that only reserves the space must use
    // the font the text is painted with. readingObstacles does this for the orientation letters.
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    return {center.x() - size.width() / 2, center.y() - size.height() / 2, size.width(), size.height()};
}

// Text centred on a point, in one line.
void drawCentred(QPainter& painter, const QString& text, QPointF center, const QColor& colour)
{
    // The text is measured with the painter's current font, so that must be set before the call.
    // The pen stays changed afterwards; callers that mind wrap the drawing in save and restore.
    painter.setPen(colour);
    painter.drawText(centredBox(QFontMetricsF(painter.font()), text, center),
                     Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
}

// A shadow of radius 1 without offset, as a dark halo one point around.
template <typename Draw>
void withHalo(QPainter& painter, Draw&& draw)
{
    // The callback runs five times: four shifted copies in translucent black, then the drawing
    // itself. It must paint the same shape each time and have no other effects. Where two copies
    // overlap the shadow deepens, from 0.35 to about 0.58.
    static constexpr QPointF offsets[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (QPointF offset : offsets) {
        painter.save();
        painter.translate(offset);
        draw(QColor::fromRgbF(0, 0, 0, 0.35f));
        painter.restore();
    }
    // An invalid colour tells the callback to use its own. This pass comes last so that the
    // drawing lies over its shadows.
    draw(QColor());
}

}  // namespace

// ---- Marks -----------------------------------------------------------------------

void ViewportModel::drawMeasurement(QPainter& painter, const ImageMeasurement& mark, const Camera& camera, bool labels,
                                    const std::optional<std::vector<Point>>& leader) const
{
    const float thickness = slabThickness();
    const bool projection = m.isProjection(pane);
    // A projection counts as the MIP role whatever role the pane has. readingObstacles makes the
    // same choice, so a mark hidden here does not block a reading there.
    const Pane viewRole = projection ? Pane::mip : m.role(pane);
    const std::optional<float> size = mark.visibleSize(camera, viewRole, thickness);
    // No visible size means the mark does not show in this view. The return comes before
    // painter.save(), so there is nothing to restore.
    if (!size) return;
    const QColor colour = color(mark);
    const double lineWidth = settings.lineWidth;
    const auto& selection = m.marks().selectedIDs();
    const bool selected = std::find(selection.begin(), selection.end(), mark.id) != selection.end();
    // A mark being dragged is emphasised even when it is not selected. It is matched by id,
    // because the drag holds a mark of its own.
    const bool emphasised =
        selected || (m.marks().measurementDrag() && m.marks().measurementDrag()->mark.id == mark.id);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // A segmented mark is drawn from its mask alone and returns from this branch, so the handles,
    // callout ring and value label further down are not drawn for it.
    if (const auto& mask = mark.segmentation) {
        QPainterPath outline;
        // The outline comes as separate segments in no assumed order, so each one starts with its
        // own moveTo instead of continuing from the last.
        for (const LesionLine& segment : mask->outline(camera.normal, camera.center)) {
            outline.moveTo(qt(camera.viewPoint(segment.a)));
            outline.lineTo(qt(camera.viewPoint(segment.b)));
        }
        stroke(painter, outline, colour, lineWidth * (selected ? 1.5 : 1));
        const std::vector<LesionLine> axes = mask->axesInPlane(camera.normal, camera.center);
        for (const LesionLine& axis : axes) {
            QPainterPath line;
            line.moveTo(qt(camera.viewPoint(axis.a)));
            line.lineTo(qt(camera.viewPoint(axis.b)));
            stroke(painter, line, colour, lineWidth * 1.5);
        }
        if (labels && textVisible) {
            painter.setFont(workstationFont(10));
            // The first axis is labelled L, 8 points above its end, and any other S, 8 points
            // below its end, which keeps the two texts apart when the ends lie close together.
            for (std::size_t i = 0; i < axes.size(); ++i) {
                const QString text = (i == 0 ? QStringLiteral("L ") : QStringLiteral("S ")) +
                                     settings.lengthText(axes[i].length(), 2);
                const Point end = camera.viewPoint(axes[i].b);
                drawCentred(painter, text, QPointF(end.x, end.y + (i == 0 ? -8 : 8)), colour);
            }
        }
        painter.restore();
        return;
    }

    const Point p = mark.screenPoint(MeasurementHandle::of(MeasurementHandle::Kind::start), camera);
    QPainterPath path;
    if (mark.tool == DrawTool::roi || mark.tool == DrawTool::voi) {
        // camera.scale is length per view point, so dividing by it turns a size into points: a
        // size of 10 at scale 0.5 gives a radius of 20 points.
        path.addEllipse(qt(p), *size / camera.scale, *size / camera.scale);
    } else {
        // Annotations and arrows are left out here because their lines are built separately below.
        if (mark.tool != DrawTool::annotate && mark.tool != DrawTool::arrow) {
            for (const std::vector<Float3>& polyline : mark.polylines()) {
                // front() on an empty polyline would be undefined, so an empty one is passed over.
                if (polyline.empty()) continue;
                path.moveTo(qt(camera.viewPoint(polyline.front())));
                for (std::size_t i = 1; i < polyline.size(); ++i) path.lineTo(qt(camera.viewPoint(polyline[i])));
            }
        }
        if (mark.tool == DrawTool::arrow) {
            const Point b = camera.viewPoint(mark.b);
            path.moveTo(qt(p));
            path.lineTo(qt(b));
            const double length = distance(p, b);
            // A shaft this short has no usable direction, and dividing by its length could divide
            // by zero, so it gets no head.
            if (length > 0.1) {
                const double ux = (b.x - p.x) / length, uy = (b.y - p.y) / length;
                // The head takes 45 % of the shaft up to 9 points: a 10 point arrow gets 4.5, and
                // one of 20 points or more gets 9.
                const double h = std::min(0.45 * length, 9.0);
                path.moveTo(qt(b));
                // Each barb runs back from the tip by h along the shaft and 0.42 h to one side.
                // For an arrow pointing right with h = 9, the barbs end 9 points left of the tip
                // and 3.78 above and below it.
                path.lineTo(b.x - h * (ux - 0.42 * uy), b.y - h * (uy + 0.42 * ux));
                path.moveTo(qt(b));
                path.lineTo(b.x - h * (ux + 0.42 * uy), b.y - h * (uy - 0.42 * ux));
            }
        }
        if (mark.tool == DrawTool::circleAngle && !mark.vertices.empty()) {
            // The radius is the distance in space from the centre to the first vertex, converted
            // to points, so the circle passes through that vertex when both lie in the view plane.
            const double radius = length(mark.vertices.front() - mark.a) / camera.scale;
            path.addEllipse(qt(p), radius, radius);
        }
        if (mark.tool == DrawTool::annotate) {
            std::vector<Point> points;
            // A leader passed in is already in this camera's view points and is used as it is;
            // otherwise the mark lays one out for this camera.
            if (leader) {
                points = *leader;
            } else {
                const auto polyline = mark.leaderPolyline(camera);
                points.assign(polyline.begin(), polyline.end());
            }
            if (points.size() > 1) {
                // The line starts at the mark's own start point in place of the leader's first
                // point, and the loop then takes the leader from its second point on.
                path.moveTo(qt(p));
                for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(qt(points[i]));
            }
        }
    }
    // Arrows ignore the line width setting and use fixed widths; every other tool scales with the
    // setting.
    const double width = mark.tool == DrawTool::arrow ? (emphasised ? 1.5 : 1.0) : lineWidth * (emphasised ? 1.5 : 1.0);
    stroke(painter, path, colour, width);

    // Without labels only the strokes above are drawn. The loupe relies on this to show a mark
    // without ring, handles or text.
    if (!labels) {
        painter.restore();
        return;
    }
    if (mark.seriesNumber > 0) {
        if (const auto anchor = mark.calloutAnchor()) {
            const QPainterPath ring = circle(qt(camera.viewPoint(*anchor)), 3);
            // The dark ring is wider than the coloured one drawn over it, so a rim of 0.6 points
            // stays visible on each side of a 0.8 line and 0.45 of a 1.1 line.
            stroke(painter, ring, QColor::fromRgbF(0, 0, 0, 0.8f), 2);
            stroke(painter, ring, colour, emphasised ? 1.1 : 0.8);
        }
    }
    if (mark.tool != DrawTool::annotate) {
        const bool region = mark.tool == DrawTool::roi || mark.tool == DrawTool::voi;
        const double radius = emphasised ? 1.35 : 0.85;
        for (const MeasurementHandle& handle : mark.handles(camera, projection ? Pane::mip : pane, thickness)) {
            // A numbered ROI or VOI gets no dot at its start handle; its other handles are still
            // drawn.
            if (region && mark.seriesNumber > 0 && handle.kind == MeasurementHandle::Kind::start) continue;
            const QPainterPath dot = circle(qt(mark.screenPoint(handle, camera)), radius);
            painter.fillPath(dot, colour);
            stroke(painter, dot, emphasised ? QColor(Qt::white) : QColor(Qt::black), emphasised ? 0.45 : 0.3);
        }
    }
    if (textVisible) {
        const QFont& font = ImageMeasurement::valueLabelFont();
        // The frame is measured with the same font that is set for painting below. If the two
        // differed, the text would no longer fit its backing.
        if (const auto label = mark.valueLabelFrame(camera, fontMeasurer(font), settings.lengthUnit)) {
            const QRectF frame(label->frame.x, label->frame.y, label->frame.width, label->frame.height);
            if (mark.tool != DrawTool::annotate) {
                QPainterPath backing;
                backing.addRoundedRect(frame, 2, 2);
                painter.fillPath(backing, QColor::fromRgbF(0, 0, 0, 0.72f));
            }
            painter.setFont(font);
            drawCentred(painter, label->text, frame.center(), colour);
        }
    }
    painter.restore();
}

// ---- The overlay canvas ----------------------------------------------------------------

bool ViewportModel::showsMaximumPoint(Float3 q, const Camera& camera, const Volume& emission) const
{
    // A projection has no single plane to measure a distance from, so each maximum is shown there.
    if (m.isProjection(pane)) return true;
    // Half the depth the view covers on either side of its plane, taking the thicker of the slab
    // and the slice.
    const float half = std::max(slabThickness(), camera.sliceThickness) / 2;
    const float offset = std::fabs(dot(q - camera.center, camera.normal));
    const Float3 v = emission.voxelCoordinate(q);
    // The vector across one slice, taken from half a slice before the point to half a slice after
    // it. It follows the volume's own mapping at that place instead of assuming one spacing for
    // the whole volume.
    const Float3 step = emission.worldPoint(v + Float3{0, 0, 0.5f}) - emission.worldPoint(v - Float3{0, 0, 0.5f});
    const Float3 spacing = emission.spacing();
    // The voxel's extent along the view normal, summed from its three edges. A 4 × 4 × 3 voxel
    // seen along its slice axis is 3 deep; seen halfway between its two in-plane axes it is about
    // 5.66.
    const float depth = std::fabs(dot(step, camera.normal)) +
                        std::fabs(dot(emission.axes().columns[0], camera.normal)) * spacing.x +
                        std::fabs(dot(emission.axes().columns[1], camera.normal)) * spacing.y;
    // The point shows when the plane passes through its voxel, even if the slice is thinner. With
    // a depth of 3 and a slice of 2, a point 1.4 away still shows, as 1.4 is under 1.5. The small
    // addition keeps rounding from dropping a point exactly on the limit.
    return offset <= std::max(half, depth / 2) + 0.0001f;
}

std::vector<ViewportModel::Letter> ViewportModel::orientationLetters(Size size, const Camera& camera) const
{
    if (m.isPlanar()) return {};
    const double w = size.width, h = size.height;
    // The leading letter moves inwards when the window control is shown, so that the two do not
    // overlap.
    const double leading = showsWindowControl() ? 38 : 12;
    return {
        {orientationLetter(-camera.right), {leading, h / 2}},
        {orientationLetter(camera.right), {w - 12, h / 2}},
        {orientationLetter(-camera.down), {w / 2, 12}},
        {orientationLetter(camera.down), {w / 2, h - 12}},
    };
}

QColor ViewportModel::orientationLetterColour() const
{
    const bool red = pane == Pane::emission || (m.isProjection(pane) && m.layout().showsClinicalGrid());
    return red ? QColor(Qt::red) : QColor(Qt::white);
}

// The order of drawing is the stacking order: reference lines lowest, then card connectors, marks,
// maximum points and the orientation letters on top. readingObstacles describes much of the same
// drawing as areas and lines, so a change of position or size here usually needs one there.
void ViewportModel::drawOverlay(QPainter& painter, Size size, const Camera& camera, const QColor& accent,
                                const std::vector<StatisticsCard>& cards,
                                const std::vector<ImageMeasurement>& marks) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size.width, h = size.height;

    // Reference lines of the other planes, stopping short of the cursor.
    const std::vector<IntersectionLimb> limbs = m.intersections(pane, camera);
    if (!limbs.empty()) {
        const Point c = camera.viewPoint(m.cursorPoint(pane));
        // The distance from the cursor to the farthest corner, plus one, so a limb reaches the
        // pane's edge in whatever direction it runs. In a 400 × 300 pane with the cursor at (100,
        // 100) that is hypot(300, 200) + 1, about 361.6. It also holds when the cursor lies
        // outside the pane.
        const double extent = std::hypot(std::max(std::fabs(c.x), std::fabs(w - c.x)),
                                          std::max(std::fabs(c.y), std::fabs(h - c.y))) + 1;
        const double gap = settings.gap;
        for (const IntersectionLimb& limb : limbs) {
            // The direction must have length 1 for the gap and the extent to be distances in
            // points. Each limb is drawn to both sides of the cursor.
            const Point d = limb.direction;
            QPainterPath lines;
            lines.moveTo(c.x - gap * d.x, c.y - gap * d.y);
            lines.lineTo(c.x - extent * d.x, c.y - extent * d.y);
            lines.moveTo(c.x + gap * d.x, c.y + gap * d.y);
            lines.lineTo(c.x + extent * d.x, c.y + extent * d.y);
            stroke(painter, lines, withOpacity(accent, 0.9), 0.85);
            for (Point grip : limb.grips) {
                const QPainterPath dot = circle(qt(grip), 4.5);
                painter.fillPath(dot, QColor::fromRgbF(0, 0, 0, 0.8f));
                stroke(painter, dot, accent, 1.25);
            }
        }
    }

    // Card connectors, continued 4 points into the card.
    const float thickness = slabThickness();
    const auto& selection = m.marks().selectedIDs();
    for (const StatisticsCard& card : cards) {
        const auto connector = card.connector(camera, pane, thickness);
        if (!connector) continue;
        // The pair holds the card's end first and the mark's end second.
        const auto [k, markEnd] = *connector;
        const Point centre = card.frame().center();
        // The lower bound avoids a division by zero when the connector meets the card at its very
        // centre.
        const double reach = std::max(distance(centre, k), 1.0);
        QPainterPath line;
        line.moveTo(qt(markEnd));
        line.lineTo(qt(k));
        line.lineTo(k.x + 4 * (centre.x - k.x) / reach, k.y + 4 * (centre.y - k.y) / reach);
        const bool chosen = std::find(selection.begin(), selection.end(), card.mark.id) != selection.end();
        stroke(painter, line, withOpacity(color(card.mark), chosen ? 1 : 0.9), chosen ? 1.1 : 0.7);
    }

    for (const ImageMeasurement& mark : marks) drawMeasurement(painter, mark, camera, true);

    // The maximum uptake of the emission volume's marks.
    const auto emission = m.nuclear();
    // readingObstacles tests the same condition. The two must stay alike, or readings would avoid
    // dots that are not drawn or cover ones that are.
    if (!m.isVRT() && m.role(pane) != Pane::anatomy && emission && patientNotes) {
        for (Float3 point : patientNotes->maximumPoints(emission->id())) {
            if (!showsMaximumPoint(point, camera, *emission)) continue;
            const QPainterPath dot = circle(qt(camera.viewPoint(point)), 2.5);
            stroke(painter, dot, QColor::fromRgbF(0, 0, 0, 0.8f), 2.5);
            stroke(painter, dot, Qt::red, 1.25);
        }
    }

    // readingObstacles measures the letters in this same font, so a change of size has to be made
    // in both places.
    painter.setFont(workstationFont(10));
    const QColor letterColour = orientationLetterColour();
    for (const Letter& letter : orientationLetters(size, camera)) drawCentred(painter, letter.text, qt(letter.center), letterColour);
    painter.restore();
}

// ---- Reference spheres ---------------------------------------------------------------

Point ViewportModel::referenceReadingOrigin(const Rect& circle, double textWidth, Size size)
{
    // The reading goes right of the circle if it fits, else left of it, but never starts before x
    // = 2. With a circle from 160 to 180 and a text of 100, it starts at 184 in a pane 300 wide,
    // and at 56 in one 250 wide.
    const double right = circle.maxX() + 4;
    const double x = size.width >= right + textWidth ? right : std::max(circle.minX() - textWidth - 4, 2.0);
    // This is the middle of the text line, not its top. The inner max keeps the upper limit from
    // falling below 7 in a very low pane, where std::clamp would be undefined.
    const double y = std::clamp(circle.center().y, 7.0, std::max(size.height - 7, 7.0));
    return {x, y};
}

namespace {

// Whether the segment a–b passes through the inside of `box` (Liang–Barsky).
bool crosses(const Rect& box, Point a, Point b)
{
    // t0 and t1 bound the part of the segment still inside after each edge. For a box from 0 to 10
    // both ways and a segment from (-5, 5) to (15, 5), they narrow to 0.25 and 0.75, so it
    // crosses.
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {a.x - box.minX(), box.maxX() - a.x, a.y - box.minY(), box.maxY() - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            // The segment runs parallel to this edge, so it lies wholly on one side. On the edge
            // itself counts as outside, and a segment of no length crosses only when its point is
            // strictly inside.
            if (q[i] <= 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        // Equality is rejected too, so a segment that merely touches a corner does not count.
        if (t0 >= t1) return false;
    }
    return true;
}

// Whether the segments a–b and c–d cross at a point inside both; touching
// ends and lines that run along each other do not count.
bool segmentsCross(Point a, Point b, Point c, Point d)
{
    // The sign tells on which side of the line p–q the point r lies. The segments cross when each
    // one's ends lie on strictly opposite sides of the other; a zero means touching or in line and
    // fails the test.
    const auto side = [](Point p, Point q, Point r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    const double d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// The gap between two rectangles; 0 where they touch or overlap.
double gapBetween(const Rect& a, const Rect& b)
{
    // At most one of the two differences is positive, and neither is where the rectangles overlap
    // on this axis. Gaps of 3 across and 4 down give a distance of 5.
    const double gx = std::max({a.minX() - b.maxX(), b.minX() - a.maxX(), 0.0});
    const double gy = std::max({a.minY() - b.maxY(), b.minY() - a.maxY(), 0.0});
    return std::hypot(gx, gy);
}

// A reading this close to its circle reads as its own without a leader.
constexpr double touchingGap = 3;

}  // namespace

// The usual place beside the circle is taken if it is free. Otherwise candidate places are sorted
// by nearness, and the first free one whose leader crosses nothing wins, then the free one whose
// leader crosses least. If no place is free, the one that covers least is used, so a box is
// returned in every case.
Rect ViewportModel::referenceReadingBox(const Rect& circle, Size text, Size size, const ReadingObstacles& obstacles)
{
    const double pad = referenceReadingPadding;
    const double w = text.width + 2 * pad, h = text.height + 2;
    const Point origin = referenceReadingOrigin(circle, text.width, size);
    // The box starts one padding before the text's origin. drawReferenceReading indents by the
    // same padding, which puts the text back at that origin.
    const Rect first{origin.x - pad, origin.y - h / 2, w, h};
    const auto covers = [&](const Rect& box, const std::vector<Rect>& areas) {
        return std::any_of(areas.begin(), areas.end(), [&](const Rect& area) { return box.intersects(area); });
    };
    const auto crossesLine = [&](const Rect& box) {
        return std::any_of(obstacles.lines.begin(), obstacles.lines.end(),
                           [&](const auto& line) { return crosses(box, line.first, line.second); });
    };
    const auto free = [&](const Rect& box) {
        return box.minX() >= 0 && box.minY() >= 0 && box.maxX() <= size.width && box.maxY() <= size.height &&
               !box.intersects(circle) && !covers(box, obstacles.controls) && !covers(box, obstacles.areas) &&
               !crossesLine(box);
    };
    // What a leader, where the place needs one, crosses or runs under of
    // what the pane shows: a reader follows it to its circle.
    const auto leaderCrossings = [&](const Rect& box) {
        const auto leader = referenceReadingLeader(circle, box);
        if (!leader) return std::ptrdiff_t(0);
        const auto [a, b] = *leader;
        // What the circle itself lies under, its leader starts under too.
        const auto under = [&](const std::vector<Rect>& areas) {
            return std::count_if(areas.begin(), areas.end(),
                                 [&](const Rect& area) { return !area.contains(a) && crosses(area, a, b); });
        };
        return under(obstacles.areas) + under(obstacles.controls) +
               std::count_if(obstacles.lines.begin(), obstacles.lines.end(),
                             [&](const auto& line) { return segmentsCross(a, b, line.first, line.second); });
    };
    if (free(first)) return first;

    // The places tried: every edge an obstacle offers a box beside it, and a
    // grid fine enough between them, kept within the pane.
    const double maxLeft = std::max(size.width - w, 0.0), maxTop = std::max(size.height - h, 0.0);
    // The places next to the circle leave one point of space, so that they do not touch it. The
    // last two values are the pane's edges.
    std::vector<double> lefts{first.minX(), circle.maxX() + 1, circle.minX() - 1 - w, 0, maxLeft};
    std::vector<double> tops{first.minY(), circle.minY() - 1 - h, circle.maxY() + 1, 0, maxTop};
    const auto edgesOf = [&](const Rect& r) {
        // These set the box flush against the right or left side of the obstacle; the tops do the
        // same below and above it.
        lefts.insert(lefts.end(), {r.maxX(), r.minX() - w});
        tops.insert(tops.end(), {r.maxY(), r.minY() - h});
    };
    for (const auto* areas : {&obstacles.areas, &obstacles.controls})
        for (const Rect& area : *areas) edgesOf(area);
    // A line offers its two ends as rectangles without size, which gives places beside, above and
    // below each end.
    for (const auto& [a, b] : obstacles.lines)
        for (const Point p : {a, b}) edgesOf(Rect{p.x, p.y, 0, 0});
    // The grid steps 8 points across and half a box height down, but at least 4, so a box 14 high
    // is tried every 7 points.
    for (double x = 0; x < maxLeft; x += 8) lefts.push_back(x);
    for (double y = 0; y < maxTop; y += std::max(h / 2, 4.0)) tops.push_back(y);
    // Values outside the pane are pulled to its edge, where many become equal. Sorting must come
    // before unique, which removes only neighbouring duplicates: -20, 0 and 5 become 0 and 5.
    const auto settle = [](std::vector<double>& values, double top) {
        for (double& v : values) v = std::clamp(v, 0.0, top);
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
    };
    settle(lefts, maxLeft);
    settle(tops, maxTop);

    // Nearest first: by the gap to the circle, then by how far the row
    // lies from the circle's middle, then right of it before left.
    struct Place {
        Rect box;
        double gap, rowOffset;
        bool left;
    };
    std::vector<Place> places;
    places.reserve(lefts.size() * tops.size());
    for (double y : tops)
        for (double x : lefts) {
            const Rect box{x, y, w, h};
            places.push_back({box, gapBetween(box, circle), std::abs(box.center().y - circle.center().y),
                              box.center().x < circle.center().x});
        }
    const auto nearer = [](const Place& a, const Place& b) {
        // false sorts before true, so of two places equal in gap and row offset, the one on the
        // right comes first.
        return std::tie(a.gap, a.rowOffset, a.left) < std::tie(b.gap, b.rowOffset, b.left);
    };
    std::sort(places.begin(), places.end(), nearer);
    // Where every free place's leader crosses something: the nearest whose
    // leader crosses least.
    const Place* fewest = nullptr;
    // The pointer kept with this count points into places, which must not grow or be sorted again
    // from here on.
    std::ptrdiff_t fewestCrossings = 0;
    for (const Place& place : places) {
        if (!free(place.box)) continue;
        const std::ptrdiff_t crossings = leaderCrossings(place.box);
        // The places are in order of nearness, so the first one without a crossing is also the
        // nearest such place.
        if (crossings == 0) return place.box;
        // The strict comparison keeps the nearer place when two have the same count.
        if (!fewest || crossings < fewestCrossings) {
            fewest = &place;
            fewestCrossings = crossings;
        }
    }
    if (fewest) return fewest->box;

    // Nowhere free: the place that covers least, under no control where one
    // such place exists (a control lies over the reading and hides it).
    const auto covered = [&](const Rect& box, const std::vector<Rect>& areas) {
        double sum = 0;
        for (const Rect& area : areas) sum += box.intersectionArea(area);
        return sum;
    };
    const Place* best = nullptr;
    double bestUnderControls = 0, bestCovered = 0;
    for (const Place& place : places) {
        const double underControls = covered(place.box, obstacles.controls);
        double rest = covered(place.box, obstacles.areas) + place.box.intersectionArea(circle);
        // A line has no area of its own, so it is given a price to weigh against the covered
        // areas: 280 square points for a box of 80 × 14.
        for (const auto& [a, b] : obstacles.lines)
            if (crosses(place.box, a, b)) rest += w * h / 4;  // a line through the text spoils a quarter of it
        // The area under controls is compared first, and the rest decides only between equals. On
        // a full tie the earlier, nearer place stays.
        if (!best || std::tie(underControls, rest) < std::tie(bestUnderControls, bestCovered)) {
            best = &place;
            bestUnderControls = underControls;
            bestCovered = rest;
        }
    }
    return best ? best->box : first;
}

// referenceReadingBox scores places by this same function that drawReferenceOrgans uses for
// drawing, so the leader drawn is the one that was judged.
std::optional<std::pair<Point, Point>> ViewportModel::referenceReadingLeader(const Rect& circle, const Rect& box)
{
    if (gapBetween(box, circle) <= touchingGap) return std::nullopt;
    // From the circle's edge towards the box's nearest point to its centre.
    const Point c = circle.center();
    // Clamping the centre into the box gives the box's point nearest to it.
    const Point q{std::clamp(c.x, box.minX(), box.maxX()), std::clamp(c.y, box.minY(), box.maxY())};
    // The lower bound keeps a circle of no size from causing a division by zero.
    const double rx = std::max(circle.width / 2, 0.5), ry = std::max(circle.height / 2, 0.5);
    const double dx = q.x - c.x, dy = q.y - c.y;
    // The distance in units of the ellipse's radius in that direction; dividing by it puts the
    // start on the rim. With a radius of 10 and q 30 points to the right, reach is 3 and the
    // leader starts 10 points from the centre.
    const double reach = std::hypot(dx / rx, dy / ry);
    // The box's nearest point lies within the circle, so there is nothing to lead across. This
    // also keeps the division below away from zero.
    if (reach <= 1) return std::nullopt;
    return std::pair{Point{c.x + dx / reach, c.y + dy / reach}, q};
}

// Collects, in view points, what a sphere's reading should not cover: surfaces as areas, thin
// strokes as lines. The controls are not filled in here.
ViewportModel::ReadingObstacles ViewportModel::readingObstacles(const Camera& camera,
                                                                const std::vector<StatisticsCard>& cards,
                                                                const std::vector<StatisticsCard>& callouts,
                                                                const std::vector<ImageMeasurement>& marks) const
{
    ReadingObstacles obstacles;
    const float thickness = slabThickness();
    for (const StatisticsCard& card : cards) {
        obstacles.areas.push_back(card.frame());
        if (const auto connector = card.connector(camera, pane, thickness)) obstacles.lines.push_back(*connector);
    }
    for (const StatisticsCard& callout : callouts) {
        obstacles.areas.push_back(callout.frame());
        if (const auto leader = mipCallouts::leader(callout.mark, callout.frame(), camera)) {
            obstacles.lines.push_back(*leader);
            obstacles.areas.push_back(Rect{leader->first.x, leader->first.y, 0, 0}.outset(3));  // its dot
        }
    }
    // The marks as drawMeasurement strokes them, a point wider.
    const bool projection = m.isProjection(pane);
    const Pane viewRole = projection ? Pane::mip : m.role(pane);
    for (const ImageMeasurement& mark : marks) {
        if (mark.segmentation || mark.referenceOrgan) continue;  // its cards stand for it; a reading is beside its sphere
        const std::optional<float> visible = mark.visibleSize(camera, viewRole, thickness);
        if (!visible) continue;
        const Point p = mark.screenPoint(MeasurementHandle::of(MeasurementHandle::Kind::start), camera);
        if (mark.tool == DrawTool::roi || mark.tool == DrawTool::voi) {
            const double r = *visible / camera.scale;
            // A round region blocks its whole bounding square: a radius of 20 gives a square of 44
            // with the margin.
            obstacles.areas.push_back(Rect{p.x - r, p.y - r, 2 * r, 2 * r}.outset(2));
            continue;
        }
        const auto segments = [&](const std::vector<Point>& points) {
            // Starting at 1 makes an empty list or a single point add nothing.
            for (std::size_t i = 1; i < points.size(); ++i) obstacles.lines.emplace_back(points[i - 1], points[i]);
        };
        if (mark.tool == DrawTool::arrow) {
            segments({p, camera.viewPoint(mark.b)});
        } else if (mark.tool == DrawTool::annotate) {
            const auto leader = mark.leaderPolyline(camera);
            segments(std::vector<Point>(leader.begin(), leader.end()));
        } else {
            for (const std::vector<Float3>& polyline : mark.polylines()) {
                std::vector<Point> points;
                for (Float3 q : polyline) points.push_back(camera.viewPoint(q));
                segments(points);
            }
        }
    }
    // The maximum points of the emission volume's marks.
    const auto emission = m.nuclear();
    if (!m.isVRT() && m.role(pane) != Pane::anatomy && emission && patientNotes)
        for (Float3 point : patientNotes->maximumPoints(emission->id()))
            if (showsMaximumPoint(point, camera, *emission)) {
                const Point at = camera.viewPoint(point);
                // The dot has a radius of 2.5 and its widest stroke adds 1.25, so 4 points on
                // every side cover it.
                obstacles.areas.push_back(Rect{at.x, at.y, 0, 0}.outset(4));
            }
    // The orientation letters, as drawOverlay centres them: a reading's
    // plate at the pane's edge hid the letter there.
    const QFontMetricsF metrics(workstationFont(10));
    // The letters are placed for the camera's size here and for the given size in drawOverlay; the
    // two must agree for the boxes to match the letters.
    for (const Letter& letter : orientationLetters(camera.size, camera)) {
        const QRectF box = centredBox(metrics, letter.text, qt(letter.center));
        obstacles.areas.push_back(Rect{box.x(), box.y(), box.width(), box.height()});
    }
    return obstacles;
}

// The painter must already carry the font the box was measured with. Drawing is unclipped, so a
// larger font would run over the plate.
void ViewportModel::drawReferenceReading(QPainter& painter, const QString& text, const Rect& box)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plate(box.x, box.y, box.width, box.height);
    const QColor backdrop = QColor::fromRgbF(0, 0, 0, 0.88f);
    QPainterPath shape;
    shape.addRoundedRect(plate, 3, 3);
    painter.fillPath(shape, backdrop);
    // The plate at its lightest, over white.
    const QColor lightest = QColor::fromRgbF(0.12f, 0.12f, 0.12f);
    painter.setPen(accentText(Qt::red, lightest, smallTextContrast));
    painter.drawText(plate.adjusted(referenceReadingPadding, 0, -referenceReadingPadding, 0),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextDontClip, text);
    painter.restore();
}

// Works in two passes: first the visible spheres are collected, then each is drawn and its reading
// placed. The returned list holds the readings as drawn, with text, box and leader, and is empty
// without patient notes.
std::vector<ViewportModel::ReferenceReading> ViewportModel::drawReferenceOrgans(QPainter& painter, Size size,
                                                                                const Volume& volume,
                                                                                const Camera& camera,
                                                                                const ReadingObstacles& obstacles) const
{
    std::vector<ReferenceReading> drawn;
    if (!patientNotes) return drawn;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(workstationFont(10));
    const QFontMetricsF metrics(painter.font());
    const Calibration display = volume.suvDisplay(settings.normalization);
    const auto& chosen = patientNotes->selectedReference();
    struct Sphere {
        ReferenceOrgan organ;
        ImageMeasurement mark;
        Rect section;
    };
    std::vector<Sphere> spheres;
    for (ReferenceOrgan organ : allCases<ReferenceOrgan>()) {
        const auto mark = patientNotes->referenceMeasurements(organ, volume);
        if (!mark) continue;
        // An organ whose sphere has no section in this view gets neither ring nor reading.
        if (const auto section = sphereSection(organ, mark->a, camera, m.isProjection(pane)))
            spheres.push_back({organ, *mark, *section});
    }
    // Each reading keeps clear of every circle, of the readings placed
    // before it and of their leaders.
    ReadingObstacles clearOf = obstacles;
    // All circles are entered before the first reading is placed; otherwise an early reading could
    // cover a sphere drawn later.
    for (const Sphere& sphere : spheres) clearOf.areas.push_back(sphere.section);
    const auto red = [&](const QPainterPath& path, double width) {
        withHalo(painter, [&](const QColor& shadow) { stroke(painter, path, shadow.isValid() ? shadow : Qt::red, width); });
    };
    for (const Sphere& sphere : spheres) {
        const Rect& section = sphere.section;
        QPainterPath ring;
        ring.addEllipse(QRectF(section.x, section.y, section.width, section.height));
        const double width = chosen && chosen->id == sphere.mark.id ? 1.5 : 1;
        red(ring, width);

        const auto reading = sphere.mark.uptakeReading(display.factor);
        // The ring is already drawn at this point, so a sphere without a reading still shows its
        // outline.
        if (!reading) continue;
        const QString text = shortTitle(sphere.organ) +
                             QString::asprintf(": SUVmax %.2f / SUVmean %.2f ", reading->maximum, reading->mean) +
                             display.unit;
        const Size measured{metrics.horizontalAdvance(text), metrics.height()};
        ReadingObstacles others = clearOf;
        // The sphere's own circle is passed to referenceReadingBox separately. Left among the
        // areas, it would be counted twice when the least covered place is sought.
        std::erase(others.areas, section);
        const Rect box = referenceReadingBox(section, measured, size, others);
        const auto leader = referenceReadingLeader(section, box);
        if (leader) {
            QPainterPath line;
            line.moveTo(qt(leader->first));
            line.lineTo(qt(leader->second));
            red(line, 1);
        }
        drawReferenceReading(painter, text, box);
        // Later readings must avoid this box and its leader, so the order of the organs decides
        // who gets the better place.
        clearOf.areas.push_back(box);
        if (leader) clearOf.lines.push_back(*leader);
        drawn.push_back({text, box, leader});
    }
    painter.restore();
    return drawn;
}

// ---- The loupe -----------------------------------------------------------------------------

void ViewportModel::drawMagnifier(QPainter& painter, Size size, const MeasurementDrag& drag, const Camera& paneCamera,
                                  const Camera& camera) const
{
    std::optional<std::vector<Point>> leader;
    if (drag.mark.tool == DrawTool::annotate) {
        leader.emplace();
        // The leader is laid out for the pane's camera and carried through world points into the
        // loupe's, so the loupe magnifies the line the pane shows. Laying it out anew for the
        // loupe's camera could give another course.
        for (Point point : drag.mark.leaderPolyline(paneCamera))
            leader->push_back(camera.viewPoint(paneCamera.worldPoint(point)));
    }
    drawMeasurement(painter, drag.mark, camera, false, leader);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double cx = size.width / 2, cy = size.height / 2;
    QPainterPath reticle;
    for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        // Each arm runs from 3 to 11 points off the centre, which leaves the exact spot under the
        // reticle uncovered.
        reticle.moveTo(cx + 3 * dx, cy + 3 * dy);
        reticle.lineTo(cx + 11 * dx, cy + 11 * dy);
    }
    // The black stroke is laid first and 2 points wider, so one point of it edges each side of the
    // white arm and the reticle shows on bright and dark images alike.
    stroke(painter, reticle, Qt::black, 3);
    stroke(painter, reticle, Qt::white, 1);
    painter.restore();
}

}  // namespace cardenor
