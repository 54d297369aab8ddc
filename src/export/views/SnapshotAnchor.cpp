/*
 * Builds an anchor widget that remembers its workspace and pane and stays out of mouse and
 * keyboard input.
 */
#include "export/views/SnapshotAnchor.h"

#include "workspace/Workspace.h"

namespace cardenor {

SnapshotAnchor::SnapshotAnchor(Workspace& model, Pane pane, QWidget* parent)
    : QWidget(parent), model_(&model), pane_(pane)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

}  // namespace cardenor
