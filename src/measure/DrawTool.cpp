/*
 * Sorts the drawing tools into the groups that other code asks about: menu-like lists, tools that
 * measure, yield statistics, collect points or enclose an area, and label prefixes. The three
 * lists back both the spans and the membership tests, so the two cannot disagree. A new tool has
 * to be considered in each function here.
 */
#include "measure/DrawTool.h"

#include <algorithm>

namespace cardenor {

namespace {

constexpr std::array<DrawTool, 5> roiList = {DrawTool::openPolygon, DrawTool::closedPolygon, DrawTool::roi,
                                             DrawTool::square, DrawTool::freehand};
constexpr std::array<DrawTool, 4> measureList = {DrawTool::measure, DrawTool::angle, DrawTool::circleAngle,
                                                 DrawTool::perpendicular};
// The tools of roiList plus `voi`; a tool added there has to be added here too.
constexpr std::array<DrawTool, 6> statisticsList = {DrawTool::openPolygon, DrawTool::closedPolygon, DrawTool::roi,
                                                    DrawTool::square,      DrawTool::freehand,      DrawTool::voi};

template <std::size_t N>
bool contains(const std::array<DrawTool, N>& list, DrawTool tool)
{
    return std::find(list.begin(), list.end(), tool) != list.end();
}

}  // namespace

// The spans view constants of static storage, so callers may keep them.
std::span<const DrawTool> roiTools() { return roiList; }
std::span<const DrawTool> measureTools() { return measureList; }
std::span<const DrawTool> statisticsTools() { return statisticsList; }

bool isMeasureTool(DrawTool tool) { return contains(measureList, tool); }
bool isStatisticsTool(DrawTool tool) { return contains(statisticsList, tool); }

// Relies on the declaration order of the enum: every tool from `angle` to `closedPolygon` counts,
// so moving or inserting one there changes the answer.
bool collectsPoints(DrawTool tool) { return int(tool) >= int(DrawTool::angle) && int(tool) <= int(DrawTool::closedPolygon); }

bool enclosesArea(DrawTool tool)
{
    // `roi` is not included, although it is in both roiList and statisticsList.
    return tool == DrawTool::closedPolygon || tool == DrawTool::square || tool == DrawTool::freehand;
}

bool hasValueLabel(DrawTool tool) { return isMeasureTool(tool) || tool == DrawTool::annotate; }

// Prefixes are not unique: both polygons share one, as do three of the region tools, so a prefix
// cannot be turned back into a tool.
QString labelPrefix(DrawTool tool)
{
    switch (tool) {
    case DrawTool::annotate: return QStringLiteral("ANNOT");
    case DrawTool::arrow: return QStringLiteral("ARROW");
    case DrawTool::measure: return QStringLiteral("LENGTH");
    case DrawTool::angle: return QStringLiteral("ANGLE");
    case DrawTool::circleAngle: return QStringLiteral("CIRCLEANGLE");
    case DrawTool::perpendicular: return QStringLiteral("PERP");
    case DrawTool::openPolygon:
    case DrawTool::closedPolygon: return QStringLiteral("POLY");
    case DrawTool::voi: return QStringLiteral("VOI");
    case DrawTool::roi:
    case DrawTool::square:
    case DrawTool::freehand: return QStringLiteral("ROI");
    case DrawTool::segment: return QStringLiteral("SEG");
    // Tools without a prefix give a null string, also any added later without a case.
    default: return {};
    }
}

}  // namespace cardenor
