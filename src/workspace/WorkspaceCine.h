#pragma once

#include <optional>

#include "platform/Published.h"
#include "scene/Pane.h"
#include "workspace/WorkspacePart.h"

namespace cardenor {

class Workspace;

// A rotation preview of the camera while the VRT export panel previews
// a turn.
struct CinePreview {
    double degrees = 0;
    bool vertical = false;
    friend bool operator==(const CinePreview&, const CinePreview&) = default;
};

// What plays in the panes of a workspace: the turning projections with their
// angles, the slice or frame cine of one pane, the turn the VRT export panel
// previews, and the tick and the drag that move them.
//
// A model of the main thread, owned by its workspace; its properties
// announce through the workspace's `changed`.
class WorkspaceCine : public WorkspacePart {
public:
    template <typename T>
    using Property = Published<WorkspaceCine, T>;

    explicit WorkspaceCine(Workspace& workspace);

    Property<float> angle{this, 0};  // degrees, the MIP pane
    Property<bool> rotating{this, true};
    Property<PaneMap<float>> projectionAngles{this, {}};
    Property<PaneMap<bool>> projectionPlaying{this, {}};
    Property<std::optional<Pane>> cinePane{this, std::nullopt};
    Property<std::optional<CinePreview>> cinePreview{this, std::nullopt};

    void toggleProjection();
    float projectionAngle(Pane pane) const;
    void setProjectionAngle(float degrees, Pane pane);
    bool isPlaying(Pane pane) const;
    void setPlaying(bool playing, Pane pane);
    void cineTick();
    void advanceSlice(Pane pane);
    // A pointer drag on a projection pane spins it by the larger component.
    void rotateProjection(Pane pane, float dx, float dy);
};

}  // namespace cardenor
