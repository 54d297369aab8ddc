/*
 * Ties a pane to its workspace through an inert widget; model() gives null once the workspace is
 * destroyed, so callers must check it.
 */
#include "viewport/views/SnapshotAnchor.h"

#include "platform/views/Accessible.h"
#include "platform/views/ClickThrough.h"
#include "workspace/Workspace.h"

namespace cardenor {

SnapshotAnchor::SnapshotAnchor(Workspace& model, Pane pane, QWidget* parent)
    : QWidget(parent), model_(&model), pane_(pane)
{
    letClicksThrough(*this);
    accessible::setHidden(*this, true);
    setAttribute(Qt::WA_NoSystemBackground);
}

Workspace* SnapshotAnchor::model() const
{
    return model_;
}

}  // namespace cardenor
