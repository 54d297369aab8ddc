#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "measure/ImageMeasurement.h"
#include "scene/Camera.h"
#include "scene/Pane.h"
#include "volume/Calibration.h"

class QPainter;

namespace cardenor {

class Volume;

// The overlays burnt into an exported frame: the corner texts, the emission
// window line and the measurement marks with their labels, drawn at one
// pixel per point in the workstation font at 11 pixels, each text first in
// black one point right and down, then in its colour.
namespace BatchOverlays {

// What the overlays read of the workspace being exported; the viewport area
// makes it of a (frozen export copy of a) workspace (viewport/ExportOverlays.h).
struct Model {
    std::shared_ptr<const Volume> paneVolume;  // the pane's volume, else the primary one
    std::shared_ptr<const Volume> anatomy;
    std::shared_ptr<const Volume> nuclear;
    float emissionLower = 0;  // the pane's emission window, as stored
    float emissionUpper = 0;
    std::vector<ImageMeasurement> marks;
    QString lengthUnit;
    // The display unit and scale of a volume.
    std::function<Calibration(const Volume&)> display;
    std::function<QColor(const ImageMeasurement&)> color;
    // The pane's mark painter: labels on, no leader.
    std::function<void(QPainter&, const ImageMeasurement&, const Camera&)> paintMark;
    // Read at every drawing ("hidePatientData").
    std::function<bool()> hidePatientData;
};

// One drawing step, in drawing order.
struct Item {
    enum class Kind { text, circle, mark };
    Kind kind = Kind::text;
    QString text;
    // A text's anchor: its top-left corner, or the top-right corner (right
    // aligned) or bottom-left corner (bottom aligned); a circle's centre.
    Point place;
    bool alignRight = false;
    bool alignBottom = false;
    QColor color = Qt::white;
    std::size_t mark = 0;  // index into Model::marks
};

// The steps for a frame of `pane` seen by `camera` (its size the canvas).
std::vector<Item> items(const Model& model, Pane pane, const Camera& camera);
// Draws the steps onto a canvas of the camera's size.
void draw(QPainter& painter, const Model& model, Pane pane, const Camera& camera);
// The frame with the overlays on top, an image of the camera's size
// (Format_ARGB32_Premultiplied), the frame at its natural size in the
// middle. Throws Failure "Cannot render the requested overlays.".
QImage compose(const QImage& frame, const Model& model, Pane pane, const Camera& camera);

}  // namespace BatchOverlays

}  // namespace cardenor
