#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "commands/views/WorkstationMenuHost.h"

class QKeyEvent;

namespace cardenor {

class CTWindowLibrary;
class Workspace;

// One key press as the workstation's keys read it.
struct WorkstationKey {
    int key = 0;                      // Qt::Key
    Qt::KeyboardModifiers modifiers;  // Shift, Control (⌘), Alt (⌥), Meta (⌃); no keypad flag
    QString characters;               // the key's character, lower-case, ignoring modifiers; empty for special keys
    bool isRepeat = false;

    static WorkstationKey from(const QKeyEvent& event);
};

// The keyboard of an open study: an invisible, zero-size child of the
// window's open-study frame that watches the application's key events while
// it lives. It handles only keys of its own window, while that window is
// active, shows no sheet (a window-modal dialog) and the focus is not in a
// text field; then, in order: Ctrl+A, Ctrl+C and Ctrl+V on regions, the
// user's key bindings (`keys` of the settings: action name → shortcut
// text), the viewer tab keys (`viewerTabStep`: Ctrl+Tab and Ctrl+PgDown to
// the next tab, Ctrl+Shift+Tab and Ctrl+PgUp to the previous, round the
// list), Delete for the selected marks, Up and Down for slice stepping, and
// plain keys for CT windows (`numberPresets`). Everything else goes on to
// its normal target.
//
// Keys are decided on Qt's ShortcutOverride, where menu and action
// shortcuts match: a consumed key has its override accepted and its key
// press swallowed; a passed key is left alone. The key view is also the
// window's menu host: the menus find the window's workspaces and its
// close-study action through it (`WorkstationMenuHost`).
class WorkstationKeys : public WorkstationMenuHost {
    Q_OBJECT
public:
    explicit WorkstationKeys(QWidget* parent = nullptr);
    ~WorkstationKeys() override;

    // Steps 2 and 4 to 9 of a key that passed the window and text gates:
    // true when the key is consumed.
    bool handleKey(const WorkstationKey& key);

    // The application's key events are no longer looked at (the frame is
    // going away).
    void stop();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    // The window, sheet and text gates for a key sent to `receiver`.
    bool mayHandle(QObject* receiver, const WorkstationKey& key) const;

    bool filtering_ = false;
    // The key press that follows a consumed override.
    std::optional<int> swallow_;
};

// A named action from a key binding (`performMenuAction`): "Close Study"
// runs the key view's close-study action while the key view exists.
void performShortcut(const QString& action, Workspace& model, Workspace* library, const WorkstationKeys* keyView);

}  // namespace cardenor
