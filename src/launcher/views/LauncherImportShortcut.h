#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace cardenor {

// The launcher's key and click listener: an application event filter for
// the launcher's window. The import key combination (the "Import DICOM"
// entry of the shortcut settings) and Ctrl+Backspace or Ctrl+Delete are
// decided on their ShortcutOverride, so that a menu item bound to the same
// keys cannot fire as well; they pass while importing is not possible,
// while the window is not active or shows a window-modal dialog, and while
// a text field has the focus. A repeat is consumed and starts nothing. A
// left press inside a table of the window runs `tableClick` and goes on.
class LauncherImportShortcut : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<bool()> canImport;
        std::function<void()> action;      // the import command
        std::function<void()> tableClick;  // a press in a table of the window
        std::function<void()> deleteRequest;
    };

    LauncherImportShortcut(QWidget& launcher, Actions actions);

    // The command a key press stands for here, or none: "⌘⌫" (delete) or
    // the import combination. Plain, for tests.
    enum class Command { importItems, deleteSelection };
    static std::optional<Command> commandFor(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handlesKeysNow(QWidget& widget) const;

    QPointer<QWidget> launcher_;
    Actions actions_;
};

// The import command's panel: a non-native file dialog over `window` in
// which several files and folders can be chosen at once; nothing when it
// is cancelled.
std::optional<std::vector<QUrl>> chooseImportItemsPanel(QWidget* window);

}  // namespace cardenor
