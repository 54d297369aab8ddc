/*
 * Supplies the oblique fusion bindings to the general pane drop target, which does all the event
 * handling itself.
 */
#include "browser/views/ObliqueFusionDropTarget.h"

namespace cardenor {

ObliqueFusionDropTarget::ObliqueFusionDropTarget(Workspace& window, Workspace& tab, Pane pane, QWidget* content,
                                                 QWidget* parent)
    : PaneDropTarget(content, obliqueFusionDropBindings(window, tab, pane), parent)
{
}

}  // namespace cardenor
