#include "export/views/BatchOverlays.h"

#include "export/BatchPlan.h"

namespace cardenor {

BatchRangeBox::BatchRangeBox(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void BatchRangeBox::configure(std::shared_ptr<BatchPlan> plan, const ExportStack& stack, const Camera& camera)
{
    plan_ = std::move(plan);
    stack_ = stack;
    camera_ = camera;
}

std::optional<BatchRangeBox::Drag> BatchRangeBox::beginDrag(Point, DrawTool) const { return std::nullopt; }

BatchProjectionGuide::BatchProjectionGuide(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void BatchProjectionGuide::configure(std::shared_ptr<BatchPlan> plan, const ExportStack& stack, const Camera& camera)
{
    plan_ = std::move(plan);
    stack_ = stack;
    camera_ = camera;
}

}  // namespace cardenor
