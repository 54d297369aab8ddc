#include "viewport/views/MIPRegionStatistics.h"

#include "platform/views/ClickThrough.h"
#include "workspace/Workspace.h"

namespace cardenor {

MIPRegionStatistics::MIPRegionStatistics(Workspace& model, Pane pane, QWidget* parent)
    : QWidget(parent), model_(&model), pane_(pane)
{
    letClicksThrough(*this);
    setAttribute(Qt::WA_NoSystemBackground);
}

}  // namespace cardenor
