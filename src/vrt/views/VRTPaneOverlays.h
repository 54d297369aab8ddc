#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

#include "scene/Camera.h"
#include "scene/Pane.h"
#include "vrt/VRTBounds.h"

namespace cardenor {

class Workspace;

// The overlays of a volume-rendered pane. The pane keeps their place in
// its stack and hands them the workspace, the pane and the camera on every
// refresh.

// The lasso of sculpting, over the whole pane: a drag draws a new lasso in
// the workspace's `sculptDraft` and ends in `finishSculptOutline`. The
// lasso of this pane is redrawn from the camera it was drawn through into
// the pane's current one; a lasso another pane drew is not shown. While a
// cut is pending it draws nothing and lets drags through to the pane.
class VRTSculptCanvas : public QWidget {
    Q_OBJECT
public:
    VRTSculptCanvas(Workspace& model, Pane pane, QWidget* parent = nullptr);
    // The pane's current camera.
    void setCamera(const Camera& camera);
    // Follows the workspace: takes drags only while no cut is pending.
    void refresh();

    // The lasso as the canvas draws it now, in its view points; empty when
    // it shows none.
    std::vector<QPointF> lassoPath() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Workspace> model_;
    Pane pane_;
    std::optional<Camera> camera_;
    std::optional<QPointF> start_;
    bool drawing_ = false;
};

// ---- Crop guide geometry (view points of the pane, y down) ----

// Where the handle of a face of the crop box `box` (world coordinates)
// sits: the view point of the face's centre, moved aside when the face is
// seen nearly head-on so the two faces of that axis do not coincide, then
// kept 13 points inside the pane.
QPointF cropHandleCenter(VRTFace face, const Camera& camera, const VRTBounds& box);

// The change of the face's crop fraction for a drag by `translation` since
// it began: the drag projected onto the face's direction on screen, or,
// when that axis points nearly at the viewer or the volume is tiny on
// screen, a vertical drag over 65 % of the pane height (at least 80 points)
// for the whole extent.
float cropDragDelta(VRTFace face, const Camera& camera, const VRTBounds& extent, QPointF translation);

// The crop box with its draggable faces: a wire frame over the rendering
// and one labelled handle per face. A drag moves the face along its axis
// and writes the workspace's `vrtCrop` at once; a focused handle takes
// ±0.025 from the arrow keys. Clicks beside the handles go on to the pane.
class VRTCropGuide : public QWidget {
    Q_OBJECT
public:
    explicit VRTCropGuide(Workspace& model, QWidget* parent = nullptr);
    void configure(const Camera& camera, const VRTBounds& bounds);

    // The handle of a face, for tests and assistive technology.
    QWidget* handle(VRTFace face) const { return handles_[std::size_t(face)]; }
    std::optional<VRTFace> dragged() const { return dragged_; }

    // A drag of the face's handle by `translation` since it began.
    void dragFace(VRTFace face, QPointF translation);
    void endDrag();
    // The adjustable action: the face's fraction ± 0.025.
    void stepFace(VRTFace face, bool increment);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QPointer<Workspace> model_;
    std::optional<Camera> camera_;
    std::optional<VRTBounds> bounds_;
    std::optional<VRTFace> dragged_;
    float start_ = 0;
    std::array<QWidget*, 6> handles_{};
};

// ---- Orientation cube geometry (points of the 65 × 60 drawing) ----

// How squarely the face of the tilted cube looks at the viewer: its turned
// normal against the view direction.
float cubeFacing(VRTFace face, const Camera& camera);
// The drawing point of a point of the cube (−1 … 1 on each patient axis).
QPointF cubeDrawingPoint(Float3 cubePoint, const Camera& camera);
// The faces drawn on the cube (facing above 0.15), and the others, offered
// under it; both in the order A, P, L, R, S, I.
std::vector<VRTFace> cubeVisibleFaces(const Camera& camera);
std::vector<VRTFace> cubeHiddenFaces(const Camera& camera);

// The orientation cube in the bottom-trailing corner of a VRT pane: the
// patient's faces turned as the camera is, each a button that turns the
// view to look from that side; faces turned away are a row of small
// buttons under the cube.
class VRTOrientationCube : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize cubeSize{73, 86};  // the 65 × 60 drawing, the row of 15, padding 4

    VRTOrientationCube(Workspace& model, Pane pane, QWidget* parent = nullptr);
    void setCamera(const Camera& camera);
    QSize sizeHint() const override { return cubeSize; }

    // The button of a face, for tests and assistive technology.
    QAbstractButton* faceButton(VRTFace face) const { return buttons_[std::size_t(face)]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Workspace> model_;
    Pane pane_;
    std::optional<Camera> camera_;
    std::array<QAbstractButton*, 6> buttons_{};
};

}  // namespace cardenor
