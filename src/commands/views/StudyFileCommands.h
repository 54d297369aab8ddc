#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "commands/StudyFileState.h"

class QAction;
class QMenu;
class QWidget;

namespace cardenor {

// A stored shortcut text ("⌘W", "⇧⌘S", "Esc", "⌫") as Qt's key sequence:
// ⌘ is Ctrl, ⌥ Alt, ⌃ Meta, ⇧ Shift; none unless the key part is one
// character, "Esc" or "⌫".
QKeySequence keyEquivalent(const std::optional<QString>& shortcut);

// The study items of a window's File menu, between two separators before
// `before`: shown while the window shows an open study (its
// `StudyFileState`), each performing its action name on the window's
// workspaces through the window's menu host, with the shortcut the
// settings bind to that name.
//
// Completed by the menus work (study file commands): the eight study
// commands with their pictures and enabled rules. Until then the group is
// "Import DICOM" (disabled while a study is read), "Study Database" and
// "Close Study".
class StudyFileCommands : public QObject {
    Q_OBJECT
public:
    using State = std::function<std::optional<StudyFileState>()>;

    StudyFileCommands(QMenu& file, QAction* before, QWidget& window, State state);

    // Brings the group up to date: shown or hidden, enabled, shortcuts.
    // The menu runs it before it opens.
    void refresh();
    // The item performing `action`, or none.
    QAction* item(const QString& action) const;
    // Chooses the item, as a click does.
    void perform(const QString& action) const;

private:
    QPointer<QMenu> file_;
    QPointer<QWidget> window_;
    State state_;
    std::vector<QAction*> actions_;  // separator, items, separator
};

}  // namespace cardenor
