#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "scene/Camera.h"
#include "scene/Pane.h"
#include "vrt/VRTBounds.h"

namespace cardenor {

class Workspace;

// The overlays of a volume-rendered pane. They draw nothing yet and take no
// clicks; the pane keeps their place in its stack and hands them the
// workspace, the pane and the camera on every refresh.

// The lasso of sculpting.
// Completed by the sculpting work: the lasso, its drawing and its cut.
class VRTSculptCanvas : public QWidget {
    Q_OBJECT
public:
    VRTSculptCanvas(Workspace& model, Pane pane, QWidget* parent = nullptr);
    void setCamera(const Camera& camera) { camera_ = camera; }

private:
    QPointer<Workspace> model_;
    Pane pane_;
    std::optional<Camera> camera_;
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
