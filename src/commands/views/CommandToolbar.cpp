#include "commands/views/CommandToolbar.h"

#include "platform/NotificationCenter.h"
#include "preferences/SettingsTables.h"
#include "workspace/Workspace.h"

namespace cardenor {

CommandToolbar::CommandToolbar(Workspace& library, Workspace&, Workspace&, QWidget* parent)
    : QWidget(parent), library_(&library)
{
    setFixedHeight(0);
    NotificationCenter::shared().observe(
        workstationShortcutNotification, this,
        [this](const QVariantMap& info) { perform(info.value(QStringLiteral("command")).toString()); }, &library);
}

void CommandToolbar::perform(const QString& title)
{
    if (!library_) return;
    if (title == u"Import DICOM") library_->openFolder(false);
}

}  // namespace cardenor
