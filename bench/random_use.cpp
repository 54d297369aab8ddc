// random_use FOLDER [--minutes M] [--seed S] [--log FILE]
//
// Uses the workstation at random for M minutes (20 by default), as a
// restless reader would: imports the study in FOLDER through the launcher,
// then, from a timer of the main thread, triggers menu items (after their
// menus validate them) and opens menus for real, presses keys and shortcuts
// in the focused widget, drags, clicks and turns the wheel in the panes,
// clicks the buttons, tabs, boxes and sliders of the window (the tool
// column, the VRT tab and its presets, the inspector, the launcher), opens
// and closes studies, a second window (never more than two viewer windows),
// the settings and the manual, and leaves dialogs and menus open for a
// while before answering them. A study list left empty by a search text,
// filters or an album is cleared of them, as a reader would, so that the
// study is opened and closed again and again.
//
// Every Qt warning is printed as it comes and counted; a main thread that
// handles no timer for 30 s is a hang: the program names it and aborts, so
// that a debugger (gdb -batch -ex run -ex "thread apply all bt") or a core
// dump shows where it stood. At the end of each minute prints the lowest
// and highest resident size in it (sampled each second) and the heap's
// blocks in use at its end, which tell live memory from what the allocator
// keeps, and the windows holding a study (a volume in any of their panes'
// workspaces); at the end, the minutes, actions, hangs, warnings and the peak
// resident size (a crash ends the run before). The actions go to FILE (random_use.log in the private
// folder by default), one line each, so the last ones before a crash can be
// read.
//
// Runs on the platform that QT_QPA_PLATFORM names, offscreen by default;
// for the real window: xvfb-run -a env QT_QPA_PLATFORM=xcb random_use ...
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "WindowProcess.h"
#include "app/CardenorApp.h"
#include "app/StudySession.h"
#include "app/ViewerWindow.h"
#include "app/Workstation.h"
#include "app/WorkstationContent.h"
#include "database/StudyFilters.h"
#include "launcher/LauncherState.h"
#include "launcher/views/LauncherTableArea.h"
#include "launcher/views/LauncherTileButton.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "platform/FreedMemory.h"
#include "viewport/views/Viewport.h"
#include "workspace/Workspace.h"

using namespace cardenor;

namespace {

// The allocator's blocks in use, the large ones it maps apart included.
double heapInUseMB()
{
    const struct mallinfo2 heap = mallinfo2();
    return double(heap.uordblks + heap.hblkhd) / 1048576;
}

using Steady = std::chrono::steady_clock;

std::atomic<long long> lastBeat{0};

// A line "Vm…:  N kB" of /proc/self/status, in MB; -1 when it cannot be read.
double statusMB(const char* key)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    double mb = -1;
    const std::size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, key, length) == 0 && line[length] == ':') {
            mb = std::atof(line + length + 1) / 1024.0;
            break;
        }
    std::fclose(status);
    return mb;
}
long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count();
}

// Qt's warnings, counted by their text with numbers and addresses blurred.
std::map<QString, int> warnings;
int warningCount = 0;
QtMessageHandler previousHandler = nullptr;
void countWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        ++warningCount;
        QString key = text;
        key.replace(QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+|[0-9]+")), QStringLiteral("#"));
        ++warnings[QStringLiteral("[%1] %2").arg(QString::fromLatin1(context.category ? context.category : "default"), key)];
    }
    if (previousHandler) previousHandler(type, context, text);
}

// Whether a window holds a study: its workspace's volumes, or a volume that
// any of its panes' workspaces holds (a tab's, a grid slot's, a comparison's).
bool holdsAStudy(ViewerWindow* window)
{
    const Workstation* station = window->session() ? window->session()->workstation() : nullptr;
    if (station && !station->main().volumes().empty()) return true;
    const QList<Viewport*> panes = window->findChildren<Viewport*>();
    return std::any_of(panes.begin(), panes.end(), [](const Viewport* pane) {
        const Workspace& w = pane->workspace();
        return w.anatomy() || w.nuclear() || !w.volumes().empty();
    });
}

class Driver : public QObject {
public:
    Driver(CardenorApp& app, std::mt19937& random, QFile& log) : app_(app), random_(random), log_(log) {}

    int actions = 0;

    void step()
    {
        if (QWidget* popup = QApplication::activePopupWidget()) return answerPopup(popup);
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (answerDialog(modal)) return;
        }
        if (closeExtraWindow()) return;
        std::vector<ViewerWindow*> windows = app_.windows();
        if (windows.empty()) {
            note("no window: opens one");
            ViewerWindow* window = app_.openWindow();
            window->resize(1600, 1000);
            window->show();
            return;
        }
        ViewerWindow* window = windows[pick(windows.size())];
        if (blocked(window)) return;
        window->raise();
        window->activateWindow();
        Workstation* station = window->session() ? window->session()->workstation() : nullptr;
        if (!station) return;
        if (StudyDatabaseLauncher* launcher = station->launcher()) {
            if (QMessageBox* alert = launcher->alert(); alert && chance(0.5)) {
                note("launcher alert answered: " + alert->text());
                clickSomeButton(alert);
                return;
            }
            if (!launcher->state().busy && launcher->state().visibleRows().empty() && chance(0.5)) {
                showAllStudies(*launcher);
                return;
            }
        }
        const double roll = uniform();
        if (roll < 0.22) triggerMenuItem(window);
        else if (roll < 0.27) openMenu(window);
        else if (roll < 0.42) pressKey(window);
        else if (roll < 0.66) paneGesture(window);
        else if (roll < 0.88) touchControl(window);
        else if (roll < 0.96) openOrCloseStudy(window, *station);
        else if (roll < 0.98) newWindow();
        else closeWindow(window);
    }

private:
    CardenorApp& app_;
    std::mt19937& random_;
    QFile& log_;
    // When each dialog or extra window first showed, and how long it stays.
    std::map<QObject*, std::pair<long long, long long>> dwell_;

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(random_); }
    bool chance(double p) { return uniform() < p; }
    int between(int a, int b) { return std::uniform_int_distribution<int>(a, b)(random_); }

    void note(const QString& what)
    {
        ++actions;
        log_.write(QStringLiteral("%1 %2\n").arg(actions).arg(what).toUtf8());
        log_.flush();
    }

    static QString nameOf(const QObject* object)
    {
        QString name = QString::fromLatin1(object->metaObject()->className());
        if (!object->objectName().isEmpty()) name += QLatin1Char('#') + object->objectName();
        if (auto* button = qobject_cast<const QAbstractButton*>(object); button && !button->text().isEmpty())
            name += QStringLiteral(" \"%1\"").arg(button->text());
        return name;
    }

    // Whether a dialog of its own or of the application blocks the window.
    static bool blocked(QWidget* window)
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || top == window || !top->isModal()) continue;
            if (top->windowModality() == Qt::ApplicationModal) return true;
            if (top->parentWidget() && top->parentWidget()->window() == window) return true;
        }
        return false;
    }

    // Leaves a dialog open for a while (sometimes longer than the 10 s a
    // capture's message lives), then answers it.
    bool waited(QObject* object)
    {
        const long long now = nowMs();
        auto [it, fresh] = dwell_.try_emplace(object, now, 0);
        if (fresh) {
            it->second.second = chance(0.25) ? between(10500, 16000) : between(300, 4000);
            QObject::connect(object, &QObject::destroyed, this, [this, object] { dwell_.erase(object); });
        }
        return now - it->second.first >= it->second.second;
    }

    void answerPopup(QWidget* popup)
    {
        if (!waited(popup)) return;
        auto* menu = qobject_cast<QMenu*>(popup);
        if (menu && chance(0.7)) {
            const int downs = between(1, 8);
            note(QStringLiteral("popup %1: down %2, return").arg(nameOf(popup)).arg(downs));
            for (int i = 0; i < downs; ++i) QTest::keyClick(popup, Qt::Key_Down);
            if (menu->activeAction() && (quits(menu->activeAction()) || tooMany(menu->activeAction()))) {
                QTest::keyClick(popup, Qt::Key_Escape);
                return;
            }
            QTest::keyClick(popup, chance(0.8) ? Qt::Key_Return : Qt::Key_Right);
            return;
        }
        note("popup " + nameOf(popup) + ": escape");
        QTest::keyClick(popup, Qt::Key_Escape);
    }

    // Types into a dialog now and then, and answers it once it has waited.
    bool answerDialog(QWidget* dialog)
    {
        if (!waited(dialog)) {
            if (chance(0.2)) touchControl(dialog);
            return true;
        }
        const double roll = uniform();
        if (roll < 0.4) {
            note("dialog " + nameOf(dialog) + ": escape");
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (roll < 0.55) {
            note("dialog " + nameOf(dialog) + ": return");
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Return);
        } else if (roll < 0.9) {
            clickSomeButton(dialog);
        } else {
            note("dialog " + nameOf(dialog) + ": closed");
            dialog->close();
        }
        return true;
    }

    // The settings, the manual, the About panel and other windows that are
    // not viewers close after a while, by key or by their close button.
    bool closeExtraWindow()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || qobject_cast<ViewerWindow*>(top) || qobject_cast<QMenu*>(top) || top->isModal())
                continue;
            if (!(top->windowFlags() & Qt::Window) || top->windowType() == Qt::ToolTip || top->windowType() == Qt::Popup)
                continue;
            if (!waited(top)) {
                if (chance(0.3)) {
                    touchControl(top);
                    return true;
                }
                continue;
            }
            const double roll = uniform();
            if (roll < 0.3) {
                note("window " + nameOf(top) + ": ctrl+w");
                QTest::keyClick(top, Qt::Key_W, Qt::ControlModifier);
            } else if (roll < 0.5) {
                note("window " + nameOf(top) + ": escape");
                QTest::keyClick(top, Qt::Key_Escape);
            }
            if (top->isVisible()) {
                note("window " + nameOf(top) + ": closed");
                top->close();
            }
            return true;
        }
        return false;
    }

    static bool quits(const QAction* action)
    {
        return action->shortcut() == QKeySequence(QKeySequence::Quit) || action->text().contains(QStringLiteral("Quit"));
    }

    // The run keeps to two viewer windows, whichever way a new one is asked
    // for (the menu item, its shortcut or the driver): each window holds a
    // study of its own, so more windows only measure more studies.
    static bool opensWindow(const QAction* action)
    {
        return action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_N) || action->text() == QStringLiteral("New Window");
    }
    bool tooMany(const QAction* action) const { return app_.windows().size() >= 2 && opensWindow(action); }

    // Every enabled item of the window's menus, each menu validated first
    // as it is when it opens.
    void collect(QMenu* menu, std::vector<QAction*>& into, int depth)
    {
        if (depth > 4) return;
        emit menu->aboutToShow();
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isEnabled() || !action->isVisible() || quits(action) || tooMany(action))
                continue;
            if (action->menu()) collect(action->menu(), into, depth + 1);
            else into.push_back(action);
        }
        emit menu->aboutToHide();
    }

    void triggerMenuItem(ViewerWindow* window)
    {
        std::vector<QAction*> items;
        for (QAction* top : window->menuBar()->actions())
            if (top->menu() && top->isVisible()) collect(top->menu(), items, 0);
        if (items.empty()) return;
        QPointer<QAction> action = items[pick(items.size())];
        note(QStringLiteral("menu item \"%1\"").arg(action->text()));
        action->trigger();
    }

    void openMenu(ViewerWindow* window)
    {
        QMenuBar* bar = window->menuBar();
        std::vector<QAction*> menus;
        for (QAction* top : bar->actions())
            if (top->menu() && top->isVisible() && top->isEnabled()) menus.push_back(top);
        if (menus.empty()) return;
        QAction* menu = menus[pick(menus.size())];
        note(QStringLiteral("opens menu \"%1\"").arg(menu->text()));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu).center());
    }

    void pressKey(ViewerWindow* window)
    {
        static const int keys[] = {Qt::Key_Escape, Qt::Key_Tab,    Qt::Key_Space,   Qt::Key_Return, Qt::Key_Delete,
                                   Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Right,  Qt::Key_Up,     Qt::Key_Down,
                                   Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home,  Qt::Key_End,    Qt::Key_Plus,
                                   Qt::Key_Minus,  Qt::Key_Comma,  Qt::Key_Period, Qt::Key_BracketLeft,
                                   Qt::Key_BracketRight, Qt::Key_F1, Qt::Key_Question};
        int key;
        if (chance(0.55)) key = Qt::Key_A + between(0, 25);
        else if (chance(0.3)) key = Qt::Key_0 + between(0, 9);
        else key = keys[pick(std::size(keys))];
        Qt::KeyboardModifiers modifiers;
        if (chance(0.3)) modifiers |= Qt::ControlModifier;
        if (chance(0.2)) modifiers |= Qt::ShiftModifier;
        if (chance(0.08)) modifiers |= Qt::AltModifier;
        if (key == Qt::Key_Q && (modifiers & Qt::ControlModifier)) return;
        if (key == Qt::Key_N && modifiers == Qt::ControlModifier && app_.windows().size() >= 2) return;
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != window) target = window;
        note(QStringLiteral("key %1 to %2").arg(QKeySequence(int(modifiers) | key).toString(), nameOf(target)));
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

    QPoint somewhere(QWidget* widget)
    {
        return {between(2, std::max(2, widget->width() - 3)), between(2, std::max(2, widget->height() - 3))};
    }

    void paneGesture(ViewerWindow* window)
    {
        std::vector<Viewport*> panes;
        for (Viewport* pane : window->findChildren<Viewport*>())
            if (pane->isVisible() && pane->width() > 20 && pane->height() > 20) panes.push_back(pane);
        if (panes.empty()) return touchControl(window);
        Viewport* pane = panes[pick(panes.size())];
        const QPoint start = somewhere(pane);
        QPointer<QWidget> target = pane->childAt(start) ? pane->childAt(start) : pane;
        const QPoint local = target->mapFrom(pane, start);
        Qt::KeyboardModifiers modifiers;
        if (chance(0.15)) modifiers |= Qt::ShiftModifier;
        if (chance(0.1)) modifiers |= Qt::ControlModifier;
        if (chance(0.08)) modifiers |= Qt::AltModifier;
        const double roll = uniform();
        if (roll < 0.3) {
            const int steps = between(-6, 6);
            note(QStringLiteral("wheel %1 in %2").arg(steps).arg(pane->title()));
            for (int i = 0; i < std::abs(steps) && target; ++i) {
                QWheelEvent wheel(local, target->mapToGlobal(local), {}, QPoint(0, steps > 0 ? 120 : -120), Qt::NoButton,
                                  modifiers, Qt::NoScrollPhase, false);
                QApplication::sendEvent(target, &wheel);
            }
        } else if (roll < 0.45) {
            note(QStringLiteral("%1click in %2").arg(roll < 0.38 ? "" : "double ", pane->title()));
            if (roll < 0.38) QTest::mouseClick(target, Qt::LeftButton, modifiers, local);
            else QTest::mouseDClick(target, Qt::LeftButton, modifiers, local);
        } else {
            const Qt::MouseButton button = chance(0.7) ? Qt::LeftButton : chance(0.6) ? Qt::RightButton : Qt::MiddleButton;
            const int moves = between(1, 12);
            QPoint at = local;
            note(QStringLiteral("drag with button %1, %2 moves in %3").arg(int(button)).arg(moves).arg(pane->title()));
            QTest::mousePress(target, button, modifiers, at);
            for (int i = 0; i < moves && target; ++i) {
                at += QPoint(between(-40, 40), between(-40, 40));
                QTest::mouseMove(target, at, 15);
            }
            if (target) QTest::mouseRelease(target, button, modifiers, at);
        }
    }

    void clickSomeButton(QWidget* within)
    {
        std::vector<QAbstractButton*> buttons;
        for (QAbstractButton* button : within->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->isEnabled() && !button->text().contains(QStringLiteral("Quit")))
                buttons.push_back(button);
        if (buttons.empty()) {
            note("escape in " + nameOf(within));
            QTest::keyClick(within, Qt::Key_Escape);
            return;
        }
        QAbstractButton* button = buttons[pick(buttons.size())];
        note("clicks " + nameOf(button) + " in " + nameOf(within));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // A button, tab, box, slider, field or list row of the window.
    void touchControl(QWidget* within)
    {
        std::vector<QWidget*> controls;
        for (QWidget* widget : within->findChildren<QWidget*>()) {
            if (!widget->isVisible() || !widget->isEnabled() || widget->width() < 3 || widget->height() < 3) continue;
            if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QTabBar*>(widget) ||
                qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSlider*>(widget) ||
                qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
                widget->metaObject()->indexOfSignal("clicked()") >= 0)
                controls.push_back(widget);
        }
        if (controls.empty()) return;
        QWidget* control = controls[pick(controls.size())];
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            if (button->text().contains(QStringLiteral("Quit"))) return;
            note("clicks " + nameOf(control));
            QTest::mouseClick(control, chance(0.9) ? Qt::LeftButton : Qt::RightButton, {}, control->rect().center());
        } else if (auto* tabs = qobject_cast<QTabBar*>(control); tabs && tabs->count() > 0) {
            const int index = between(0, tabs->count() - 1);
            note(QStringLiteral("tab %1 \"%2\"").arg(index).arg(tabs->tabText(index)));
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        } else if (auto* box = qobject_cast<QComboBox*>(control); box && box->count() > 0) {
            const int index = between(0, box->count() - 1);
            note(QStringLiteral("box %1 item %2 \"%3\"").arg(nameOf(box)).arg(index).arg(box->itemText(index)));
            box->setCurrentIndex(index);
            emit box->activated(index);
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
            note("slides " + nameOf(slider));
            QTest::mousePress(slider, Qt::LeftButton, {}, somewhere(slider));
            QTest::mouseMove(slider, somewhere(slider), 15);
            QTest::mouseRelease(slider, Qt::LeftButton, {}, somewhere(slider));
        } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
            static const char* texts[] = {"1", "-3.5", "abc", "9999999", "", "0", "2.5"};
            const char* text = texts[pick(std::size(texts))];
            note(QStringLiteral("types \"%1\" into %2").arg(QString::fromLatin1(text), nameOf(field)));
            field->selectAll();
            QTest::keyClicks(field, QString::fromLatin1(text));
            QTest::keyClick(field, chance(0.7) ? Qt::Key_Return : Qt::Key_Tab);
        } else {
            const QPoint at = somewhere(control);
            const bool twice = chance(0.25);
            note(QStringLiteral("%1clicks in %2").arg(twice ? "double " : "", nameOf(control)));
            QPointer<QWidget> target = control->childAt(at) ? control->childAt(at) : control;
            const QPoint local = target->mapFrom(control, at);
            if (twice) QTest::mouseDClick(target, Qt::LeftButton, {}, local);
            else QTest::mouseClick(target, chance(0.85) ? Qt::LeftButton : Qt::RightButton, {}, local);
        }
    }

    // An empty study list: a reader clears the search text, the filters and
    // the album that hide the study's row, and imports the study only when
    // nothing hides it.
    void showAllStudies(StudyDatabaseLauncher& launcher)
    {
        LauncherState& state = launcher.state();
        if (!state.query().isEmpty()) {
            note("launcher is empty: clears the search text");
            launcher.searchField()->clear();
            if (!state.query().isEmpty()) state.setQuery(QString());
        } else if (!(state.filters() == StudyFilters{})) {
            note("launcher is empty: clears the filters");
            state.setFilters(StudyFilters{});
        } else if (state.activeAlbum()) {
            note("launcher is empty: shows all studies");
            state.setAlbumKey(QString());
        } else {
            note("launcher is empty: imports the study");
            launcher.importButton()->click();
        }
    }

    void openOrCloseStudy(ViewerWindow* window, Workstation& station)
    {
        if (StudyDatabaseLauncher* launcher = station.launcher()) {
            const auto rows = launcher->state().visibleRows();
            if (launcher->state().busy || rows.empty()) return;
            const QString id = rows[pick(rows.size())].id();
            note("opens a study from the launcher");
            launcher->tableArea()->performPrimaryAction({id});
        } else {
            note("ctrl+w in the viewer");
            QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        }
    }

    void newWindow()
    {
        if (app_.windows().size() >= 2) return;
        note("new window");
        ViewerWindow* window = app_.openWindow();
        window->resize(1500, 950);
        window->show();
    }

    void closeWindow(ViewerWindow* window)
    {
        if (app_.windows().size() < 2) return;
        note("closes a window");
        window->close();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // As the workstation's own main() starts.
    keepLargeBlocksMapped();
    if (argc < 2) {
        std::fprintf(stderr, "usage: random_use FOLDER [--minutes M] [--seed S] [--log FILE]\n");
        return 2;
    }
    double minutes = 20;
    unsigned seed = unsigned(std::random_device{}());
    QString logPath;
    for (int i = 2; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--minutes") minutes = std::atof(argv[++i]);
        else if (option == "--seed") seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (option == "--log") logPath = QString::fromLocal8Bit(argv[++i]);
    }
    std::unique_ptr<QTemporaryDir> home = bench::prepareWindowProcess("random-use", 0);
    if (!home) return 1;
    // Files that dialogs save land in the private folder.
    qputenv("HOME", home->path().toLocal8Bit());
    QDir::setCurrent(home->path());
    if (logPath.isEmpty()) logPath = home->path() + QStringLiteral("/random_use.log");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cardenor"));
    QApplication::setOrganizationName(QStringLiteral("Cardenor"));
    // Windows close at random; the run decides when it ends.
    QApplication::setQuitOnLastWindowClosed(false);
    previousHandler = qInstallMessageHandler(countWarnings);

    const QString folder = QString::fromLocal8Bit(argv[1]);
    ShellServices services;
    services.folderPanel = [folder](QWidget*) {
        return [folder](const WorkspaceStudy::FolderRequest&) -> std::optional<QString> { return folder; };
    };
    services.importPanel = [folder](QWidget*) { return std::optional(std::vector<QUrl>{QUrl::fromLocalFile(folder)}); };
    CardenorApp app(services);
    ViewerWindow* first = app.openWindow();
    first->resize(1600, 1000);
    first->show();

    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(logPath));
        return 1;
    }
    std::printf("seed %u, actions in %s\n", seed, qPrintable(logPath));
    std::fflush(stdout);

    // The study, imported as a reader does.
    bench::runUntil([] { return false; }, 0.5);
    if (StudyDatabaseLauncher* launcher = first->session()->workstation()->launcher()) launcher->importButton()->click();
    bench::runUntil(
        [&] {
            StudyDatabaseLauncher* launcher = first->session()->workstation()->launcher();
            if (!launcher) return true;
            if (QMessageBox* alert = launcher->alert()) alert->accept();
            return !launcher->state().busy && !launcher->state().visibleRows().empty();
        },
        600);

    // The watchdog: a main thread that handles no timer for 30 s hangs.
    lastBeat = nowMs();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [] { lastBeat = nowMs(); });
    beat.start(100);
    int hangs = 0;
    std::atomic<bool> running{true};
    std::atomic<int> actionsSoFar{0}, windowsOpen{0}, studiesOpen{0};
    const auto started = Steady::now();
    std::thread watchdog([&] {
        int minute = 0;
        double low = 1e300, high = 0;
        while (running) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double rss = statusMB("VmRSS");
            low = std::min(low, rss);
            high = std::max(high, rss);
            if (Steady::now() - started >= std::chrono::minutes(minute + 1)) {
                ++minute;
                std::printf("minute %d: resident %.0f MB lowest, %.0f MB highest, heap in use %.0f MB, %d actions, %d windows, "
                            "%d holding a study\n",
                            minute, low, high, heapInUseMB(), actionsSoFar.load(),
                            windowsOpen.load(), studiesOpen.load());
                std::fflush(stdout);
                low = 1e300;
                high = 0;
            }
            if (nowMs() - lastBeat > 30000) {
                ++hangs;
                std::fprintf(stderr, "HANG: the main thread has handled no timer for 30 s\n");
                std::fflush(stderr);
                std::abort();
            }
        }
    });

    std::mt19937 random(seed);
    Driver driver(app, random, log);
    // A timer is not fired again while its handler runs, so each step
    // arms the next one before it acts: the driver goes on inside the
    // event loops of the dialogs and menus that its actions open.
    bool driving = true;
    std::function<void()> next = [&] {
        QTimer::singleShot(120, &driver, [&] {
            if (!driving) return;
            next();
            driver.step();
            actionsSoFar = driver.actions;
            const std::vector<ViewerWindow*> windows = app.windows();
            windowsOpen = int(windows.size());
            studiesOpen = int(std::count_if(windows.begin(), windows.end(), holdsAStudy));
        });
    };
    next();
    const auto start = Steady::now();
    QTimer::singleShot(int(minutes * 60000), &application, [&] {
        driving = false;
        std::printf("ran %.1f minutes: %d actions, 0 crashes, %d hangs, %d warnings (%zu kinds), peak resident %.0f MB\n",
                    std::chrono::duration<double>(Steady::now() - start).count() / 60, driver.actions, hangs,
                    warningCount, warnings.size(), statusMB("VmHWM"));
        for (const auto& [text, count] : warnings) std::printf("  %5d x %s\n", count, qPrintable(text));
        std::fflush(stdout);
        app.quit();
        QTimer::singleShot(20000, &application, [] { QApplication::exit(0); });
    });
    QObject::connect(&application, &QApplication::lastWindowClosed, &application, [&] {
        if (!driving) QApplication::exit(0);
    });
    const int status = application.exec();
    running = false;
    watchdog.join();
    return status;
}
