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

// The overlays of a batch-export preview pane. Both draw nothing yet and
// take no clicks; the pane keeps their place in its stack and hands them
// the plan, the export stack and the camera on every refresh.

// The target's slice range drawn across another pane of the preview.
// Completed by the export and capture work: the range box, its faces and
// their drags.
class BatchRangeBox : public QWidget {
    Q_OBJECT
public:
    // A drag of a face of the box: called with each view point of the drag.
    using Drag = std::function<void(Point)>;

    explicit BatchRangeBox(QWidget* parent = nullptr);

    void configure(std::shared_ptr<BatchPlan> plan, const ExportStack& stack, const Camera& camera);
    // The drag of the face under a view point for the current tool, or none.
    std::optional<Drag> beginDrag(Point point, DrawTool tool) const;

    const std::optional<Camera>& camera() const { return camera_; }

private:
    std::shared_ptr<BatchPlan> plan_;
    std::optional<ExportStack> stack_;
    std::optional<Camera> camera_;
};

// The rotating-projection guide over the MIP pane of a preview.
// Completed by the export and capture work: the guide's drawing.
class BatchProjectionGuide : public QWidget {
    Q_OBJECT
public:
    explicit BatchProjectionGuide(QWidget* parent = nullptr);

    void configure(std::shared_ptr<BatchPlan> plan, const ExportStack& stack, const Camera& camera);

private:
    std::shared_ptr<BatchPlan> plan_;
    std::optional<ExportStack> stack_;
    std::optional<Camera> camera_;
};

}  // namespace cardenor
