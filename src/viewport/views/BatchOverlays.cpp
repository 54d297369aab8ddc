/*
 * Draws the export volume of a batch plan over a preview pane. Each widget keeps the plan, stack
 * and camera last given to configure and builds a short-lived geometry object from them whenever
 * it paints. The range box also hands presses to the same geometry's drag handler, so drawing and
 * dragging work from one state. Without a plan, or before the first configure, nothing is drawn
 * and no drag is offered.
 */
#include "viewport/views/BatchOverlays.h"

#include <QPainter>

#include "export/BatchPlan.h"
#include "export/BatchRangeBox.h"
#include "platform/views/Accessible.h"
#include "platform/views/ClickThrough.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

void setUpLayer(QWidget& layer)
{
    letClicksThrough(layer);
    layer.setAttribute(Qt::WA_NoSystemBackground);
    accessible::setHidden(layer, true);
}

}  // namespace

BatchRangeBox::BatchRangeBox(QWidget* parent) : QWidget(parent) { setUpLayer(*this); }

void BatchRangeBox::configure(std::shared_ptr<BatchPlan> plan, const ExportStack& stack, const Camera& camera)
{
    plan_ = std::move(plan);
    stack_ = stack;
    camera_ = camera;
    update();
}

std::optional<BatchRangeBox::Drag> BatchRangeBox::dragHandler(DrawTool tool, Point at) const
{
    // The returned function outlives this call, so the plan goes along as its shared pointer,
    // whereas painting only dereferences it.
    if (!plan_ || !stack_ || !camera_) return std::nullopt;
    return BatchRangeGeometry::dragHandler(plan_, *stack_, *camera_, tool, at);
}

void BatchRangeBox::paintEvent(QPaintEvent*)
{
    if (!plan_ || !stack_ || !camera_) return;
    QPainter painter(this);
    BatchRangeGeometry(*plan_, *stack_, *camera_).draw(painter, currentAccentColor());
}

BatchProjectionGuide::BatchProjectionGuide(QWidget* parent) : QWidget(parent) { setUpLayer(*this); }

void BatchProjectionGuide::configure(std::shared_ptr<BatchPlan> plan, const ExportStack& stack, const Camera& camera)
{
    plan_ = std::move(plan);
    stack_ = stack;
    camera_ = camera;
    update();
}

void BatchProjectionGuide::paintEvent(QPaintEvent*)
{
    if (!plan_ || !stack_ || !camera_) return;
    QPainter painter(this);
    BatchProjectionGeometry(*plan_, *stack_, *camera_).draw(painter, currentAccentColor());
}

}  // namespace cardenor
