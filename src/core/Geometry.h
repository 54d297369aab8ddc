#pragma once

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
};

}  // namespace cardenor
