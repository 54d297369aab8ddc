#include "viewport/views/SegmentModeBar.h"

#include "platform/views/ClickThrough.h"
#include "workspace/Workspace.h"

namespace cardenor {

SegmentModeBar::SegmentModeBar(Workspace& model, QWidget* parent) : QWidget(parent), model_(&model)
{
    letClicksThrough(*this);
    setAttribute(Qt::WA_NoSystemBackground);
}

}  // namespace cardenor
