/*
 * Turns a list of item descriptions into the entries of a Qt menu, in the order given. A submenu
 * is filled by the same function calling itself on the children, so nesting has no fixed depth.
 * Buttons get their icon drawn on the spot and their action connected, while plain text becomes a
 * disabled entry.
 */
#include "launcher/views/LauncherMenus.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "platform/views/Glyphs.h"

namespace cardenor {

namespace {

QIcon symbolIcon(const QString& name, const QColor& colour)
{
    QPixmap pixmap(32, 32);
    // A new pixmap holds undefined content, so it is cleared before drawing. The glyph keeps a
    // margin of 2 pixels on each side: 2 + 28 + 2 = 32.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawGlyph(painter, QRectF(2, 2, 28, 28), name, colour);
    return QIcon(pixmap);
}

}  // namespace

void addLauncherMenuItems(QMenu& menu, const std::vector<LauncherMenuItem>& items)
{
    for (const LauncherMenuItem& item : items) {
        switch (item.role) {
        case LauncherMenuItem::Role::separator: menu.addSeparator(); break;
        case LauncherMenuItem::Role::submenu: {
            QMenu* sub = menu.addMenu(item.title);
            sub->setEnabled(item.enabled);
            addLauncherMenuItems(*sub, item.children);
            break;
        }
        case LauncherMenuItem::Role::text: menu.addAction(item.title)->setEnabled(false); break;
        case LauncherMenuItem::Role::button:
        case LauncherMenuItem::Role::destructive: {
            QAction* action = menu.addAction(item.title);
            action->setEnabled(item.enabled);
            if (!item.symbol.isEmpty())
                action->setIcon(symbolIcon(item.symbol, item.role == LauncherMenuItem::Role::destructive
                                                            ? QColor(255, 59, 48)
                                                            : menu.palette().color(QPalette::WindowText)));
            // The connection holds its own copy of the action, so the item list may be gone when
            // the entry is chosen. With the menu as context, the connection ends when the menu is
            // destroyed.
            if (item.action) QObject::connect(action, &QAction::triggered, &menu, item.action);
            break;
        }
        }
    }
}

}  // namespace cardenor
