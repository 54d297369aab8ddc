/*
 * Flattens a polygon to two axes and counts how often a ray from the point crosses its edges.
 */
#include "measure/PlanarContour.h"

#include <cmath>

namespace cardenor {

PlanarContour::PlanarContour(const std::vector<Float3>& worldPoints, Float3 normal)
{
    int d = std::abs(normal.y) > std::abs(normal.x) ? 1 : 0;
    if (std::abs(normal.z) > std::abs(normal[d])) d = 2;
    x = (d + 1) % 3;
    y = (d + 2) % 3;
    points.reserve(worldPoints.size());
    for (Float3 p : worldPoints) points.push_back({p[x], p[y]});
}

bool PlanarContour::contains(Float3 point) const
{
    if (points.empty()) return false;
    const float px = point[x];
    const float py = point[y];
    bool inside = false;
    // Starting from the last point closes the polygon.
    Float2 previous = points.back();
    for (Float2 current : points) {
        // Horizontal edges fail the first test, so the division never meets zero, and a shared
        // vertex is not counted twice.
        if ((previous.y > py) != (current.y > py) &&
            px < previous.x + (py - previous.y) * (current.x - previous.x) / (current.y - previous.y))
            inside = !inside;
        previous = current;
    }
    return inside;
}

}  // namespace cardenor
