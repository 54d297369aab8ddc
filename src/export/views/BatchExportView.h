#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "scene/Pane.h"
#include "viewport/views/Viewport.h"

namespace cardenor {

class BatchPlan;
class ExportPanInput;
class Workspace;

// One cell of the export preview: the pane's viewport with the plan's
// camera at the cell's size, and behind it the wheel and middle-drag input.
// The cell records its size in the plan's `previewSizes` when shown and
// resized, so the export is framed as the preview.
class ExportPreviewCell : public QWidget {
    Q_OBJECT
public:
    ExportPreviewCell(Workspace& model, std::shared_ptr<BatchPlan> plan, Pane pane, ViewportEnvironment environment,
                      QWidget* parent = nullptr);

    Pane pane() const { return pane_; }
    Viewport* viewport() const { return viewport_; }
    ExportPanInput* input() const { return input_; }

    // What the input's callbacks do: a slice step, or 4° of the MIP's start
    // angle per unit; a pan in points against the pane's flips and scale.
    void scroll(float delta);
    void pan(double dx, double dy);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void recordSize();
    void renewCamera();

    QPointer<Workspace> model_;
    std::shared_ptr<BatchPlan> plan_;
    Pane pane_;
    ExportPanInput* input_;
    Viewport* viewport_;
};

// The main area of the window while the export tab is shown: the export
// panes of `model` with its plan, two rows of two (axial, sagittal; coronal,
// 3D MIP), or over the oblique tab `obliqueHost` one row of its three panes,
// each a drop target of the window's workspace `library`.
class BatchExportView : public QWidget {
    Q_OBJECT
public:
    BatchExportView(Workspace& model, std::shared_ptr<BatchPlan> plan, Workspace& library, Workspace* obliqueHost,
                    ViewportEnvironment environment, QWidget* parent = nullptr);

    Workspace* model() const { return model_; }
    const std::vector<ExportPreviewCell*>& cells() const { return cells_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Workspace> model_;
    std::vector<ExportPreviewCell*> cells_;
};

}  // namespace cardenor
