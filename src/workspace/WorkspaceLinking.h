#pragma once

#include <functional>
#include <set>

#include "core/Quaternion.h"
#include "core/Vector.h"
#include "platform/Published.h"
#include "scene/Pane.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

class Volume;
class Workspace;

// How the panes of a window move together: synchronisation, the marked and
// linked grid positions, and the steps a linked pane takes when another
// pane changes. Every workspace (the window's, each slot and tab) has one;
// the marks and links mean something on the owner, synchronisation on
// each workspace.
//
// A model of the main thread, owned by its workspace; its properties
// announce through the workspace's `changed`.
class WorkspaceLinking : public WorkspacePart {
public:
    template <typename T>
    using Property = Published<WorkspaceLinking, T>;

    explicit WorkspaceLinking(Workspace& workspace);

    Property<std::set<int>> markedPanes{this, {}};
    Property<std::set<int>> linkedSelection{this, {}};
    Property<bool> synchronized{this, true};

    // ---- Synchronisation and linked panes --------------------------------

    // The sync command: switches the root and the slots in the same state,
    // handing the view over so that nothing jumps.
    void toggleSynchronization();
    // Moves a linked pane of this workspace to a point chosen in another
    // pane, translated between volumes and comparison rows.
    void followLocation(Float3 point, Pane pane, const Workspace& source, Pane sourcePane, const Volume& sourceVolume,
                        bool comparing);
    // Copies the pane's cursor, plane, rotation, roll, pan and zoom to its
    // linked panes.
    void pushViewToLinkedPanes(Pane pane);

    // What a linked pane `pane` of this workspace does when the source
    // changes; each is run once per linked target.
    void followZoom(float value, Pane pane, bool includeProjections);
    void followPan(Float2 value, Pane pane, bool includeProjections);
    void followOrientation(Quaternion rotation, float roll, Pane pane);

    // ---- Linked panes ----------------------------------------------------

    // Runs `step` once for every pane linked to grid position `source`: the
    // whole grid while synchronised (the source's row in an unaligned
    // comparison), both rows once aligned, else the linked positions.
    void applyToLinkedPanes(int source, const std::function<void(Workspace&, Pane)>& step);
    // Runs `step` once for every pane of the owner's visible slots that
    // shows a volume (no reference series).
    void applyToVisiblePanes(const std::function<void(Workspace&, Pane)>& step);
    // Marks or unmarks the pane's grid position on the owner; only while
    // the owner is not synchronised.
    void toggleMark(Pane pane);
    // On the owner: no marks and no linked positions.
    void clearLinkedPanes();
    // On the owner: links the marked visible positions (fewer than two link
    // nothing) and gives them the view of the active slot's focused pane.
    void linkMarkedPanes();
    // After a grid or synchronisation change: the linked panes take the
    // view of a reference pane (per comparison row, else the active slot's
    // focused pane, else the first visible slice pane with a volume).
    void resyncLinkedViews();

    // The step the rotate drag runs for every pane linked to the dragged
    // one: a linked slice pane of another workspace takes the rotation.
    static std::function<void(Workspace&, Pane)> shareDragRotation(const Workspace& source, Quaternion rotation);
};

}  // namespace cardenor
