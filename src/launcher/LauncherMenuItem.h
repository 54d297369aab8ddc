#pragma once

#include <functional>
#include <vector>

#include <QString>

namespace cardenor {

// One entry of a launcher menu as plain data, which the row menus render
// into a QMenu: a button, a submenu, a line of text or a separator.
struct LauncherMenuItem {
    enum class Role { button, destructive, submenu, text, separator };

    QString title;
    Role role = Role::button;
    bool enabled = true;
    QString symbol;  // a glyph name ("trash"), or empty
    std::function<void()> action;
    std::vector<LauncherMenuItem> children;  // a submenu's entries
};

}  // namespace cardenor
