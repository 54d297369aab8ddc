#include "vrt/views/VRTPaneOverlays.h"

#include "platform/views/ClickThrough.h"
#include "workspace/Workspace.h"

namespace cardenor {

VRTSculptCanvas::VRTSculptCanvas(Workspace& model, Pane pane, QWidget* parent)
    : QWidget(parent), model_(&model), pane_(pane)
{
    letClicksThrough(*this);
}

VRTCropGuide::VRTCropGuide(Workspace& model, QWidget* parent) : QWidget(parent), model_(&model) { letClicksThrough(*this); }

void VRTCropGuide::configure(const Camera& camera, const VRTBounds& bounds)
{
    camera_ = camera;
    bounds_ = bounds;
}

VRTOrientationCube::VRTOrientationCube(Workspace& model, Pane pane, QWidget* parent)
    : QWidget(parent), model_(&model), pane_(pane)
{
    letClicksThrough(*this);
}

}  // namespace cardenor
