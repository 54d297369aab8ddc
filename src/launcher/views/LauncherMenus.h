#pragma once

#include <vector>

#include "launcher/LauncherMenuItem.h"

class QMenu;

namespace cardenor {

// Adds launcher menu entries to a menu: submenus, disabled lines of text,
// separators, and buttons (destructive ones with the red trash symbol).
void addLauncherMenuItems(QMenu& menu, const std::vector<LauncherMenuItem>& items);

}  // namespace cardenor
