#pragma once

#include <QAction>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>

#include <map>
#include <optional>
#include <vector>

#include "commands/MenuChoice.h"
#include "commands/WorkCommand.h"

class QMenu;
class QMenuBar;
class QWidget;

namespace cardenor {

class WorkstationMenuHost;

// The workstation's menus: one shared object that knows the key view of
// every window showing an open study (its "hosts"), puts the five menus
// "View & Layout" … "Image Display" into each such window's menu bar just
// before "Window", keeps their "CT Window" and "Custom Presets" submenus
// and their shortcuts current, validates and performs their entries on
// that window's workspaces, and gives every standard item of the menu
// bars a small image. Pictures and symbols are loaded once and cached.
class WorkstationMenus : public QObject {
    Q_OBJECT
public:
    using Choice = cardenor::Choice;

    // One item of the injected menus: what it does, the action name whose
    // shortcut it shows, and the window it acts on. Its data holds the raw
    // title (the text escapes "&").
    class Entry : public QAction {
    public:
        Entry(const QString& title, Choice choice, std::optional<QString> shortcutAction, WorkstationMenuHost* host,
              QObject* parent);

        Choice choice;
        std::optional<QString> shortcutAction;
        QPointer<WorkstationMenuHost> host;

        QString title() const { return data().toString(); }
    };

    static WorkstationMenus& shared();

    // A key view entering and leaving its window.
    void registerHost(WorkstationMenuHost* host);
    void unregisterHost(WorkstationMenuHost* host);
    // The host of the window `widget` belongs to, or none.
    WorkstationMenuHost* hostOf(const QWidget* widget) const;
    // The host of the active window, or none.
    WorkstationMenuHost* current() const;

    // Decorates the standard items and asks for a rebuild.
    void install();
    // One rebuild on a later turn of the event loop; calls before it runs merge.
    void schedule();
    // Puts the five menus into the bar of every host's window (building
    // those that are missing) and takes them out of windows without a host.
    void rebuild();
    // Re-reads the custom VRT presets and re-applies every shortcut.
    void refreshFromPreferences();
    // Runs the host's close-study action, when it has one.
    static void closeStudy(WorkstationMenuHost* host);

    // The five menus in a window's bar, in order; empty when it has none.
    std::vector<QMenu*> menus(const QWidget* window) const;
    // The "CT Window" and "Custom Presets" menus of a window.
    QMenu* presetMenu(const QWidget* window) const;
    QMenu* customVRTMenu(const QWidget* window) const;

    // ---- Images ---------------------------------------------------------

    // The picture named `key`: our drawing of it, else the resources'
    // "icons/" picture, as a 14 × 14 template tinted with the menu's text
    // colour. Nothing (and nothing cached) when there is neither.
    QIcon glyph(const QString& key);
    // Our symbol of that name, else (for the standard items' names) the
    // desktop theme's icon, else our "command" symbol; cached under `name`.
    QIcon symbol(const QString& name);
    // The glyph, else the symbol, of `key`.
    QIcon image(const QString& key);
    bool isCached(const QString& key) const { return imageCache_.contains(key); }
    // Images loaded (not answered from the cache) so far.
    int loadCount() const { return loads_; }
    // Tests switch the desktop theme off, so that images are ours alone.
    static void setThemeIconsEnabled(bool enabled);

    // ---- Validation and actions ----------------------------------------

    // Enabled and checked for the entry on its host's workspaces now; none
    // when a gate disables it whatever its choice (its mark stays).
    static std::optional<MenuValidation> validate(const Entry& entry);
    // Validates every entry of `menu` (not its submenus).
    static void validateMenu(QMenu& menu);
    // The shortcut the settings give the entry: a CT window's lowest number
    // key, else the binding of its shortcut action.
    static void applyShortcut(Entry& entry);
    // Carries out the entry's choice when validation allows it.
    void perform(Entry& entry);

    // ---- Standard items ---------------------------------------------------

    // Gives images to the items of every menu of the window's bar.
    void decorateStandardItems(QMenuBar& bar);
    // One item, and the items of its submenu.
    void decorate(QAction* item, QMenu* menu);
    // The symbol of a standard item without a picture of its own.
    static QString standardSymbolName(const QString& title, const QMenu* menu);
    static const QHash<QString, QString>& standardSymbols();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct WindowMenus {
        QPointer<WorkstationMenuHost> host;
        QPointer<QMenuBar> bar;
        std::vector<QPointer<QMenu>> menus;
        QPointer<QMenu> presetMenu;
        QPointer<QMenu> customVRTMenu;
        std::vector<QString> presetNames;
        std::optional<std::vector<CustomVRTTransfer>> customTransfers;
        QMetaObject::Connection windowsConnection;
    };

    WorkstationMenus();

    void build(WindowMenus& set);
    void place(WindowMenus& set);
    void remove(WindowMenus& set);
    void populate(QMenu& menu, WindowMenus& set);
    Entry* addEntry(QMenu& menu, const QString& title, Choice choice, const QString& imageKey,
                    std::optional<QString> shortcutAction, WindowMenus& set);
    QMenu* addSubmenu(QMenu& parent, const QString& title, const QString& imageKey);
    Entry* addCommand(QMenu& menu, WorkCommand command, WindowMenus& set);
    void rebuildPresetMenu(WindowMenus& set);
    void refreshCustomVRT(WindowMenus& set);
    void watch(QMenu& menu);
    void performEditWindows(WorkstationMenuHost& host);
    WindowMenus* setOf(const QWidget* window);
    const WindowMenus* setOf(const QWidget* window) const;

    std::vector<QPointer<WorkstationMenuHost>> hosts_;
    std::vector<WindowMenus> sets_;
    QHash<QString, QIcon> imageCache_;
    int loads_ = 0;
    bool refreshPending_ = false;
};

}  // namespace cardenor
