#pragma once

#include <algorithm>
#include <cmath>

// View geometry in points, in double precision: origin at the top-left
// corner, y growing downwards. Equality is exact (no tolerance).
namespace cardenor {

struct Point {
    double x = 0;
    double y = 0;
    friend constexpr bool operator==(Point, Point) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend constexpr bool operator==(Size, Size) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend constexpr bool operator==(Rect, Rect) = default;

    constexpr double minX() const { return std::min(x, x + width); }
    constexpr double maxX() const { return std::max(x, x + width); }
    constexpr double minY() const { return std::min(y, y + height); }
    constexpr double maxY() const { return std::max(y, y + height); }
    constexpr Point center() const { return {x + width / 2, y + height / 2}; }
    constexpr bool isEmpty() const { return width == 0 || height == 0; }

    // Half-open: the left and top edges belong to the rectangle, the right
    // and bottom edges do not.
    constexpr bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // The two share an area; rectangles that only touch do not intersect.
    constexpr bool intersects(const Rect& other) const
    {
        return !isEmpty() && !other.isEmpty() && minX() < other.maxX() && other.minX() < maxX() &&
               minY() < other.maxY() && other.minY() < maxY();
    }
    // Grown by `d` on every side (shrunk for a negative `d`).
    constexpr Rect outset(double d) const
    {
        return {minX() - d, minY() - d, maxX() - minX() + 2 * d, maxY() - minY() + 2 * d};
    }
    // The area shared with `other`, 0 when they do not intersect.
    constexpr double intersectionArea(const Rect& other) const
    {
        const double w = std::min(maxX(), other.maxX()) - std::max(minX(), other.minX());
        const double h = std::min(maxY(), other.maxY()) - std::max(minY(), other.minY());
        return w > 0 && h > 0 ? w * h : 0;
    }
};

inline double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The distance from p to the segment s0–s1; a segment shorter than 0.001
// points is measured as if it were that long, so the foot stays defined.
inline double distanceFromPoint(Point p, Point s0, Point s1)
{
    const double dx = s1.x - s0.x;
    const double dy = s1.y - s0.y;
    double t = ((p.x - s0.x) * dx + (p.y - s0.y) * dy) / std::max(dx * dx + dy * dy, 1e-6);
    t = t > 0 ? std::min(t, 1.0) : 0.0;  // negative or no number: the start
    return std::hypot(p.x - s0.x - t * dx, p.y - s0.y - t * dy);
}

// The distance from p to the nearest point of a rectangle; 0 inside.
inline double distanceFromPoint(Point p, const Rect& rect)
{
    const double gx = std::max({rect.minX() - p.x, p.x - rect.maxX(), 0.0});
    const double gy = std::max({rect.minY() - p.y, p.y - rect.maxY(), 0.0});
    return std::hypot(gx, gy);
}

}  // namespace cardenor
