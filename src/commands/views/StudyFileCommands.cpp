#include "commands/views/StudyFileCommands.h"

#include <QAction>
#include <QMenu>

#include "app/WorkstationActions.h"
#include "app/WorkstationKeys.h"
#include "commands/views/WorkstationMenus.h"
#include "platform/views/Sheets.h"
#include "preferences/StationPreferences.h"
#include "workspace/Workspace.h"

namespace cardenor {

namespace {

const QString importDICOM = QStringLiteral("Import DICOM");
const QString studyDatabase = QStringLiteral("Study Database");
const QString closeStudy = QStringLiteral("Close Study");

}  // namespace

QKeySequence keyEquivalent(const std::optional<QString>& shortcut)
{
    const QString text = shortcut.value_or(QString());
    QString key = text;
    for (const QChar glyph : {u'⌘', u'⌥', u'⌃', u'⇧'}) key.remove(glyph);
    int modifiers = 0;
    if (text.contains(u'⌘')) modifiers |= Qt::CTRL;
    if (text.contains(u'⌥')) modifiers |= Qt::ALT;
    if (text.contains(u'⌃')) modifiers |= Qt::META;
    if (text.contains(u'⇧')) modifiers |= Qt::SHIFT;
    int code = 0;
    if (key == u"Esc") code = Qt::Key_Escape;
    else if (key == u"⌫") code = Qt::Key_Backspace;
    else if (key.size() == 1) code = QKeySequence(key.toUpper())[0].key();
    if (!code) return {};
    return QKeySequence(QKeyCombination(Qt::KeyboardModifiers::fromInt(modifiers), Qt::Key(code)));
}

StudyFileCommands::StudyFileCommands(QMenu& file, QAction* before, QWidget& window, State state)
    : QObject(&file), file_(&file), window_(&window), state_(std::move(state))
{
    actions_.push_back(file.insertSeparator(before));
    for (const QString& name : {importDICOM, studyDatabase, closeStudy}) {
        auto* action = new QAction(name, &file);
        action->setData(name);
        // The window's keys perform the binding; the menu only shows it.
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, [this, name] { perform(name); });
        file.insertAction(before, action);
        actions_.push_back(action);
    }
    actions_.push_back(file.insertSeparator(before));
    connect(&file, &QMenu::aboutToShow, this, &StudyFileCommands::refresh);
    connect(&StationPreferences::shared(), &StationPreferences::changed, this, &StudyFileCommands::refresh);
    refresh();
}

void StudyFileCommands::refresh()
{
    const std::optional<StudyFileState> state = state_ ? state_() : std::nullopt;
    const auto keys = StationPreferences::snapshot().keys;
    for (QAction* action : actions_) {
        action->setVisible(state.has_value());
        const QString name = action->data().toString();
        if (name.isEmpty()) continue;
        action->setEnabled(!(name == importDICOM && state && state->loading));
        const auto bound = keys.find(name);
        action->setShortcut(keyEquivalent(bound != keys.end() ? std::optional(bound->second) : std::nullopt));
    }
}

QAction* StudyFileCommands::item(const QString& action) const
{
    for (QAction* each : actions_)
        if (each->data().toString() == action) return each;
    return nullptr;
}

void StudyFileCommands::perform(const QString& action) const
{
    WorkstationKeys* host = WorkstationMenus::shared().hostOf(window_);
    if (!host || !host->model || showsSheet(host)) return;
    const QPointer<WorkstationKeys> guard(host);
    performMenuAction(action, *host->model, host->library, [guard] { WorkstationMenus::closeStudy(guard); });
}

}  // namespace cardenor
