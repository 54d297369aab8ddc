/*
 * Holds the plan, stack and camera that a preview pane hands to its two overlay widgets. Both let
 * clicks through from construction on, and each configure() replaces the three held values
 * together, without asking for a repaint.
 */
#include "export/views/BatchOverlays.h"

#include "export/BatchPlan.h"
#include "platform/views/ClickThrough.h"

namespace cardenor {

BatchRangeBox::BatchRangeBox(QWidget* parent) : QWidget(parent) { letClicksThrough(*this); }

void BatchRangeBox::configure(std::shared_ptr<BatchPlan> plan, const ExportStack& stack, const Camera& camera)
{
    plan_ = std::move(plan);
    stack_ = stack;
    camera_ = camera;
}

std::optional<BatchRangeBox::Drag> BatchRangeBox::beginDrag(Point, DrawTool) const { return std::nullopt; }

BatchProjectionGuide::BatchProjectionGuide(QWidget* parent) : QWidget(parent) { letClicksThrough(*this); }

void BatchProjectionGuide::configure(std::shared_ptr<BatchPlan> plan, const ExportStack& stack, const Camera& camera)
{
    plan_ = std::move(plan);
    stack_ = stack;
    camera_ = camera;
}

}  // namespace cardenor
