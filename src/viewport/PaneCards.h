#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "measure/ImageMeasurement.h"
#include "measure/Measurements.h"
#include "measure/StatisticsCard.h"
#include "scene/Camera.h"

namespace cardenor {

class Volume;
class Workspace;
struct ViewportModel;

// The frame a segment card keeps while its boundary adjustment is edited.
struct PinnedAdjustment {
    QString id;  // the mark
    Rect frame;  // the card's expanded frame when the edit began
    friend bool operator==(const PinnedAdjustment&, const PinnedAdjustment&) = default;
};

// The statistics cards of a slice pane: which marks get one, how large each
// is and where it goes. Plain functions of the pane's model, rebuilt on
// every render; nothing is cached.
namespace paneCards {

// The volume whose statistics a pane's region cards show: the emission
// volume on the MIP and emission panes, the anatomy on the anatomy pane
// or without an emission volume, else the emission volume. None for
// modalities other than CT, MR and the emission volumes.
std::shared_ptr<Volume> statisticsVolume(const Workspace& m, Pane pane);

// The pane's controls and corners that cards keep clear of, in a pane of
// `size` points, up to the magnifier (value labels and the segment bar are
// added by the placement).
std::vector<Rect> fixedObstacles(const ViewportModel& model, Size size, double columnHeight);

// The workspace that owns a mark: its patient-notes entry's, else the pane's.
Workspace& owner(const ViewportModel& model, const QString& id);

// The visible statistics rows of a lesion in a pane: its section's rows,
// less the metric groups hidden for its source's modality.
std::vector<Measurements::Row> segmentRows(const ViewportModel& model, const ImageMeasurement& mark,
                                           const Camera& camera);

// The unscaled content size of a card: a segment card (full size when
// `selected`) grows by a line per visible row beyond six, any card by one
// line when it has Deauville rows.
Size contentSize(bool segment, bool selected, std::size_t visibleRows, bool deauville);
// The same for a mark in the pane's camera.
Size contentSize(const ViewportModel& model, const ImageMeasurement& mark, const Camera& camera, bool selected,
                 const std::shared_ptr<Volume>& volume);

// The scale of a card in a pane: at most 1, and fitting the pane less 4
// points on every side; not above 0 when no card fits.
double scale(Size content, Size pane);

// The ordered card list of the pane (empty while texts are hidden).
std::vector<StatisticsCard> place(const ViewportModel& model, const Camera& camera, double columnHeight);

}  // namespace paneCards
}  // namespace cardenor
