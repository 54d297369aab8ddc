#pragma once

#include <QString>

namespace cardenor {

// The drag payload of a pane: the window it started in and its slot.
// Completed by the series browser drag work: its JSON form on the
// pasteboard type "local.nerith.viewer.pane".
struct PaneDrag {
    QString session;  // the browserSession of the workspace the drag started in
    int paneID = 0;   // the slot index of the dragged pane

    friend bool operator==(const PaneDrag&, const PaneDrag&) = default;
};

}  // namespace cardenor
