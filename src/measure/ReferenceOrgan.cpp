/*
 * Gives the two reference organs their display names and cuts an organ's sphere with a camera's
 * plane, returning the square around the visible circle.
 */
#include "measure/ReferenceOrgan.h"

#include <cmath>

#include "scene/Camera.h"

namespace cardenor {

QString title(ReferenceOrgan organ)
{
    return organ == ReferenceOrgan::liver ? QStringLiteral("Liver Reference")
                                          : QStringLiteral("Mediastinal BP Reference");
}

QString shortTitle(ReferenceOrgan organ)
{
    return organ == ReferenceOrgan::liver ? QStringLiteral("Liver Ref") : QStringLiteral("MBP Ref");
}

std::optional<Rect> sphereSection(ReferenceOrgan organ, Float3 center, const Camera& camera, bool flattened)
{
    const float d = flattened ? 0.0f : dot(center - camera.center, camera.normal);
    const float radius = sphereRadius(organ);
    if (!(std::abs(d) < radius)) return std::nullopt;
    // Pythagoras in mm, then mm to view points: a 15 mm liver sphere cut 9 mm off centre leaves
    // sqrt(225 - 81) = 12 mm, or 6 points at scale 2.
    const double r = double(std::sqrt(radius * radius - d * d) / camera.scale);
    const Point p = camera.viewPoint(center);
    return Rect{p.x - r, p.y - r, 2 * r, 2 * r};
}

}  // namespace cardenor
