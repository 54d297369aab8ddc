#pragma once

#include <QString>

#include <functional>

namespace cardenor {

class Workspace;

// The workstation's named actions. A name comes from a key binding of the
// settings, an injected menu item or a study item of the File menu; it is
// matched exactly (case and blanks count) against the rows of the
// performer, in order, and carried out on one of the window's workspaces:
// the shown workspace `model`, its active slot workspace, or the window's
// workspace `library` (none when there is none). A name that matches no
// row (every work-command title among them) is posted as
// "nerith.workstationShortcut" with `library` as object and the name under
// "command", for the window's command toolbars. Main thread.

// "Close Study" runs `closeStudy`. The menus call it directly; a key
// binding goes through the key view (`performShortcut`, app/WorkstationKeys.h).
void performMenuAction(const QString& action, Workspace& model, Workspace* library,
                       const std::function<void()>& closeStudy);

}  // namespace cardenor
