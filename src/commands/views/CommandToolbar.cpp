#include "commands/views/CommandToolbar.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "browser/WorkstationTheme.h"
#include "platform/NotificationCenter.h"
#include "preferences/SettingsTables.h"
#include "workspace/Workspace.h"

namespace cardenor {

CommandToolbar::CommandToolbar(Workspace& library, Workspace& m, Workspace& active, std::vector<ToolSection> sections,
                               QWidget* parent)
    : QWidget(parent), library_(&library), m_(&m), active_(&active), sections_(std::move(sections))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(5, 0, 5, 0);
    column->setSpacing(6);
    for (ToolSection section : sections_) {
        auto* title = new QLabel(toolSectionTitle(section), this);
        title->setFont(workstationCaptionFont());
        title->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(title);
    }
    NotificationCenter::shared().observe(
        workstationShortcutNotification, this,
        [this](const QVariantMap& info) { perform(info.value(QStringLiteral("command")).toString()); }, &library);
}

void CommandToolbar::perform(const QString& title)
{
    if (!library_) return;
    const bool study = std::find(sections_.begin(), sections_.end(), ToolSection::studyManagement) != sections_.end();
    if (study && title == u"Import DICOM") library_->openFolder(false);
}

}  // namespace cardenor
