#include "export/views/BatchExportView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "workspace/Workspace.h"

namespace cardenor {

BatchExportView::BatchExportView(Workspace& model, std::shared_ptr<BatchPlan>, Workspace&, Workspace*, QWidget* parent)
    : QWidget(parent), model_(&model)
{
    auto* column = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Export"), this);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
}

}  // namespace cardenor
