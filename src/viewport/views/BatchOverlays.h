#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "core/Geometry.h"
#include "export/ExportStack.h"
#include "measure/DrawTool.h"
#include "scene/Camera.h"

namespace cardenor {

class BatchPlan;

// The overlays of a batch-export preview pane: they take no clicks and are
// hidden from accessibility; the pane hands them the plan, the target's
// export stack and its own camera on every refresh.

// The export volume cut by another slice pane of the preview: the tinted
// region, the frame lines, the centre lines, the six edges and the current
// slice. The pane asks it for the drag of a press.
class BatchRangeBox : public QWidget {
    Q_OBJECT
public:
    // A drag: called with each view point of the drag.
    using Drag = std::function<void(Point)>;

    explicit BatchRangeBox(QWidget* parent = nullptr);

    void configure(std::shared_ptr<BatchPlan> plan, const ExportStack& stack, const Camera& camera);
    // The drag of a press at a view point with the current tool, or none.
    std::optional<Drag> dragHandler(DrawTool tool, Point at) const;

    const std::optional<Camera>& camera() const { return camera_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<BatchPlan> plan_;
    std::optional<ExportStack> stack_;
    std::optional<Camera> camera_;
};

// The export volume as a wireframe prism over the MIP pane of a preview.
class BatchProjectionGuide : public QWidget {
    Q_OBJECT
public:
    explicit BatchProjectionGuide(QWidget* parent = nullptr);

    void configure(std::shared_ptr<BatchPlan> plan, const ExportStack& stack, const Camera& camera);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<BatchPlan> plan_;
    std::optional<ExportStack> stack_;
    std::optional<Camera> camera_;
};

}  // namespace cardenor
