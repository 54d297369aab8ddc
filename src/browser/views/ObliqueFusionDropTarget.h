#pragma once

#include "browser/views/PaneDropTarget.h"

namespace cardenor {

class Workspace;

// A pane of an oblique tab (or of the export preview shown over it) as a
// drop zone: an emission series dragged from this window's browser that
// overlaps the tab's anatomy fuses over it at once (accent border); pane
// swaps and plain loads do not exist there. `window` is the window's
// workspace (its volumes, browser session and oblique tab), `tab` the
// workspace the pane belongs to.
class ObliqueFusionDropTarget : public PaneDropTarget {
    Q_OBJECT
public:
    ObliqueFusionDropTarget(Workspace& window, Workspace& tab, Pane pane, QWidget* content, QWidget* parent = nullptr);
};

}  // namespace cardenor
