#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "measure/DrawTool.h"
#include "measure/StatisticsCard.h"
#include "workspace/Camera.h"
#include "workspace/Pane.h"

namespace cardenor {

class Workspace;

// The transparent view over a pane that takes its pointer and wheel input.
// The viewport keeps it in its place above the image and the overlays and
// hands it the camera, the cards (its callouts), the text switch and the
// batch-drag callback on every refresh.
//
// Completed by the pane input work: the gestures of every tool, the wheel
// and the context menu. Until then a press focuses the pane.
class ViewportInput : public QWidget {
    Q_OBJECT
public:
    // The drag of a batch range box face, called with each view point.
    using BatchDrag = std::function<void(Point)>;
    using BeginBatchDrag = std::function<std::optional<BatchDrag>(Point start)>;

    ViewportInput(Workspace& model, Pane pane, QWidget* parent = nullptr);

    void configure(const Camera& camera, std::vector<StatisticsCard> callouts, bool textVisible,
                   BeginBatchDrag beginBatchDrag);

    const std::optional<Camera>& camera() const { return camera_; }
    const std::vector<StatisticsCard>& callouts() const { return callouts_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<Workspace> model_;
    Pane pane_;
    std::optional<Camera> camera_;
    std::vector<StatisticsCard> callouts_;
    bool textVisible_ = true;
    BeginBatchDrag beginBatchDrag_;
};

}  // namespace cardenor
