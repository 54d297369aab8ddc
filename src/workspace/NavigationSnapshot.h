#pragma once

#include <QPointer>

#include <optional>
#include <vector>

#include "core/Vector.h"
#include "scene/Pane.h"
#include "workspace/PatientCursor.h"

namespace cardenor {

class Workspace;

// The cursor and slice positions of a window before the first pick in a
// pane, so that the pick can be undone. Holds its workspaces weakly: a
// workspace released meanwhile is passed over.
struct NavigationSnapshot {
    struct Position {
        QPointer<Workspace> workspace;
        Float3 sliceLocation;
        PaneMap<Float3> paneLocations;
    };
    QPointer<Workspace> owner;
    std::optional<PatientCursor> cursor;
    std::vector<Position> positions;  // the owner first, then its slots
    QPointer<Workspace> source;
    Pane pane = Pane::axial;
    bool wasPlaying = false;

    // Puts the cursor back (also when there was none), writes back the
    // slice positions that changed, and the play state of a projection.
    void restore() const;
};

}  // namespace cardenor
