/*
 * Answers questions about a mark from its own fields: where its points lie, which volume it
 * belongs to, and whether and how large it shows in a view. outlinePoints() supplies both the
 * sampling region and a square's corner handles. visibleSize() tries the cases from special to
 * general, and liesInView() decides for the marks left at the end. The methods are const; moving a
 * mark yields a copy.
 */
#include "measure/ImageMeasurement.h"

#include <algorithm>
#include <cmath>

#include "core/Uuid.h"
#include "scene/Camera.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"

namespace cardenor {

QString newMeasurementID() { return QString::fromStdString(makeUuidText()); }

std::vector<Float3> ImageMeasurement::outlinePoints() const
{
    if (tool == DrawTool::square) {
        // The diagonal's share along the right axis, which must be a unit vector. From a = (0, 0)
        // to b = (3, 2) d is 3, giving (0, 0), (3, 0), (3, 2), (0, 2). point() relies on this
        // order for corners 1 and 3.
        const float d = dot(drawingRight, b - a);
        return {a, a + drawingRight * d, b, b - drawingRight * d};
    }
    std::vector<Float3> points;
    points.reserve(vertices.size() + 2);
    points.push_back(a);
    points.insert(points.end(), vertices.begin(), vertices.end());
    points.push_back(b);
    return points;
}

Float3 ImageMeasurement::point(const MeasurementHandle& handle) const
{
    using Kind = MeasurementHandle::Kind;
    switch (handle.kind) {
    // at() throws for an index that no longer has a vertex.
    case Kind::vertex: return vertices.at(std::size_t(handle.index));
    case Kind::sectionRadius: {
        const float r = length();
        // The radius of the circle that a plane at this depth cuts from the sphere: radius 5 at
        // depth 3 gives 4. Beyond the sphere it is 0 instead of the root of a negative number.
        return a + handle.right * std::sqrt(std::max(0.0f, r * r - handle.depth * handle.depth));
    }
    case Kind::start: return a;
    case Kind::end: return b;
    case Kind::horizontalCorner: return outlinePoints()[1];
    case Kind::verticalCorner: return outlinePoints()[3];
    case Kind::slideCaliper: return perpendicularFoot();
    // The caliper line is centred on the foot, so its other end is b mirrored there.
    case Kind::oppositeCaliper: return perpendicularFoot() * 2.0f - b;
    }
    return a;
}

ImageMeasurement ImageMeasurement::translated(Float3 offset) const
{
    ImageMeasurement moved = *this;
    moved.a += offset;
    moved.b += offset;
    for (Float3& v : moved.vertices) v += offset;
    return moved;
}

bool ImageMeasurement::belongs(const Volume& volume) const
{
    if (segmentation) return segmentation->source.get() == &volume;
    if (!targetVolume) return false;
    if (targetVolume->id() == volume.id()) return true;
    // Two volumes without a frame of reference would compare equal, hence the test for an empty
    // one.
    return !targetVolume->frame().isEmpty() && targetVolume->frame() == volume.frame() &&
           targetVolume->study() == volume.study();
}

std::optional<Float3> ImageMeasurement::annotationPoint() const
{
    if (tool == DrawTool::annotate) return a;
    // An absent flag counts as not being a projection arrow.
    if (tool == DrawTool::arrow && projectionArrow != true) return b;
    return std::nullopt;
}

std::optional<Region> ImageMeasurement::region() const
{
    if (!isStatisticsTool(tool)) return std::nullopt;
    if (tool == DrawTool::roi || tool == DrawTool::voi) return Region{a, normal, length(), tool, {}};
    std::vector<Float3> points = outlinePoints();
    // outlinePoints() has at least a and b, so this rejects area outlines without an inner vertex.
    if (points.size() < (tool == DrawTool::openPolygon ? 2u : 3u)) return std::nullopt;
    Float3 sum;
    for (Float3 p : points) sum += p;
    // The mean of the vertices, not the centroid of the area; the radius then reaches the farthest
    // vertex.
    const Float3 center = sum / float(points.size());
    float radius = 0;
    for (Float3 p : points) radius = std::max(radius, cardenor::length(p - center));
    return Region{center, normal, radius, tool, std::move(points)};
}

bool ImageMeasurement::liesInView(const Camera& camera, float thickness) const
{
    // Accepts a tilt of about 0.8 degrees and a normal pointing the opposite way. The extra 0.01
    // mm leaves room for rounding when the slab has no thickness.
    if (std::abs(dot(normal, camera.normal)) > 0.9999f &&
        std::abs(dot(a - camera.center, camera.normal)) <= thickness * 0.5f + 0.01f)
        return true;
    return sliceAnchor && sliceAnchor->contains(camera.center);
}

std::optional<float> ImageMeasurement::visibleSize(const Camera& camera, Pane pane, float thickness) const
{
    const bool projection = pane == Pane::mip;
    if (segmentation) {
        if (projection || segmentation->outline(camera.normal, camera.center).empty()) return std::nullopt;
        return length();
    }
    if (const auto pinned = annotationPoint()) {
        if (projection) return std::nullopt;
        const float distance = std::abs(dot(*pinned - camera.center, camera.normal));
        // Written as a negated comparison so that a distance that is not a number hides the mark.
        if (!(distance <= std::max(camera.sliceThickness, thickness) * 0.5f + 0.0001f)) return std::nullopt;
        return length();
    }
    if (tool == DrawTool::arrow) {  // a projection arrow
        if (!projection || !(std::abs(dot(camera.normal, normal)) > 0.9999f)) return std::nullopt;
        return length();
    }
    if (tool == DrawTool::voi) {
        const float r = length();
        if (projection) return r;
        // The distance from the centre to the nearest face of the slab, 0 when the centre is
        // inside. With radius 10, centre distance 8 and thickness 4, h is 6 and the size shown is
        // 8.
        const float h = std::max(0.0f, std::abs(dot(a - camera.center, camera.normal)) - thickness * 0.5f);
        if (!(r >= h)) return std::nullopt;
        return std::sqrt(std::max(0.0f, r * r - h * h));
    }
    if (projection || !liesInView(camera, thickness)) return std::nullopt;
    return length();
}

std::optional<UptakeReading> ImageMeasurement::uptakeReading(float scale) const
{
    double maximum = 0;
    double mean = 0;
    // An empty lesion mask falls through to the statistics.
    if (segmentation && !segmentation->isEmpty()) {
        maximum = double(segmentation->maximum);
        mean = segmentation->mean;
    } else if (stats.distribution && stats.distribution->count > 0) {
        maximum = stats.distribution->maximum;
        mean = stats.distribution->mean;
    } else {
        return std::nullopt;
    }
    const double s = double(scale);
    const UptakeReading reading{maximum * s, mean * s};
    // Tested after scaling, so a bad scale or an overflowing product is caught as well.
    if (!std::isfinite(reading.maximum) || !std::isfinite(reading.mean)) return std::nullopt;
    return reading;
}

}  // namespace cardenor
