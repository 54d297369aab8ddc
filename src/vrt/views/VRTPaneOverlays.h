#pragma once

#include <QPointer>
#include <QWidget>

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

// The crop box with its draggable faces.
// Completed by the VRT tool panel work: the box, its faces and their drags.
class VRTCropGuide : public QWidget {
    Q_OBJECT
public:
    explicit VRTCropGuide(Workspace& model, QWidget* parent = nullptr);
    void configure(const Camera& camera, const VRTBounds& bounds);

private:
    QPointer<Workspace> model_;
    std::optional<Camera> camera_;
    std::optional<VRTBounds> bounds_;
};

// The orientation cube in the bottom-trailing corner of a VRT pane.
// Completed by the VRT tool panel work: the cube, its faces and their clicks.
class VRTOrientationCube : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize cubeSize{56, 56};

    VRTOrientationCube(Workspace& model, Pane pane, QWidget* parent = nullptr);
    void setCamera(const Camera& camera) { camera_ = camera; }
    QSize sizeHint() const override { return cubeSize; }

private:
    QPointer<Workspace> model_;
    Pane pane_;
    std::optional<Camera> camera_;
};

}  // namespace cardenor
