#pragma once

#include "core/Vector.h"

namespace cardenor {

// A draggable point of a mark. Equal when the case and its payload are
// equal; cases without payload ignore the payload fields.
struct MeasurementHandle {
    enum class Kind {
        vertex,            // element `index` of the vertices
        sectionRadius,     // the rim of a sphere's section in a view plane, along `right`
        start,             // a
        end,               // b
        horizontalCorner,  // the square's corner on a's row
        verticalCorner,    // the square's corner on b's row
        oppositeCaliper,   // the perpendicular tool's caliper end opposite b
        slideCaliper,      // the perpendicular tool's foot point
    };

    Kind kind = Kind::start;
    int index = 0;    // vertex
    Float3 right;     // sectionRadius: the view's right axis
    Float3 normal;    // sectionRadius: the view's normal
    float depth = 0;  // sectionRadius: distance of the view plane from the centre

    static constexpr MeasurementHandle vertex(int index) { return {Kind::vertex, index, {}, {}, 0}; }
    static constexpr MeasurementHandle sectionRadius(Float3 right, Float3 normal, float depth)
    {
        return {Kind::sectionRadius, 0, right, normal, depth};
    }
    static constexpr MeasurementHandle of(Kind kind) { return {kind, 0, {}, {}, 0}; }

    friend constexpr bool operator==(const MeasurementHandle& a, const MeasurementHandle& b)
    {
        if (a.kind != b.kind) return false;
        if (a.kind == Kind::vertex) return a.index == b.index;
        if (a.kind == Kind::sectionRadius) return a.right == b.right && a.normal == b.normal && a.depth == b.depth;
        return true;
    }
};

}  // namespace cardenor
