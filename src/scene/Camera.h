#pragma once

#include "core/Geometry.h"
#include "core/Vector.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

// The geometry of one pane's view: it maps between patient coordinates
// (LPS, millimetres) and view points (origin top-left, y down). `right` and
// `down` are unit vectors, each possibly negated by a flip; `normal` is the
// unit viewing direction (into the screen) from before any flip.
struct Camera {
    Float3 right;
    Float3 down;
    Float3 normal;
    Float3 center;              // patient point at the centre of the view
    float scale = 1;            // millimetres per view point
    Size size;                  // view size in points
    float sliceThickness = 0;   // millimetres; 0 for projections
    float perspective = 0;      // 0: orthographic; else eye distance to the centre plane (mm)

    friend bool operator==(const Camera&, const Camera&) = default;

    // The patient point of a view point, on the plane through `center`
    // (a perspective is not inverted).
    Float3 worldPoint(Point view) const;

    // The view point of a patient point, through the perspective when there
    // is one; points nearer than 1 mm to the eye are treated as 1 mm away.
    Point viewPoint(Float3 world) const;

    // A copy turned by `degrees` about `right` (vertical) or the patient
    // z axis, about the point `pivot` millimetres along −right and −down
    // from the centre (the unpanned view centre, given the pan).
    Camera rotated(double degrees, bool vertical, Float2 pivot) const;

    // A three-times magnified square camera of `side` points centred on
    // where `world` appears in this view, for the drag magnifier.
    Camera loupe(Float3 world, double side) const;

    // {"right", "down", "normal", "center": [x, y, z], "scale",
    //  "size": [width, height], "sliceThickness", "perspective"}, all required.
    PlistValue encode() const;
    static Camera decode(const PlistValue& value);
};

}  // namespace cardenor
