#include "export/views/ExportPanels.h"

#include <QLabel>
#include <QVBoxLayout>

#include "theme/WorkstationTheme.h"
#include "workspace/Workspace.h"

namespace cardenor {

namespace {

void addTitle(QWidget& panel, const QString& title)
{
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(5, 0, 5, 0);
    auto* label = new QLabel(title, &panel);
    label->setFont(workstationCaptionFont());
    label->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(label);
}

}  // namespace

VRTCinePanel::VRTCinePanel(Workspace& m, QWidget* parent) : QWidget(parent), m_(&m)
{
    addTitle(*this, QStringLiteral("VRT Export"));
}

}  // namespace cardenor
