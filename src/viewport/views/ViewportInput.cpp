#include "viewport/views/ViewportInput.h"

#include <QMouseEvent>

#include "workspace/Workspace.h"

namespace cardenor {

ViewportInput::ViewportInput(Workspace& model, Pane pane, QWidget* parent)
    : QWidget(parent), model_(&model), pane_(pane)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

void ViewportInput::configure(const Camera& camera, std::vector<StatisticsCard> callouts, bool textVisible,
                              BeginBatchDrag beginBatchDrag)
{
    camera_ = camera;
    callouts_ = std::move(callouts);
    textVisible_ = textVisible;
    beginBatchDrag_ = std::move(beginBatchDrag);
}

void ViewportInput::mousePressEvent(QMouseEvent* event)
{
    if (model_) model_->focus(pane_);
    event->accept();
}

}  // namespace cardenor
