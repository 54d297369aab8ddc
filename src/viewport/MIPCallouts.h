#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/Geometry.h"
#include "measure/Measurements.h"
#include "measure/PatientNotes.h"
#include "measure/StatisticsCard.h"
#include "preferences/StationConfiguration.h"
#include "scene/Camera.h"
#include "volume/Calibration.h"

class QPainter;

namespace cardenor {

class Volume;
class WorkspaceMarks;
class WorkspaceWindows;

// The statistics callouts of an emission projection pane: one box per
// mark on the emission volume, docked along the pane with a leader line to
// the mark. Collapse and position are per pane in the workspace's marks
// (`collapsedMIPCallouts`, `mipCalloutAnchors`) and saved with the mark.
namespace mipCallouts {

inline constexpr double headerHeight = 15;
inline constexpr double lineHeight = 11;
inline constexpr double fontSize = 9.5;
inline constexpr double shrink = 0.75;
inline constexpr Rect chevron{0, 0, 18, 18};  // content coordinates

bool isCollapsed(const WorkspaceMarks& marks, Pane pane, const QString& id);
// 135 × 19 collapsed on an SUV display unit (87 × 19 otherwise); expanded
// 118 wide with one 11-point line per statistics and Deauville row.
Size boxSize(const WorkspaceMarks& marks, const WorkspaceWindows& windowing, const ImageMeasurement& mark,
             const Volume& volume, bool collapsed);
// One docked card per entry as the layout places them, in entry order.
std::vector<StatisticsCard> cards(const WorkspaceMarks& marks, const WorkspaceWindows& windowing, Pane pane,
                                  const std::vector<PatientNotes::Entry>& entries, const Volume& volume,
                                  const Camera& camera, std::int64_t headerRows);
// The leader from the mark's point p to the edge of its box: (p, edge
// point); nothing when the mark has no point or p lies inside the box.
std::optional<std::pair<Point, Point>> leader(const ImageMeasurement& mark, const Rect& frame, const Camera& camera);

// The maximum in the display units of `display` ("%.1f"), or "—".
QString maximumText(const ImageMeasurement& mark, const Calibration& display);
// "ROI2 · 7.3 SUVbw" collapsed, "ROI2 SUVbw" expanded (no unit unless SUV).
QString header(const ImageMeasurement& mark, const Calibration& display, bool collapsed);
// The lesion's rows or the stored statistics scaled for display, less the
// hidden metric groups, then the score.
std::vector<Measurements::Row> rows(const ImageMeasurement& mark, const Volume& volume,
                                    const std::vector<Measurements::Row>& score,
                                    const StationConfiguration& configuration);
QString accessibilityValue(bool collapsed, const QString& maximum, const QString& unit,
                           const std::vector<Measurements::Row>& rows);

// Collapses or expands the box and saves the mark's box file.
void toggle(WorkspaceMarks& marks, const QString& id, const std::shared_ptr<Volume>& volume, Pane pane);
// Stores the box centre as a fraction of the view and saves the box file.
void move(WorkspaceMarks& marks, const QString& id, const std::shared_ptr<Volume>& volume, Pane pane, Point centre,
          Size viewSize);

// The box face in content coordinates, with its chevron.
void draw(QPainter& painter, const StatisticsCard& card, const QString& header,
          const std::vector<Measurements::Row>& rows, bool selected, bool collapsed);

}  // namespace mipCallouts
}  // namespace cardenor
