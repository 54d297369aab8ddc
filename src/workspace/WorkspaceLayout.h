#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/Published.h"
#include "scene/GridLayout.h"
#include "scene/Pane.h"
#include "scene/PaneGridPreset.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

class Workspace;
struct PaneDrag;

// The layout of one workspace's panes: the arrangement (clinical or MPR),
// the grid preset and the order of its places, a single or maximised pane,
// the orthogonal rows, with the commands that switch them and the resets
// of the views' orientation, zoom and pan.
//
// Part of its workspace and of the main thread like it; its published
// properties announce through the workspace's `changed`. The grid slots
// themselves (`assignedPanes` and the maximised slot) stay the workspace's.
class WorkspaceLayout : public WorkspacePart {
public:
    template <typename T>
    using Property = Published<WorkspaceLayout, T>;

    explicit WorkspaceLayout(Workspace& workspace);

    // ---- State -------------------------------------------------------------

    Property<GridLayout> gridLayout{this, GridLayout::clinical};
    Property<PaneGridPreset> preset{this, PaneGridPreset::quad()};
    Property<std::vector<int>> paneOrder;  // starts as the workspace's default order
    Property<std::optional<Pane>> singlePane{this, std::nullopt};
    Property<std::optional<Pane>> maximizedPane{this, std::nullopt};
    Property<bool> orthogonalRows{this, false};

    // ---- Layout panes and grid slots ---------------------------------------

    std::span<const Pane> layoutPanes() const;
    std::optional<Pane> soloPane() const { return maximizedPane() ? maximizedPane() : singlePane(); }
    std::vector<int> visibleSlots() const;
    std::vector<int> presetSlots() const;
    bool canReorderPanes() const;
    bool canDropPane(const PaneDrag& drag, int slot) const;
    bool dropPane(const PaneDrag& drag, int slot);
    // The clinical grid shows and no single pane.
    bool showsClinicalGrid() const;

    // ---- Arrangements and grid presets -------------------------------------

    // Switches between the clinical and the MPR arrangement: ends any
    // comparison, releases the slots of the first four places, forgets the
    // fusion and projection overrides and puts every pane on the focused
    // pane's location.
    void applyArrangement(GridLayout layout);
    // Switches the grid (1 × 1 maximises the active slot or the focused
    // pane instead): ends a comparison, spreads the frames of a planar
    // series over empty slots, gives new slots of 4 and up the anatomy
    // (else the emission volume), keeps the focus on a visible slot and
    // resynchronises the views.
    void applyGridPreset(const PaneGridPreset& chosen);

    // ---- Layout commands and view reset ------------------------------------

    // On the window's workspace: a 2 × 3 grid of fused (or emission) rows
    // over anatomy rows, in axial, sagittal and coronal.
    void applyOrthogonalLayout(Workspace& source);
    bool orthogonalLayoutActive() const;
    void toggleMaximized(Pane pane);
    void showSinglePane(Pane pane);
    // Shows the pane alone.
    void maximizePane(Pane pane);
    // Orientation, zoom and pan of the root and every slot put back.
    void resetViews();
    void resetOrientation();
    void resetZoomAndPan();
    void realignObliqueLocations();
    // Zoom and pan of the visible panes dropped.
    void fitViews();
};

}  // namespace cardenor
