#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "commands/KeyEquivalent.h"
#include "commands/StudyFileState.h"

class QAction;
class QMenu;
class QWidget;

namespace cardenor {

class StationPreferences;

// The study items of a window's File menu, between two separators before
// `before`: the eight study commands, "Study Database" and "Close Study",
// each with its picture and the shortcut the settings bind to its action
// name. Shown while the window shows an open study (its `StudyFileState`),
// enabled as that state allows, and performed on the window's workspaces
// through the window's menu host.
class StudyFileCommands : public QObject {
    Q_OBJECT
public:
    using State = std::function<std::optional<StudyFileState>()>;

    // `preferences`: the window's settings, whose key bindings the items show.
    StudyFileCommands(QMenu& file, QAction* before, QWidget& window, State state, StationPreferences& preferences);

    // Brings the group up to date: shown or hidden, enabled, shortcuts.
    // The menu runs it before it opens, and the settings when they change.
    void refresh();
    // The item performing `action`, or none.
    QAction* item(const QString& action) const;
    // Chooses the item, as a click does.
    void perform(const QString& action) const;

private:
    QPointer<QMenu> file_;
    QPointer<QWidget> window_;
    State state_;
    StationPreferences* preferences_;
    std::vector<QAction*> actions_;  // separator, items, separator
};

}  // namespace cardenor
