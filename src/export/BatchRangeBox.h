#pragma once

#include <QColor>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "core/Vector.h"
#include "export/ExportStack.h"
#include "measure/DrawTool.h"
#include "scene/Camera.h"

class QPainter;

namespace cardenor {

class BatchPlan;

// The named colours of the export preview.
QColor exportPurple();
QColor exportGray();

// The export volume of a plan (the target's slice range extruded over its
// crop) as seen in another pane of the preview, in that pane's view points.
// Everything is recomputed from the plan and the pane's camera.
class BatchRangeGeometry {
public:
    // One bounding plane: a point P is inside when axis · P − level ≥ 0.
    struct Face {
        Float3 axis;
        float level = 0;
    };
    // A drawn line: empty, or its two ends (the same point for a single touch).
    using Segment = std::vector<Point>;

    BatchRangeGeometry(const BatchPlan& plan, ExportStack stack, Camera camera);

    // Lower slice, upper slice, left, right, top and bottom crop edge; the
    // twin of face i is i ^ 1.
    const std::array<Face, 6>& faces() const { return faces_; }
    // How far a view point lies on the inner side of a face, in mm.
    float side(const Face& face, Point view) const;
    // The pane's rectangle clipped by the faces `which` (indices).
    std::vector<Point> viewPolygon(std::initializer_list<int> which) const;
    // Where a plane cuts a polygon: none for a plane parallel to the view.
    Segment line(const std::vector<Point>& polygon, Float3 axis, float level) const;
    // The six box edges in face order; a one-slice range splits its single
    // line between the lower (first half) and upper (second half) faces.
    std::array<Segment, 6> edgePaths() const;
    // The export frame lines across the crop region, every `frameStride`-th.
    std::vector<Segment> frameLines() const;
    // The dashed lines through the middle of the box: slice, left–right, top–bottom.
    std::array<Segment, 3> centreLines() const;
    // The target's current slice across the crop region, also outside the range.
    Segment currentSlice() const;

    // What a press at a view point does with the current tool: drag an edge
    // within reach (9 points, less between the faces of a thin slab), move the
    // whole range from inside the box (not with the pan tool), or nothing.
    // The handler does nothing once the plan's target has changed.
    static std::optional<std::function<void(Point)>> dragHandler(std::shared_ptr<BatchPlan> plan,
                                                                 const ExportStack& stack, const Camera& camera,
                                                                 DrawTool tool, Point at);

    // Draws the box over a pane of the camera's size.
    void draw(QPainter& painter, const QColor& accent) const;

private:
    std::vector<Point> clippedView(const std::vector<int>& which) const;

    const BatchPlan& plan_;
    ExportStack stack_;
    Camera camera_;
    std::array<Face, 6> faces_;
};

// Every how many frames a line is drawn so that about one falls on a point.
std::int64_t frameStride(std::int64_t frames, Size size);

// The export volume of a plan as a wireframe prism in the 3D MIP pane.
class BatchProjectionGeometry {
public:
    BatchProjectionGeometry(const BatchPlan& plan, ExportStack stack, Camera camera);

    // The crop rectangle moved to a level along the stack axis, in view points.
    std::array<Point, 4> projectedRectangle(float level) const;
    // The rectangles at the range's lower and upper levels and the four
    // lines joining their corners, as segments.
    std::vector<std::array<Point, 2>> wireframe() const;

    void draw(QPainter& painter, const QColor& accent) const;

private:
    const BatchPlan& plan_;
    ExportStack stack_;
    Camera camera_;
    std::array<Float3, 4> corners_;
    float lowLevel_ = 0;
    float highLevel_ = 0;
};

}  // namespace cardenor
