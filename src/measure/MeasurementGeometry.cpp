// The derived geometry of a mark and its two texts: polylines, lengths,
// areas, angles, the perpendicular tool, the value text, the label, the
// callout anchor and whether a new mark is kept.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/NumberText.h"
#include "measure/ImageMeasurement.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

QString fixed(double value, int decimals) { return QString::fromStdString(fixedText(value, decimals)); }

// The perpendicular tool's unit direction of the perpendicular line, or
// nothing while the base line is no longer than 0.001 mm.
std::optional<Float3> perpendicularDirection(const ImageMeasurement& m)
{
    if (m.vertices.empty()) return std::nullopt;
    const Float3 base = m.vertices.front() - m.a;
    if (!(length(base) > 0.001f)) return std::nullopt;
    // The cross product of the unit normal and the unit base is itself a unit vector, lying in the
    // drawing plane.
    return cross(m.normal, base / length(base));
}

// A planar detector view without a calibrated pixel size: sizes in pixels.
bool inPixels(const ImageMeasurement& m)
{
    if (!m.targetVolume) return false;
    const auto& detector = m.targetVolume->detectorView();
    return detector && !detector->calibratedSpacing;
}

}  // namespace

std::vector<std::vector<Float3>> ImageMeasurement::polylines() const
{
    // outlinePoints() does not repeat its first point, so the ring is closed here.
    if (enclosesArea(tool)) {
        std::vector<Float3> ring = outlinePoints();
        ring.push_back(a);
        return {std::move(ring)};
    }
    if (tool == DrawTool::perpendicular && !vertices.empty()) {
        std::vector<std::vector<Float3>> lines{{a, vertices.front()}};
        // With too short a base line just that line is returned. valueText() and hasExtent()
        // recognise the unfinished mark by the missing second line.
        if (const auto direction = perpendicularDirection(*this)) {
            const Float3 foot = perpendicularFoot();
            // The signed half length of the perpendicular. Foot (5, 0), b (5, 3) and direction (0,
            // 1) give t = 3 and a line from (5, -3) to (5, 3). Any offset of b along the base is
            // dropped.
            const float t = dot(b - foot, *direction);
            lines.push_back({foot - *direction * t, foot + *direction * t});
        }
        return lines;
    }
    // The apex a goes in the middle, so that the path runs along both arms.
    if (tool == DrawTool::circleAngle && !vertices.empty()) return {{vertices.front(), a, b}};
    return {outlinePoints()};
}

float ImageMeasurement::pathLength() const
{
    const std::vector<Float3> points = outlinePoints();
    float total = 0;
    for (std::size_t i = 1; i < points.size(); ++i) total += cardenor::length(points[i] - points[i - 1]);
    return total;
}

double ImageMeasurement::enclosedArea() const
{
    std::vector<Float3> ring = outlinePoints();
    ring.push_back(a);
    double sum = 0;
    // Sums signed triangles fanned out from a, which makes concave outlines come out right; loops
    // running in opposite directions cancel. A 3 by 2 rectangle adds 6 + 6 = 12, halved to 6. The
    // absolute value removes the drawing direction.
    for (std::size_t i = 1; i < ring.size(); ++i) sum += double(dot(cross(ring[i - 1] - a, ring[i] - a), normal));
    return std::abs(sum) / 2;
}

double ImageMeasurement::extent() const
{
    if (tool == DrawTool::openPolygon) return pathLength();
    if (enclosesArea(tool)) return enclosedArea();
    // For circles and spheres b is a rim point, so the length is the radius: 10 mm gives about
    // 4188.8 mm³ for a sphere and 314.2 mm² for a circle.
    const double r = length();
    if (tool == DrawTool::voi) return 4 * std::numbers::pi * r * r * r / 3;
    return std::numbers::pi * r * r;
}

Float3 ImageMeasurement::perpendicularFoot() const
{
    float f = perpendicularFraction.value_or(0.5f);
    f = f > 0 ? std::min(f, 1.0f) : 0.0f;  // negative or no number: the start
    // Without a vertex there is no base line yet, and the foot is a.
    const Float3 e = vertices.empty() ? a : vertices.front();
    return a + (e - a) * f;
}

void ImageMeasurement::movePerpendicularFoot(Float3 point)
{
    if (vertices.empty()) return;
    const Float3 base = vertices.front() - a;
    const float base2 = lengthSquared(base);
    // The squared form of the 0.001 mm limit in perpendicularDirection(); it also keeps the
    // division below from dividing by zero.
    if (!(base2 > 1e-6f)) return;
    // The projection of the point as a fraction of the base line, then clamped to its ends. On a
    // base from x = 0 to 10, a point at x = 7 gives 0.7.
    float f = dot(point - a, base) / base2;
    f = f > 0 ? std::min(f, 1.0f) : 0.0f;
    // Has to be read before the fraction changes. b then shifts by the same step as the foot, so
    // the perpendicular keeps its length: a foot going from 5 to 7 takes b from (5, 3) to (7, 3).
    const Float3 oldFoot = perpendicularFoot();
    perpendicularFraction = f;
    b = perpendicularFoot() + (b - oldFoot);
}

Float3 ImageMeasurement::perpendicularConstrained(Float3 point) const
{
    if (tool != DrawTool::perpendicular) return point;
    const auto direction = perpendicularDirection(*this);
    if (!direction) return point;
    const Float3 foot = perpendicularFoot();
    // Keeps just the part of the drag along the perpendicular, so the end cannot drift sideways.
    return foot + *direction * dot(point - foot, *direction);
}

std::optional<double> ImageMeasurement::angle() const
{
    if ((tool != DrawTool::angle && tool != DrawTool::circleAngle) || vertices.empty()) return std::nullopt;
    const bool circle = tool == DrawTool::circleAngle;
    // A circle-and-angle has its apex at a and its first arm ending at the vertex; for a plain
    // angle the two swap roles.
    const Float3 apex = circle ? a : vertices.front();
    const Float3 u = (circle ? vertices.front() : a) - apex;
    const Float3 w = b - apex;
    if (!(cardenor::length(u) > 0.001f) || !(cardenor::length(w) > 0.001f)) return std::nullopt;
    // atan2 stays accurate near 0 and 180 degrees, where an arc cosine loses precision. Arms (1,
    // 0) and (1, 1) give a cross length of 1 and a dot product of 1, so 45 degrees.
    return std::atan2(double(cardenor::length(cross(u, w))), double(dot(u, w))) * 180 / std::numbers::pi;
}

QString ImageMeasurement::valueText(const QString& lengthUnit) const
{
    // Any unit other than "cm" leaves the number in millimetres and is appended as given.
    const double divisor = lengthUnit == u"cm" ? 10 : 1;
    const auto lengthText = [&](double millimetres) { return fixed(millimetres / divisor, 1) + u' ' + lengthUnit; };
    const std::vector<std::vector<Float3>> lines = tool == DrawTool::perpendicular ? polylines()
                                                                                   : std::vector<std::vector<Float3>>{};
    // Must hold before lineLength() is called, which indexes the lines without a check.
    const bool twoLines = lines.size() == 2;
    const auto lineLength = [&](std::size_t i) { return double(cardenor::length(lines[i][1] - lines[i][0])); };

    // Pixel sizes ignore the length unit. Tools not handled in this switch, such as angles and
    // notes, and an unfinished perpendicular go on to the general one.
    if (inPixels(*this)) {
        switch (tool) {
        case DrawTool::measure:
        case DrawTool::roi: return fixed(length(), 1) + QStringLiteral(" px");
        case DrawTool::openPolygon: return fixed(pathLength(), 1) + QStringLiteral(" px");
        case DrawTool::perpendicular:
            if (twoLines) return fixed(lineLength(0), 1) + QStringLiteral(" × ") + fixed(lineLength(1), 1) + QStringLiteral(" px");
            break;
        case DrawTool::closedPolygon:
        case DrawTool::square:
        case DrawTool::freehand: return fixed(enclosedArea(), 1) + QStringLiteral(" px²");
        default: break;
        }
    }
    switch (tool) {
    case DrawTool::annotate: return note;
    case DrawTool::arrow: return {};
    case DrawTool::angle:
    case DrawTool::circleAngle: {
        const auto degrees = angle();
        return degrees ? fixed(*degrees, 1) + u'°' : QStringLiteral("—");
    }
    case DrawTool::perpendicular:
        if (!twoLines) return QStringLiteral("—");
        return fixed(lineLength(0) / divisor, 1) + QStringLiteral(" × ") + fixed(lineLength(1) / divisor, 1) + u' ' + lengthUnit;
    case DrawTool::openPolygon: return lengthText(pathLength());
    case DrawTool::closedPolygon:
    case DrawTool::square:
    case DrawTool::freehand:
        // One cm² is 100 mm², so 250 mm² reads "2.50 cm²".
        if (lengthUnit == u"cm") return fixed(enclosedArea() / 100, 2) + QStringLiteral(" cm²");
        return fixed(enclosedArea(), 1) + QStringLiteral(" mm²");
    // For a circle or sphere this is the radius, not the diameter.
    default: return lengthText(length());
    }
}

bool ImageMeasurement::hasExtent() const
{
    switch (tool) {
    case DrawTool::angle:
    case DrawTool::circleAngle: return angle().has_value();
    case DrawTool::perpendicular: {
        if (vertices.empty()) return false;
        const std::vector<std::vector<Float3>> lines = polylines();
        // The second line exists even when b lies on the base line, so its length is tested too.
        return lines.size() == 2 && cardenor::length(lines[1][1] - lines[1][0]) > 0.001f;
    }
    case DrawTool::closedPolygon:
    case DrawTool::square:
    // Judged by area, so a long outline whose points all lie on one line is not kept.
    case DrawTool::freehand: return enclosedArea() > 1e-4;
    case DrawTool::openPolygon: return pathLength() > 0.001f;
    default: return length() > 0.001f;
    }
}

std::optional<Float3> ImageMeasurement::calloutAnchor() const
{
    switch (tool) {
    case DrawTool::openPolygon: {
        const std::vector<Float3> points = outlinePoints();
        // Walks to the middle of the path. Segments of 4 and 6 mm leave 5, then 1 after the first,
        // so the anchor lies a sixth of the way into the second.
        float remaining = pathLength() / 2;
        for (std::size_t i = 1; i < points.size(); ++i) {
            const float u = cardenor::length(points[i] - points[i - 1]);
            // Skipping repeated points avoids 0 / 0 below.
            if (!(u > 0)) continue;
            if (u >= remaining) return points[i - 1] + (points[i] - points[i - 1]) * (remaining / u);
            remaining -= u;
        }
        // Reached when every segment has no length, or when rounding leaves a small remainder.
        return b;
    }
    case DrawTool::closedPolygon:
    case DrawTool::freehand: {
        const std::vector<Float3> points = outlinePoints();
        double area = 0;
        double moment[3] = {0, 0, 0};
        for (std::size_t i = 1; i < points.size(); ++i) {
            const Float3 p = points[i - 1] - a;
            const Float3 q = points[i] - a;
            // Twice the signed area of the triangle a, p, q, used as its weight. The triangle's
            // centroid is (p + q) / 3 from a, hence the 3 in the final division. The closing edge
            // ends at a and would add nothing, so the ring stays open.
            const double d = double(dot(cross(p, q), normal));
            const Float3 u = p + q;
            area += d;
            for (int c = 0; c < 3; ++c) moment[c] += d * double(u[c]);
        }
        // A flat outline has no centroid, and dividing by its area would fail.
        if (!(std::abs(area) > 1e-6)) return std::nullopt;
        // The sign of the drawing direction cancels between moment and area. A 3 by 2 rectangle
        // gives (54, 36) / 36 = (1.5, 1). For a concave outline the point may lie outside it.
        return a + Float3{float(moment[0] / (3 * area)), float(moment[1] / (3 * area)), float(moment[2] / (3 * area))};
    }
    case DrawTool::square: return (a + b) / 2;
    case DrawTool::roi:
    case DrawTool::voi: return a;
    default: return std::nullopt;
    }
}

QString ImageMeasurement::label() const
{
    // A reference organ's name takes the place of both prefix and running number.
    if (referenceOrgan) return rawValue(*referenceOrgan);
    return labelPrefix(tool) + QString::number(seriesNumber);
}

}  // namespace cardenor
