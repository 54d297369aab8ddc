#include "viewport/views/SegmentModeBar.h"

#include "workspace/Workspace.h"

namespace cardenor {

SegmentModeBar::SegmentModeBar(Workspace& model, QWidget* parent) : QWidget(parent), model_(&model)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

}  // namespace cardenor
