/*
 * Shows the export panes as the export will frame them. Each cell lays a viewport over an input
 * widget; scrolling and panning go to the model or the plan, and the plan's changed signal makes
 * the cell ask the model for a new camera. The cell's size flows the other way, into the plan's
 * previewSizes. The view arranges the cells in a grid and paints the background behind them.
 */
#include "export/views/BatchExportView.h"

#include <QGridLayout>
#include <QPainter>

#include "browser/views/ObliqueFusionDropTarget.h"
#include "export/BatchPlan.h"
#include "export/views/ExportPanInput.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"

namespace cardenor {

namespace {

const QColor previewBackground(0x26, 0x26, 0x26);

}  // namespace

ExportPreviewCell::ExportPreviewCell(Workspace& model, std::shared_ptr<BatchPlan> plan, Pane pane,
                                     ViewportEnvironment environment, QWidget* parent)
    : QWidget(parent), model_(&model), plan_(std::move(plan)), pane_(pane)
{
    // Created before the viewport, so that it lies beneath it among the siblings.
    input_ = new ExportPanInput(model.settings, this);
    ViewportOptions options;
    options.selectedSlot = true;
    options.showsSwapHandle = false;
    // The cell has no final size yet; the first show or resize replaces this 1 × 1 camera.
    options.batchCamera = model.camera(pane, Size{1, 1});
    viewport_ = new Viewport(model, pane, std::move(environment), options, this);
    input_->setCallbacks([this](double dx, double dy) { this->pan(dx, dy); }, [this](float delta) { scroll(delta); });
    connect(plan_.get(), &BatchPlan::changed, this, [this] { renewCamera(); });
}

void ExportPreviewCell::scroll(float delta)
{
    if (!model_) return;
    model_->focus(pane_);
    // A delta of 2.5 turns the MIP by 10°.
    if (pane_ == Pane::mip) model_->cine().setProjectionAngle(plan_->startAngle() + 4 * delta, pane_);
    else plan_->scroll(pane_, delta);
}

void ExportPreviewCell::pan(double dx, double dy)
{
    if (!model_) return;
    model_->focus(pane_);
    const auto found = plan_->pan().find(pane_);
    const Float2 p = found == plan_->pan().end() ? Float2{0, 0} : found->second;
    const Float2 f = model_->flip(pane_);
    const float s = viewport_->camera().scale;
    // With p.x 10, dx 20 and scale 0.5 the pan changes by 10: to 0 with a flip of 1, to 20 with a
    // flip of -1.
    model_->setPan({p.x - f.x * float(dx) * s, p.y - f.y * float(dy) * s}, pane_);
}

void ExportPreviewCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    input_->setGeometry(rect());
    viewport_->setGeometry(rect());
    recordSize();
}

void ExportPreviewCell::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    recordSize();
}

void ExportPreviewCell::recordSize()
{
    const Size size{double(width()), double(height())};
    PaneMap<Size> sizes = plan_->previewSizes();
    // Showing the cell again at its old size does not set the plan's property anew.
    if (sizes[pane_] != size) {
        sizes[pane_] = size;
        plan_->previewSizes.set(std::move(sizes));
    }
    renewCamera();
}

void ExportPreviewCell::renewCamera()
{
    if (model_) viewport_->setBatchCamera(model_->camera(pane_, Size{double(width()), double(height())}));
}

BatchExportView::BatchExportView(Workspace& model, std::shared_ptr<BatchPlan> plan, Workspace& library,
                                 Workspace* obliqueHost, ViewportEnvironment environment, QWidget* parent)
    : QWidget(parent), model_(&model)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // The gap of 1 lets the painted background show as a line between the cells.
    grid->setSpacing(1);
    if (obliqueHost) {
        int column = 0;
        for (Pane pane : Workspace::obliquePanes) {
            // Made without a parent, because it is handed to the drop target that goes into the
            // grid.
            auto* cell = new ExportPreviewCell(model, plan, pane, environment);
            cells_.push_back(cell);
            grid->addWidget(new ObliqueFusionDropTarget(library, model, pane, cell, this), 0, column++);
        }
    } else {
        const Pane order[] = {Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
        for (int i = 0; i < 4; ++i) {
            auto* cell = new ExportPreviewCell(model, plan, order[i], environment, this);
            cells_.push_back(cell);
            // Index 2, the coronal pane, lands in row 1, column 0.
            grid->addWidget(cell, i / 2, i % 2);
        }
    }
}

void BatchExportView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), previewBackground);
}

}  // namespace cardenor
