#pragma once

#include <array>
#include <span>

#include <QString>

#include "platform/ValueCoding.h"

namespace cardenor {

// The pointer and drawing tools. The raw value is the tool's title and its
// stored form; declaration order is the order of allCases<DrawTool>().
enum class DrawTool {
    cursor,
    window,
    zoom,
    pan,
    rotate,
    slices,
    annotate,
    arrow,
    measure,
    angle,
    circleAngle,
    perpendicular,
    openPolygon,
    closedPolygon,
    voi,
    roi,
    segment,
    square,
    freehand,
};

template <>
struct RawValues<DrawTool> {
    static constexpr const char* typeName = "DrawTool";
    static constexpr std::array<const char*, 19> values = {
        "Crosshair", "Window / Level", "Zoom",          "Pan",          "Rotate",
        "Navigate Slices", "Annotate", "Arrow",         "Length",       "Angle",
        "Circle and Angle", "Perpendicular Lines", "Open Polygon", "Closed Polygon", "Sphere",
        "Circle",    "Segmentation",   "Square",        "Freehand",
    };
};

// The tool groups of the toolbar and menus, in their order.
std::span<const DrawTool> roiTools();         // open and closed polygon, circle, square, freehand
std::span<const DrawTool> measureTools();     // length, angle, circle and angle, perpendicular
std::span<const DrawTool> statisticsTools();  // the ROI tools, then the sphere

bool isMeasureTool(DrawTool tool);
// Only marks of these tools have a sampling region and voxel statistics.
bool isStatisticsTool(DrawTool tool);
// A new mark of these tools is built click by click.
bool collectsPoints(DrawTool tool);
// The outline is closed and voxels are taken inside it.
bool enclosesArea(DrawTool tool);
// Length, angle, circle and angle, perpendicular and text annotations show
// a value label.
bool hasValueLabel(DrawTool tool);

// The prefix of the tool's mark labels ("ROI" for ROI3), empty for the
// pointer tools.
QString labelPrefix(DrawTool tool);

}  // namespace cardenor
