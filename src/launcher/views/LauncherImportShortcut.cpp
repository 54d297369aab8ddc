/*
 * Watches the application's events for the launcher's key commands and table clicks, and provides
 * the import dialog. A key passes through eventFilter to commandFor, which names the command, and
 * to handlesKeysNow, which says whether the launcher may take it at this moment. The same path is
 * taken twice per key, first for the ShortcutOverride that claims it and then for the KeyPress
 * that runs the action. The dialog shares no state with the listener and returns its choice by
 * value.
 */
#include "launcher/views/LauncherImportShortcut.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>

#include "platform/views/ModalDialog.h"
#include "platform/views/TextInput.h"
#include "preferences/SettingsTables.h"
#include "preferences/StationPreferences.h"

namespace cardenor {

namespace {

// The key under which the combination is looked up in the preferences, so it must match the name
// used there exactly.
const QString importCommand = QStringLiteral("Import DICOM");
const QString deleteCombination = QStringLiteral("⌘⌫");

// A dialog that takes the files and folders chosen in it as they are: a
// folder picked and confirmed is a source, not a place to go into (a
// double click still enters it).
class ImportItemsDialog : public QFileDialog {
public:
    explicit ImportItemsDialog(QWidget* parent) : QFileDialog(parent)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFiles);
        setAcceptMode(QFileDialog::AcceptOpen);
        setObjectName(QStringLiteral("launcherImportPanel"));
    }

    std::vector<QUrl> chosen;

    // Goes straight to QDialog::accept(), since QFileDialog::accept() would enter a single chosen
    // folder instead of returning it. Paths that do not exist are dropped: of two names with one
    // missing, one URL remains. If none remains, the dialog stays open.
    void accept() override
    {
        std::vector<QUrl> urls;
        for (const QString& path : selectedFiles())
            if (QFileInfo::exists(path)) urls.push_back(QUrl::fromLocalFile(path));
        if (urls.empty()) return;
        chosen = std::move(urls);
        QDialog::accept();
    }
};

}  // namespace

LauncherImportShortcut::LauncherImportShortcut(QWidget& launcher, Actions actions)
    : QObject(&launcher), launcher_(&launcher), actions_(std::move(actions))
{
    // Installed on the application because key events go to whichever widget has the focus. The
    // launcher is the parent, so the filter goes away with it.
    qApp->installEventFilter(this);
}

std::optional<LauncherImportShortcut::Command> LauncherImportShortcut::commandFor(int key,
                                                                                  Qt::KeyboardModifiers modifiers)
{
    // The keypad flag is removed so that a keypad key gives the same text as its twin on the main
    // block.
    const std::optional<QString> text = shortcutText({key, modifiers & ~Qt::KeypadModifier});
    if (!text) return std::nullopt;
    // Tested before the preferences, so an import binding set to the same combination still means
    // delete.
    if (*text == deleteCombination) return Command::deleteSelection;
    const auto& keys = StationPreferences::snapshot().keys;
    const auto bound = keys.find(importCommand);
    if (bound != keys.end() && bound->second == *text) return Command::importItems;
    return std::nullopt;
}

bool LauncherImportShortcut::handlesKeysNow(QWidget& widget) const
{
    QWidget* window = launcher_->window();
    if (widget.window() != window || !window->isActiveWindow()) return false;
    // This holds for the delete command too, as both share this test. An unset canImport counts as
    // not possible.
    if (!actions_.canImport || !actions_.canImport()) return false;
    for (const QDialog* dialog : window->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal) return false;
    return !takesTextInput(QApplication::focusWidget());
}

bool LauncherImportShortcut::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The filter sees every event of the application, so the cheap type test comes first.
    if (type != QEvent::MouseButtonPress && type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !launcher_ || !launcher_->isVisible()) return false;

    if (type == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || widget->window() != launcher_->window())
            return false;
        // Qt delivers a press in a table to its viewport, a child widget, so the parents are
        // searched. The loop stops at the first table, so one press gives one call.
        for (QWidget* w = widget; w; w = w->parentWidget())
            if (qobject_cast<QTableView*>(w)) {
                if (actions_.tableClick) actions_.tableClick();
                break;
            }
        return false;  // the press reaches the table
    }

    auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<Command> command = commandFor(key->key(), key->modifiers());
    if (!command || !handlesKeysNow(*widget)) return false;
    // Accepting the override keeps menu shortcuts of the same keys from
    // firing; the press that follows does the work.
    event->accept();
    // Returning true also keeps Qt from offering the press to the parent widgets, where this
    // filter would see it again and run the command twice.
    if (type == QEvent::ShortcutOverride || key->isAutoRepeat()) return true;
    const auto& run = *command == Command::importItems ? actions_.action : actions_.deleteRequest;
    if (run) run();
    return true;
}

std::optional<std::vector<QUrl>> chooseImportItemsPanel(QWidget* window)
{
    ModalDialog<ImportItemsDialog> dialog(window);
    if (dialog.exec() != QDialog::Accepted || dialog->chosen.empty()) return std::nullopt;
    return dialog->chosen;
}

}  // namespace cardenor
