/*
 * Turns key presses into actions on the workspace of one window before the focused widget gets
 * them. An application-wide filter looks at each ShortcutOverride event, mayHandle decides whether
 * the key belongs to this window, and handleKey tries it in a fixed order that ends at the first
 * step to take it. A taken key is remembered in `swallow_`, so that the KeyPress that follows the
 * override is dropped too. Nothing acts until `model` is set, nor after stop().
 */
#include "app/WorkstationKeys.h"

#include <QApplication>
#include <QKeyEvent>

#include "app/ViewerTabStrip.h"
#include "commands/ViewerTabKeys.h"
#include "commands/WorkstationActions.h"
#include "commands/views/WorkstationMenus.h"
#include "display/CTWindowLibrary.h"
#include "platform/views/Sheets.h"
#include "platform/views/TextInput.h"
#include "preferences/SettingsTables.h"
#include "preferences/StationPreferences.h"
#include "scene/CTWindowPreset.h"
#include "volume/Volume.h"
#include "vrt/views/VRTTransferGraph.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

// KeypadModifier is left out, so a digit from the keypad compares equal to the same digit of the
// main row.
constexpr Qt::KeyboardModifiers heldModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isDelete(int key) { return key == Qt::Key_Backspace || key == Qt::Key_Delete; }

// Text input keeps its keys.
bool takesText(const QWidget* focus) { return takesTextInput(focus); }

}  // namespace

WorkstationKey WorkstationKey::from(const QKeyEvent& event)
{
    WorkstationKey key;
    key.key = event.key();
    key.modifiers = event.modifiers() & heldModifiers;
    key.isRepeat = event.isAutoRepeat();
    // In this range Qt's key codes equal the ASCII characters, with letters in upper case. Ctrl+A
    // therefore gives "a" here, where the event's text could be a control character.
    if (key.key >= 0x20 && key.key <= 0x7E) {
        key.characters = QString(QChar(key.key)).toLower();
    } else {
        const QString text = event.text();
        if (text.size() == 1 && !text.front().isNull() && text.front().category() != QChar::Other_Control)
            key.characters = text;
    }
    return key;
}

WorkstationKeys::WorkstationKeys(QWidget* parent) : WorkstationMenuHost(parent)
{
    // The widget draws nothing and takes no input; its place in the window is what mayHandle tests
    // through window() and visibility.
    setFixedSize(0, 0);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    qApp->installEventFilter(this);
    filtering_ = true;
    WorkstationMenus::shared().registerHost(this);
}

WorkstationKeys::~WorkstationKeys()
{
    stop();
    WorkstationMenus::shared().unregisterHost(this);
}

void WorkstationKeys::stop()
{
    // A second call does nothing, so the destructor may run this after an earlier explicit stop.
    if (!filtering_) return;
    qApp->removeEventFilter(this);
    filtering_ = false;
    swallow_.reset();
}

bool WorkstationKeys::mayHandle(QObject* receiver, const WorkstationKey& key) const
{
    // Keys of this window alone, while it is active and shows the frame.
    const auto* target = qobject_cast<QWidget*>(receiver);
    QWidget* own = window();
    if (!target || own == this || target->window() != own || !own->isActiveWindow() || !isVisibleTo(own) ||
        !own->isVisible())
        return false;
    if (showsSheet(own)) return false;
    const QWidget* focus = own->focusWidget();
    if (takesText(focus)) return false;
    // A focused transfer graph deletes its selected filter on Backspace and
    // Delete; with Ctrl they still reach the window.
    if (qobject_cast<const VRTTransferGraph*>(focus) && isDelete(key.key) && !(key.modifiers & Qt::ControlModifier))
        return false;
    return true;
}

bool WorkstationKeys::eventFilter(QObject* receiver, QEvent* event)
{
    // The mark lasts for one KeyPress only: after a taken Delete, the next press is dropped if it
    // is Delete, while another key clears the mark and passes through.
    if (event->type() == QEvent::KeyPress && swallow_) {
        const bool same = static_cast<QKeyEvent*>(event)->key() == *swallow_;
        swallow_.reset();
        return same;
    }
    if (event->type() != QEvent::ShortcutOverride) return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const WorkstationKey key = WorkstationKey::from(*keyEvent);
    if (!mayHandle(receiver, key)) return false;
    // The handler may close the study, and with it this view: nothing of
    // it is touched afterwards but through the guard.
    const QPointer<WorkstationKeys> self(this);
    if (!handleKey(key)) return false;
    // Accepting the override keeps Qt from matching the key against its own shortcuts; it then
    // arrives as a plain KeyPress.
    keyEvent->accept();
    if (self) self->swallow_ = key.key;
    return true;
}

bool WorkstationKeys::handleKey(const WorkstationKey& key)
{
    if (!model) return false;
    Workspace& shown = *model;
    Workspace& active = shown.activeSlotWorkspace();
    const Qt::KeyboardModifiers held = key.modifiers & heldModifiers;

    // Regions.
    if (held == Qt::ControlModifier) {
        if (key.characters == u"a") {
            active.marks().selectAll(active.focusedPane());
            return true;
        }
        // Copy and paste take the key only when they report success; otherwise it goes on to the
        // bindings below.
        if (key.characters == u"c" && active.marks().copySelectedRegions()) return true;
        if (key.characters == u"v" && active.marks().pasteRegions(active.focusedPane())) return true;
    }

    // Key bindings, before every built-in key.
    const StationConfiguration settings = StationPreferences::snapshot();
    if (const std::optional<QString> text = shortcutText({key.key, held})) {
        for (const auto& [action, shortcut] : settings.keys) {
            if (shortcut != *text) continue;
            // The repeat still counts as taken, so it cannot fall through to a built-in key.
            if (key.isRepeat) return true;  // a held binding fires once
            performShortcut(action, shown, library, this);
            return true;
        }
    }
    // The viewer's tabs.
    if (const int step = viewerTabStep(key.key, held)) return stepViewerTab(library ? *library : shown, step);
    // Past this point Shift is the only modifier that can still be held.
    if (held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;

    // Delete.
    if (isDelete(key.key)) {
        if (shown.isVRT() && shown.vrt().sculpt().sculpting()) {
            if (!key.isRepeat) shown.vrt().sculpt().applyPendingCut();
            return true;
        }
        if (!shown.marks().hasSelection() || active.marks().measurementDrag()) return false;
        if (!key.isRepeat) active.marks().deleteSelection();
        return true;
    }

    // Slices.
    if (key.key == Qt::Key_Up || key.key == Qt::Key_Down) {
        if (held & Qt::ShiftModifier) return false;
        // Repeats are not filtered here, so holding an arrow keeps stepping through the slices.
        return active.stepFocusedPane(key.key == Qt::Key_Up ? 1 : -1);
    }

    // CT windows.
    if (held || key.characters.isEmpty()) return false;
    const auto named = settings.numberPresets.find(key.characters);
    if (named == settings.numberPresets.end()) return false;
    std::optional<CTWindowPreset> preset;
    // Built-in presets are searched before saved ones, so a built-in wins where both carry the
    // same name.
    for (const CTWindowPreset& each : CTWindowPreset::presets())
        if (each.name == named->second) {
            preset = each;
            break;
        }
    if (!preset && windows)
        for (const CTWindowPreset& each : windows->saved())
            if (each.name == named->second) {
                preset = each;
                break;
            }
    if (!preset) return false;
    if (!active.anatomy() || active.anatomy()->modality() != u"CT" || active.referenceSeries()) return false;
    Pane target = active.focusedPane();
    // The anatomical window has no meaning for these two panes, so the anatomy pane receives it
    // instead.
    if (target == Pane::emission || target == Pane::mip) target = Pane::anatomy;
    active.windowing().setAnatomicalWindow(preset->window.width, preset->window.level, preset->name, target);
    return true;
}

void performShortcut(const QString& action, Workspace& model, Workspace* library, const WorkstationKeys* keyView)
{
    // The callback holds a guarded pointer, so it does nothing if the key view is null or already
    // destroyed when the action asks to close.
    const QPointer<const WorkstationKeys> view(keyView);
    performMenuAction(action, model, library, [view] {
        if (view && view->closeStudy) view->closeStudy();
    });
}

}  // namespace cardenor
