/*
 * Adds a group of study items to a menu and keeps them in step with the window's study and the key
 * bindings. The action name links everything: it is stored as each item's data, and refresh(),
 * item() and perform() work from it. refresh() runs at construction, before the menu opens and
 * when the preferences change. perform() asks for the state again, as it may have changed since
 * the last refresh.
 */
#include "commands/views/StudyFileCommands.h"

#include <QAction>
#include <QMenu>

#include "commands/WorkCommand.h"
#include "commands/WorkstationActions.h"
#include "commands/views/WorkstationMenuHost.h"
#include "commands/views/WorkstationMenus.h"
#include "platform/views/Sheets.h"
#include "preferences/StationPreferences.h"
#include "workspace/Workspace.h"

namespace cardenor {

namespace {

const QString studyDatabase = QStringLiteral("Study Database");
const QString closeStudy = QStringLiteral("Close Study");

// Save has a label that differs from its action name, so lookups must go by the action and not by
// the visible text.
struct StudyItem {
    QString action;
    QString label;
    QString picture;
};

std::vector<StudyItem> studyItems()
{
    std::vector<StudyItem> items;
    for (const WorkCommand command : commands(ToolSection::study)) {
        if (command == WorkCommand::save)
            items.push_back({rawValue(command), QStringLiteral("Save as PNG…"), QStringLiteral("tool-save")});
        else
            items.push_back({rawValue(command), rawValue(command), iconName(command)});
    }
    items.push_back({studyDatabase, studyDatabase, QStringLiteral("tool-browser")});
    items.push_back({closeStudy, closeStudy, QStringLiteral("tool-browser")});
    return items;
}

bool enabled(const QString& action, const StudyFileState& state)
{
    const auto command = fromRawValue<WorkCommand>(action);
    // A name that matches no WorkCommand has no rule here and stays enabled.
    if (!command) return true;
    switch (*command) {
    case WorkCommand::snapshot: return state.snapshot;
    case WorkCommand::save:
    case WorkCommand::batchExport: return state.image;
    case WorkCommand::prior:
    case WorkCommand::importStudy: return !state.loading;
    default: return true;
    }
}

}  // namespace

// Being a child of the menu, the object is destroyed with it. Inserting each item before the same
// `before` action keeps the items in list order.
StudyFileCommands::StudyFileCommands(QMenu& file, QAction* before, QWidget& window, State state,
                                     StationPreferences& preferences)
    : QObject(&file), file_(&file), window_(&window), state_(std::move(state)), preferences_(&preferences)
{
    // The separators are listed with the items so that refresh() hides them too. They carry no
    // data, which is how they are told apart.
    actions_.push_back(file.insertSeparator(before));
    for (const StudyItem& each : studyItems()) {
        // Qt takes a single "&" as a mnemonic mark; doubled, it shows as text.
        auto* action = new QAction(QString(each.label).replace(u'&', QStringLiteral("&&")), &file);
        action->setData(each.action);
        action->setIcon(WorkstationMenus::shared().glyph(each.picture));
        // The window's keys perform the binding; the menu only shows it.
        action->setShortcutContext(Qt::WidgetShortcut);
        const QString name = each.action;
        connect(action, &QAction::triggered, this, [this, name] { perform(name); });
        file.insertAction(before, action);
        actions_.push_back(action);
    }
    actions_.push_back(file.insertSeparator(before));
    connect(&file, &QMenu::aboutToShow, this, &StudyFileCommands::refresh);
    connect(&preferences, &StationPreferences::changed, this, &StudyFileCommands::refresh);
    refresh();
}

void StudyFileCommands::refresh()
{
    // A missing state function counts the same as no open study: the whole group is hidden.
    const std::optional<StudyFileState> state = state_ ? state_() : std::nullopt;
    const auto keys = preferences_->configuration().keys;
    for (QAction* action : actions_) {
        action->setVisible(state.has_value());
        const QString name = action->data().toString();
        if (name.isEmpty()) continue;
        action->setEnabled(!state || enabled(name, *state));
        // An unbound name goes through the same conversion as nullopt, so removing a binding
        // reaches the item as well.
        const auto bound = keys.find(name);
        const QKeySequence sequence =
            keyEquivalent(bound != keys.end() ? std::optional(bound->second) : std::nullopt).sequence();
        if (action->shortcut() != sequence) action->setShortcut(sequence);
    }
}

// The name must not be empty, since an empty one matches the leading separator.
QAction* StudyFileCommands::item(const QString& action) const
{
    for (QAction* each : actions_)
        if (each->data().toString() == action) return each;
    return nullptr;
}

void StudyFileCommands::perform(const QString& action) const
{
    WorkstationMenuHost* host = WorkstationMenus::shared().hostOf(window_);
    // Nothing is performed without a host and its model, or while the host shows a sheet.
    if (!host || !host->model || showsSheet(host)) return;
    const std::optional<StudyFileState> state = state_ ? state_() : std::nullopt;
    if (!state || !enabled(action, *state)) return;
    // The callback may run after the host is gone; the QPointer then reads as null instead of
    // dangling.
    const QPointer<WorkstationMenuHost> guard(host);
    performMenuAction(action, *host->model, host->library, [guard] { WorkstationMenus::closeStudy(guard); });
}

}  // namespace cardenor
