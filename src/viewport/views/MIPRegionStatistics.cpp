#include "viewport/views/MIPRegionStatistics.h"

#include "workspace/Workspace.h"

namespace cardenor {

MIPRegionStatistics::MIPRegionStatistics(Workspace& model, Pane pane, QWidget* parent)
    : QWidget(parent), model_(&model), pane_(pane)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

}  // namespace cardenor
