#include "vrt/views/VRTPaneOverlays.h"

#include "workspace/Workspace.h"

namespace cardenor {

namespace {

void quiet(QWidget& widget)
{
    widget.setAttribute(Qt::WA_TransparentForMouseEvents);
    widget.setFocusPolicy(Qt::NoFocus);
}

}  // namespace

VRTSculptCanvas::VRTSculptCanvas(Workspace& model, Pane pane, QWidget* parent)
    : QWidget(parent), model_(&model), pane_(pane)
{
    quiet(*this);
}

VRTCropGuide::VRTCropGuide(Workspace& model, QWidget* parent) : QWidget(parent), model_(&model) { quiet(*this); }

void VRTCropGuide::configure(const Camera& camera, const VRTBounds& bounds)
{
    camera_ = camera;
    bounds_ = bounds;
}

VRTOrientationCube::VRTOrientationCube(Workspace& model, Pane pane, QWidget* parent)
    : QWidget(parent), model_(&model), pane_(pane)
{
    quiet(*this);
}

}  // namespace cardenor
