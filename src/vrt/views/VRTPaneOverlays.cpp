#include "vrt/views/VRTPaneOverlays.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "platform/views/ClickThrough.h"
#include "theme/Theme.h"
#include "workspace/Workspace.h"

namespace cardenor {

VRTSculptCanvas::VRTSculptCanvas(Workspace& model, Pane pane, QWidget* parent)
    : QWidget(parent), model_(&model), pane_(pane)
{
    setFocusPolicy(Qt::NoFocus);
    connect(&model, &Workspace::changed, this, &VRTSculptCanvas::refresh);
    refresh();
}

void VRTSculptCanvas::setCamera(const Camera& camera)
{
    if (camera_ == camera) return;
    camera_ = camera;
    update();
}

void VRTSculptCanvas::refresh()
{
    const bool pending = model_ && model_->pendingCut();
    if (testAttribute(Qt::WA_TransparentForMouseEvents) != pending)
        setAttribute(Qt::WA_TransparentForMouseEvents, pending);
    update();
}

std::vector<QPointF> VRTSculptCanvas::lassoPath() const
{
    if (!model_ || !camera_ || model_->pendingCut()) return {};
    const std::optional<VRTContour>& draft = model_->sculptDraft();
    if (!draft || draft->pane != pane_ || draft->points.empty()) return {};
    std::vector<QPointF> path;
    path.reserve(draft->points.size());
    for (const Point& point : draft->points) {
        const Point shown = camera_->viewPoint(draft->camera.worldPoint(point));
        path.emplace_back(shown.x, shown.y);
    }
    return path;
}

void VRTSculptCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return event->ignore();
    start_ = event->position();
    drawing_ = false;
}

void VRTSculptCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!start_ || !model_ || !camera_) return;
    const QPointF at = event->position();
    if (!drawing_) {
        if (QLineF(*start_, at).length() < 1) return;  // not yet a drag
        drawing_ = true;
        model_->focus(pane_);
        model_->sculptDraft.set(VRTContour{pane_, *camera_, {Point{start_->x(), start_->y()}}});
    }
    const std::optional<VRTContour>& draft = model_->sculptDraft();
    if (!draft || draft->points.empty()) return;
    const Point last = draft->points.back();
    if (std::hypot(at.x() - last.x, at.y() - last.y) < 1) return;
    model_->sculptDraft.modify([&](std::optional<VRTContour>& lasso) { lasso->points.push_back({at.x(), at.y()}); });
}

void VRTSculptCanvas::mouseReleaseEvent(QMouseEvent*)
{
    start_.reset();
    if (!drawing_) return;
    drawing_ = false;
    if (model_) model_->finishSculptOutline();
}

void VRTSculptCanvas::paintEvent(QPaintEvent*)
{
    const std::vector<QPointF> points = lassoPath();
    if (points.empty()) return;
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.moveTo(points.front());
    for (std::size_t k = 1; k < points.size(); ++k) path.lineTo(points[k]);
    path.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = workstationAccent();
    fill.setAlphaF(0.12f);
    painter.fillPath(path, fill);
    painter.strokePath(path, QPen(workstationAccent(), 1.25));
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
