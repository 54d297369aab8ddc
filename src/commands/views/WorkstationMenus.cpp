/*
 * Gives a window that shows an open study its menus and keeps them in step with its workspace,
 * settings and saved CT windows. Hosts register here; a queued rebuild removes the menu sets of
 * windows whose host has gone, builds sets for new ones and places them in the bar before the
 * Window menu. Each study entry carries a choice: validation turns it into an enabled and checked
 * state as its menu opens, and triggering it validates again before the choice is carried out on
 * the host's workspaces. Shortcuts come from the host's station settings. The same object gives
 * icons to the standard menu items that have none, through one icon cache.
 */
#include "commands/views/WorkstationMenus.h"

#include <QAbstractSpinBox>
#include <QActionEvent>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <functional>

#include "commands/WorkCommand.h"
#include "commands/WorkstationActions.h"
#include "commands/views/WorkstationMenuHost.h"
#include "platform/views/CommandIcon.h"
#include "platform/CommandPictures.h"
#include "commands/MenuGlyphs.h"
#include "commands/views/ShapeToolIcon.h"
#include "commands/views/StudyFileCommands.h"
#include "display/CTWindowLibrary.h"
#include "display/views/CustomWindowEditor.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/views/Glyphs.h"
#include "platform/views/Sheets.h"
#include "preferences/StationPreferences.h"
#include "segmentation/SegmentationMode.h"
#include "vrt/VRTCategory.h"
#include "volume/DICOMCornerText.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

// Read by symbol() when an icon is first made. Icons already in the cache stay as they are when
// setThemeIconsEnabled changes this.
bool themeIcons = true;

// Dynamic property that watch() sets on a menu, so that a menu reached by several paths gets its
// event filter and connections once.
const char* const watchedProperty = "cardenor.menus.watched";

// Qt reads a single "&" in an action's text as a mnemonic marker, so a literal one must be
// doubled: "A & B" becomes "A && B". plainTitle undoes this.
QString escaped(QString title) { return title.replace(u'&', QStringLiteral("&&")); }

// A menu text without its mnemonic markers: "&&" is a literal "&".
QString plainTitle(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    // "&Window" gives "Window" and "Move && Resize" gives "Move & Resize". A lone "&" is dropped,
    // also at the end of the text, where there is no next character to look at.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                plain += u'&';
                ++i;
            }
            continue;
        }
        plain += text[i];
    }
    return plain;
}

// The freedesktop names of the standard items' symbols we do not draw.
QString themeName(const QString& symbol)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("scissors"), QStringLiteral("edit-cut")},
        {QStringLiteral("power"), QStringLiteral("application-exit")},
        {QStringLiteral("document.on.document"), QStringLiteral("edit-copy")},
        {QStringLiteral("document.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("selection.pin.in.out"), QStringLiteral("edit-select-all")},
        {QStringLiteral("info.circle"), QStringLiteral("help-about")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-contents")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
        {QStringLiteral("arrow.uturn.forward"), QStringLiteral("edit-redo")},
        {QStringLiteral("xmark.rectangle"), QStringLiteral("window-close")},
        {QStringLiteral("macwindow.badge.plus"), QStringLiteral("window-new")},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("view-fullscreen")},
        {QStringLiteral("arrow.down.right.and.arrow.up.left"), QStringLiteral("view-restore")},
        {QStringLiteral("plus.magnifyingglass"), QStringLiteral("zoom-in")},
    };
    // A symbol without an entry gives an empty string, which symbol() takes as "no theme icon"
    // before it goes on to its last fallback.
    return names.value(symbol);
}

// The glyph's name is captured by value, because the drawing function may run after this call has
// returned, once for each colour or state needed.
QIcon symbolIcon(const QString& glyph)
{
    return MenuGlyphs::drawnIcon(
        [glyph](QPainter& painter, const QColor& colour) { drawGlyph(painter, QRectF(1, 1, 12, 12), glyph, colour); });
}

// The tool's outline, rendered at three pixels a point, as a template.
QIcon pointerToolIcon(DrawTool tool)
{
    // The widget is never shown; it exists to lay itself out and paint into the image. Setting the
    // device pixel ratio before render makes the painter scale by itself, so a 20 by 20 point view
    // fills a 60 by 60 pixel image. An empty size hint gives a null image, and the caller then
    // keeps the entry's earlier icon.
    ShapeToolIcon view(tool);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(view.sizeHint());
    QImage image(view.size() * 3, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(3);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return MenuGlyphs::templateIcon(image);
}

// Finds the menu by its English title with the mnemonic markers taken out, so "&Window" and
// "Window" both match. Returns null when the bar has no such menu.
QMenu* windowMenuOf(const QMenuBar& bar)
{
    for (QAction* action : bar.actions())
        if (action->menu() && plainTitle(action->text()) == u"Window") return action->menu();
    return nullptr;
}

// The standard Window menu of a bar that has none, before Help.
QMenu* addWindowMenu(QMenuBar& bar)
{
    QWidget* window = bar.window();
    auto* menu = new QMenu(QStringLiteral("&Window"), &bar);
    QAction* minimize = menu->addAction(QStringLiteral("Minimize"), window, &QWidget::showMinimized);
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    menu->addAction(QStringLiteral("Zoom"), window, [window] {
        window->isMaximized() ? window->showNormal() : window->showMaximized();
    });
    QAction* fullScreen = menu->addAction(QStringLiteral("Enter Full Screen"), window, [window] {
        window->isFullScreen() ? window->showNormal() : window->showFullScreen();
    });
    fullScreen->setShortcut(QKeySequence(Qt::Key_F11));
    // The window can enter or leave full screen by other means than this item, so its text is set
    // afresh from the window's state at each opening.
    QObject::connect(menu, &QMenu::aboutToShow, fullScreen, [fullScreen, window] {
        fullScreen->setText(window->isFullScreen() ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen"));
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Bring All to Front"), &bar, [] {
        for (QWidget* each : QApplication::topLevelWidgets())
            if (each->isVisible() && qobject_cast<QMainWindow*>(each)) each->raise();
    });
    // Stays null when the bar has no Help menu, and insertMenu then appends the new menu at the
    // end.
    QAction* before = nullptr;
    for (QAction* action : bar.actions())
        if (action->menu() && plainTitle(action->text()) == u"Help") before = action;
    bar.insertMenu(before, menu);
    return menu;
}

// Looks for an existing bar among the direct children, since QMainWindow::menuBar() would create
// one in a window that has none. Returns null for other kinds of window.
QMenuBar* menuBarOf(QWidget* window)
{
    auto* main = qobject_cast<QMainWindow*>(window);
    return main ? main->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Visits the study entries of a menu and its submenus in depth-first order; standard actions and
// separators fail the cast and are passed over. The visitor must not add or remove actions, as the
// walk goes on to the submenu of the action just visited.
void forEachEntry(QMenu& menu, const std::function<void(WorkstationMenus::Entry&)>& visit)
{
    for (QAction* action : menu.actions()) {
        if (auto* entry = dynamic_cast<WorkstationMenus::Entry*>(action)) visit(*entry);
        if (QMenu* sub = action->menu()) forEachEntry(*sub, visit);
    }
}

}  // namespace

// ---- Entries ----------------------------------------------------------------

WorkstationMenus::Entry::Entry(const QString& title, Choice choice, std::optional<QString> shortcutAction,
                               WorkstationMenuHost* host, QObject* parent)
    : QAction(escaped(title), parent), choice(std::move(choice)), shortcutAction(std::move(shortcutAction)), host(host)
{
    // The data keeps the title as given, while the action's text has its "&" doubled.
    setData(title);
    setCheckable(true);
    // Several study windows can hold entries with the same key. The window context makes a key act
    // in the window that owns the menu, where an application-wide one would be ambiguous between
    // them.
    setShortcutContext(Qt::WindowShortcut);
    // Whatever picture it is given, a checked entry shows a check mark.
    connect(this, &QAction::changed, this, [this] {
        // setIcon emits changed again and so comes back here; the isCheckable test ends that loop
        // once the icon has its checked form.
        if (const QIcon shown = icon(); !shown.isNull() && !MenuGlyphs::isCheckable(shown))
            setIcon(MenuGlyphs::checkable(shown));
    });
    // Clicks and shortcuts both arrive here, so perform() validates for either, even when the menu
    // was not opened first.
    connect(this, &QAction::triggered, this, [this] { WorkstationMenus::shared().perform(*this); });
}

// ---- Hosts ------------------------------------------------------------------

namespace {

// The settings of a host's window: those its workspace was handed; the
// default record before it has one.
std::shared_ptr<const StationConfiguration> settingsOf(const WorkstationMenuHost* host)
{
    // The record comes back as a shared pointer, so a caller that holds it can go on reading it
    // while the settings are replaced by a new record.
    if (host && host->library) return host->library->settings.current();
    static const auto standard = std::make_shared<const StationConfiguration>();
    return standard;
}

}  // namespace

WorkstationMenus::WorkstationMenus() = default;

// The instance is made on first use and is not deleted, so no destructor of it runs during static
// destruction, after the application object has gone.
WorkstationMenus& WorkstationMenus::shared()
{
    static WorkstationMenus* instance = new WorkstationMenus;
    return *instance;
}

void WorkstationMenus::registerHost(WorkstationMenuHost* host)
{
    // A destroyed host leaves a null QPointer behind, and these are swept out here. Registering a
    // host twice keeps one entry but still asks for a rebuild, which is how a host that has just
    // become visible can get its menus.
    hosts_.erase(std::remove(hosts_.begin(), hosts_.end(), nullptr), hosts_.end());
    if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) hosts_.emplace_back(host);
    schedule();
}

// The host's menus stay until the queued rebuild. That matters when the call comes from one of the
// host's own entries, such as closing the study, which is still running at that moment.
void WorkstationMenus::unregisterHost(WorkstationMenuHost* host)
{
    hosts_.erase(std::remove_if(hosts_.begin(), hosts_.end(),
                                [&](const QPointer<WorkstationMenuHost>& each) { return !each || each == host; }),
                 hosts_.end());
    schedule();
}

// Returns the first registered host in the widget's window that is not hidden inside it.
// isVisibleTo asks whether the host would show if its window did, so a minimized window keeps its
// menus, while a host hidden behind another page of the window does not count.
WorkstationMenuHost* WorkstationMenus::hostOf(const QWidget* widget) const
{
    if (!widget) return nullptr;
    const QWidget* window = widget->window();
    for (const QPointer<WorkstationMenuHost>& host : hosts_)
        if (host && host->window() == window && host->isVisibleTo(host->window())) return host;
    return nullptr;
}

// Null when no window of the application is active, since activeWindow() is then null and hostOf
// accepts that.
WorkstationMenuHost* WorkstationMenus::current() const { return hostOf(QApplication::activeWindow()); }

void WorkstationMenus::closeStudy(WorkstationMenuHost* host)
{
    if (host && host->closeStudy) host->closeStudy();
}

// ---- Building and placing -----------------------------------------------------

void WorkstationMenus::install()
{
    // Covers the windows that exist at this call, with or without a study. Bars of windows made
    // later are reached by rebuild() once a host in them is registered.
    for (QWidget* each : QApplication::topLevelWidgets())
        if (QMenuBar* bar = menuBarOf(each)) decorateStandardItems(*bar);
    schedule();
}

void WorkstationMenus::schedule()
{
    // Requests made before the queued call runs fold into one rebuild. The flag is cleared before
    // rebuild() starts, so a request made during the rebuild queues another one and is not lost.
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshPending_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

// The pointer holds until sets_ next changes, because rebuild() adds and erases sets. Code that
// runs later must look the set up again by its window, as the queued handlers below do.
WorkstationMenus::WindowMenus* WorkstationMenus::setOf(const QWidget* window)
{
    for (WindowMenus& set : sets_)
        if (set.bar && set.bar->window() == window) return &set;
    return nullptr;
}

const WorkstationMenus::WindowMenus* WorkstationMenus::setOf(const QWidget* window) const
{
    return const_cast<WorkstationMenus*>(this)->setOf(window);
}

void WorkstationMenus::rebuild()
{
    // Windows that no longer show a study lose their menus.
    for (WindowMenus& set : sets_)
        if (!set.bar || !set.host || hostOf(set.bar->window()) != set.host) remove(set);
    // remove() sets the host to null, which marks the set for erasure here. Erasing inside the
    // loop above would disturb its iteration.
    sets_.erase(std::remove_if(sets_.begin(), sets_.end(), [](const WindowMenus& set) { return !set.host; }),
                sets_.end());

    // A host that is registered but is not the one its window shows now is passed over. This is
    // the counterpart of the removal test above, so a set is not built in one pass and removed in
    // the next while nothing changes.
    for (const QPointer<WorkstationMenuHost>& host : hosts_) {
        if (!host || hostOf(host->window()) != host) continue;
        QMenuBar* bar = menuBarOf(host->window());
        if (!bar) continue;
        decorateStandardItems(*bar);
        // One set per window: a set that survived the removal pass is kept with its entries and
        // goes on to be placed again.
        WindowMenus* set = setOf(bar->window());
        if (!set) {
            sets_.push_back(WindowMenus{});
            // Taken after push_back, which may move the elements. The host and bar must be set
            // before build(), because the menus are made as children of the bar and the entries
            // take their host from the set.
            set = &sets_.back();
            set->host = host;
            set->bar = bar;
            build(*set);
        }
        // Runs for kept sets too, so menus that were displaced by later insertions into the bar
        // return to their order.
        place(*set);
    }
}

void WorkstationMenus::build(WindowMenus& set)
{
    // The order of the titles is the order of the menus in the bar; place() relies on it.
    std::vector<QString> titles;
    for (const ToolSection section :
         {ToolSection::view, ToolSection::navigation, ToolSection::analysis, ToolSection::reconstruction})
        titles.push_back(rawValue(section));
    titles.push_back(QStringLiteral("Image Display"));
    for (const QString& title : titles) {
        auto* menu = new QMenu(studyMenuBarText(title), set.bar);
        // populate() reads this raw title to choose what to fill in, so it must be set first. The
        // visible text comes from studyMenuBarText and need not equal it.
        menu->menuAction()->setData(title);
        populate(*menu, set);
        set.menus.emplace_back(menu);
    }
    // The connection is kept in the set so that remove() can cut it; the library may outlive the
    // menus. The handler captures the host and finds the set anew, as the set may have moved or
    // gone by the time the queued call arrives.
    if (CTWindowLibrary* windows = set.host->windows) {
        const QPointer<WorkstationMenuHost> host = set.host;
        set.windowsConnection = connect(
            windows, &CTWindowLibrary::changed, this,
            [this, host] {
                if (WindowMenus* current = host ? setOf(host->window()) : nullptr) rebuildPresetMenu(*current);
            },
            Qt::QueuedConnection);
    }
    // The window's settings store tells of changed key bindings and presets.
    if (set.host->library)
        if (const StationPreferences* store = set.host->library->settings.store())
            connect(store, &StationPreferences::changed, this, &WorkstationMenus::refreshFromPreferences,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // Fills the custom preset submenu, which populate() leaves empty, and hides it if the settings
    // hold no presets. The store's connection above is unique, so windows that share a store
    // refresh once per change; one call serves the sets of all windows.
    refreshCustomVRT(set);
    // addEntry() does not assign keys. They are set here in one pass, after the submenus have been
    // filled.
    for (QMenu* menu : set.menus) forEachEntry(*menu, [](Entry& entry) { applyShortcut(entry); });
}

void WorkstationMenus::place(WindowMenus& set)
{
    QMenuBar& bar = *set.bar;
    QMenu* window = windowMenuOf(bar);
    if (!window) {
        // A menu added here has its items before watch() installs the event filter, so their
        // additions went unseen and they are decorated directly.
        window = addWindowMenu(bar);
        for (QAction* item : window->actions()) decorate(item, window);
    }
    watch(*window);
    // Works backwards from the Window menu: the last study menu must stand directly before it, the
    // one before that directly before the last, and so on.
    QAction* before = window->menuAction();
    for (auto menu = set.menus.rbegin(); menu != set.menus.rend(); ++menu) {
        if (!*menu) continue;
        QAction* action = (*menu)->menuAction();
        // Read again on each pass, since an insertion shifts the positions. insertAction moves an
        // action that is already in the bar, and the test leaves the bar untouched when the menu
        // is in place: with actions A, B, Window, neither A nor B is inserted again.
        const QList<QAction*> actions = bar.actions();
        const qsizetype at = actions.indexOf(action);
        if (at < 0 || at + 1 >= actions.size() || actions[at + 1] != before) bar.insertAction(before, action);
        before = action;
    }
}

void WorkstationMenus::remove(WindowMenus& set)
{
    // Deleting a menu takes its entries and submenus with it and removes its action from the bar.
    // The null host at the end is the mark by which rebuild() erases the set, so a caller must not
    // use the set as a live one afterwards.
    disconnect(set.windowsConnection);
    for (const QPointer<QMenu>& menu : set.menus) delete menu.data();
    set.menus.clear();
    set.host = nullptr;
}

// Gives the top-level study menus in bar order, without any that were destroyed elsewhere; empty
// for a window that has no set.
std::vector<QMenu*> WorkstationMenus::menus(const QWidget* window) const
{
    std::vector<QMenu*> all;
    if (const WindowMenus* set = setOf(window))
        for (const QPointer<QMenu>& menu : set->menus)
            if (menu) all.push_back(menu);
    return all;
}

QMenu* WorkstationMenus::presetMenu(const QWidget* window) const
{
    const WindowMenus* set = setOf(window);
    return set ? set->presetMenu.data() : nullptr;
}

QMenu* WorkstationMenus::customVRTMenu(const QWidget* window) const
{
    const WindowMenus* set = setOf(window);
    return set ? set->customVRTMenu.data() : nullptr;
}

// Must be called for a menu before its later contents can get icons and validation. Calling it
// again on the same menu does nothing.
void WorkstationMenus::watch(QMenu& menu)
{
    if (menu.property(watchedProperty).toBool()) return;
    menu.setProperty(watchedProperty, true);
    menu.installEventFilter(this);
    // Validation waits for the opening, so the entries show the state of that moment and changes
    // of the workspace need not be followed while the menu is closed.
    connect(&menu, &QMenu::aboutToShow, this, [this, m = &menu] {
        for (QAction* action : m->actions()) decorate(action, m);
        validateMenu(*m);
    });
    // A disabled action's shortcut never fires: validation at trigger time decides.
    connect(&menu, &QMenu::aboutToHide, this, [m = &menu] {
        for (QAction* action : m->actions())
            if (dynamic_cast<Entry*>(action)) action->setEnabled(true);
    });
}

// The menu is the entry's parent, so clearing or deleting the menu deletes the entry. A nullopt
// shortcutAction means the entry has no named key binding; CT window entries get theirs by the
// window's name instead.
WorkstationMenus::Entry* WorkstationMenus::addEntry(QMenu& menu, const QString& title, Choice choice,
                                                     const QString& imageKey, std::optional<QString> shortcutAction,
                                                     WindowMenus& set)
{
    auto* entry = new Entry(title, std::move(choice), std::move(shortcutAction), set.host, &menu);
    entry->setIcon(image(imageKey));
    menu.addAction(entry);
    return entry;
}

// The submenu is watched while still empty, so actions added to it afterwards pass through the
// event filter.
QMenu* WorkstationMenus::addSubmenu(QMenu& parent, const QString& title, const QString& imageKey)
{
    auto* menu = new QMenu(escaped(title), &parent);
    menu->menuAction()->setData(title);
    menu->menuAction()->setIcon(image(imageKey));
    parent.addMenu(menu);
    watch(*menu);
    return menu;
}

WorkstationMenus::Entry* WorkstationMenus::addCommand(QMenu& menu, WorkCommand command, WindowMenus& set)
{
    // The command's raw title names both the choice and the key binding. For save just the visible
    // text differs, so a binding stored under the raw title still finds the entry.
    const QString title = rawValue(command);
    return addEntry(menu, command == WorkCommand::save ? QStringLiteral("Save as PNG…") : title,
                    choice::command{title}, iconName(command), title, set);
}

void WorkstationMenus::populate(QMenu& menu, WindowMenus& set)
{
    watch(menu);
    // The raw title from the menu's data selects the branch, so a changed menu bar text has no
    // influence on the contents.
    const QString title = menu.menuAction()->data().toString();
    const auto command = [](const QString& name) { return Choice(choice::command{name}); };

    if (title == rawValue(ToolSection::view)) {
        QMenu* layout = addSubmenu(menu, QStringLiteral("Layout"), QStringLiteral("tool-layout"));
        // Each preset gets a drawn picture of its own grid in place of the shared layout icon it
        // was added with.
        for (const PaneGridPreset& preset : PaneGridPreset::presets())
            addEntry(*layout, preset.title(), choice::grid{preset}, QStringLiteral("tool-layout"), std::nullopt, set)
                ->setIcon(MenuGlyphs::grid(preset));
        layout->addSeparator();
        for (const GridLayout arrangement : allCases<GridLayout>())
            addEntry(*layout, rawValue(arrangement), choice::arrangement{arrangement},
                     arrangement == GridLayout::clinical ? QStringLiteral("tool-fusion") : QStringLiteral("tool-orthogonal"),
                     std::nullopt, set);
        QMenu* comparative = addSubmenu(*layout, QStringLiteral("Comparative (Prior / Current)"), QStringLiteral("tool-prior"));
        // The pairs are rows, then columns: {2, 4} is a grid of two rows by four columns.
        for (const auto& [rows, columns] : std::initializer_list<std::pair<int, int>>{{2, 4}, {2, 3}, {3, 2}, {4, 2}}) {
            const PaneGridPreset preset{rows, columns, false};
            addEntry(*comparative, preset.title(), choice::comparison{preset}, QStringLiteral("tool-prior"), std::nullopt, set)
                ->setIcon(MenuGlyphs::grid(preset));
        }
        addEntry(*comparative, QStringLiteral("Custom…"), command(QStringLiteral("Comparative Options")),
                 QStringLiteral("menu-gridPlus"), std::nullopt, set);
        addEntry(*layout, QStringLiteral("Custom Layout…"), command(QStringLiteral("Custom Grid")),
                 QStringLiteral("menu-gridPlus"), std::nullopt, set);
        // The options entry carries the "Layout" key binding; the presets and arrangements above
        // have none.
        addEntry(*layout, QStringLiteral("Layout Options…"), command(QStringLiteral("Layout")),
                 QStringLiteral("tool-layout"), QStringLiteral("Layout"), set);
        addCommand(menu, WorkCommand::fit, set);
        addCommand(menu, WorkCommand::sync, set);
        QMenu* sync = addSubmenu(menu, QStringLiteral("Sync"), QStringLiteral("tool-link"));
        addEntry(*sync, QStringLiteral("Sync Windows"), choice::link{}, QStringLiteral("tool-link"), std::nullopt, set);
        addEntry(*sync, QStringLiteral("Unlink Windows"), choice::unlink{}, QStringLiteral("tool-link"), std::nullopt, set);
        addEntry(*sync, QStringLiteral("Sync Current & Prior Scans"), choice::compareLink{}, QStringLiteral("tool-prior"),
                 std::nullopt, set);
        addEntry(*sync, QStringLiteral("Link at Selected Landmarks"), choice::landmark{},
                 QStringLiteral("tool-crosshair"), std::nullopt, set);
        sync->addSeparator();
        addEntry(*sync, QStringLiteral("Sync Options…"), command(QStringLiteral("Sync")), QStringLiteral("tool-link"),
                 QStringLiteral("Sync"), set);
        addCommand(menu, WorkCommand::lines, set);
    } else if (title == rawValue(ToolSection::navigation)) {
        for (const WorkCommand each : commands(ToolSection::navigation)) addCommand(menu, each, set);
    } else if (title == rawValue(ToolSection::analysis)) {
        for (const WorkCommand each : commands(ToolSection::analysis)) {
            // Measurement, region and segmentation commands become submenus with their tools or
            // modes. The other analysis commands stay single entries.
            if (each != WorkCommand::measure && each != WorkCommand::roi && each != WorkCommand::segmentation) {
                addCommand(menu, each, set);
                continue;
            }
            QMenu* sub = addSubmenu(menu, rawValue(each), iconName(each));
            std::vector<QString> names;
            if (each == WorkCommand::measure)
                for (const DrawTool tool : measureTools()) names.push_back(rawValue(tool));
            else if (each == WorkCommand::roi)
                for (const DrawTool tool : roiTools()) names.push_back(rawValue(tool));
            else
                for (const SegmentationMode mode : allCases<SegmentationMode>()) names.push_back(rawValue(mode));
            for (const QString& name : names) {
                // A name is tried both as a segmentation mode and as a drawing tool. A mode brings
                // its own symbol; a name that is no mode starts with the icon of its parent
                // command.
                const auto mode = fromRawValue<SegmentationMode>(name);
                const auto tool = fromRawValue<DrawTool>(name);
                // The plain measure tool answers to the key bound to "Measure", the other tools
                // and modes to the key bound to their own name.
                Entry* entry = addEntry(*sub, name, command(name), mode ? symbolName(*mode) : iconName(each),
                                        tool == DrawTool::measure ? QStringLiteral("Measure") : name, set);
                // The test for the segmentation submenu keeps a mode's symbol even if its name is
                // also that of a drawing tool.
                if (each != WorkCommand::segmentation && tool)
                    if (const QIcon icon = pointerToolIcon(*tool); !icon.isNull()) entry->setIcon(icon);
            }
            // The measure submenu goes without an "Activate" entry; in the other two, this entry
            // carries the key of the parent command.
            if (each != WorkCommand::measure) {
                sub->addSeparator();
                addEntry(*sub, QStringLiteral("Activate ") + rawValue(each), command(rawValue(each)), iconName(each),
                         rawValue(each), set);
            }
        }
        addEntry(menu, QStringLiteral("Deauville"), command(QStringLiteral("Deauville")), QStringLiteral("tool-deauville"),
                 QStringLiteral("Deauville"), set);
        addEntry(menu, QStringLiteral("Clear All"), command(QStringLiteral("Clear All")), QStringLiteral("tool-reset"),
                 QStringLiteral("Clear All"), set);
    } else if (title == rawValue(ToolSection::reconstruction)) {
        // The slab command is left out of the loop because it gets a submenu, whose last entry
        // carries the "Slab Thickness" key.
        for (const WorkCommand each : commands(ToolSection::reconstruction))
            if (each != WorkCommand::slab) addCommand(menu, each, set);
        QMenu* slab = addSubmenu(menu, QStringLiteral("Slab Thickness"), QStringLiteral("tool-slab"));
        addEntry(*slab, QStringLiteral("Single Plane"), choice::singleSlice{}, QStringLiteral("square"), std::nullopt, set);
        // The number serves as the label, the choice and the picture: 5 gives "5 mm",
        // choice::thickness{5} and the glyph for 5.
        for (const int mm : {1, 3, 5, 10, 20})
            addEntry(*slab, QString::number(mm) + QStringLiteral(" mm"), choice::thickness{mm}, QStringLiteral("tool-slab"),
                     std::nullopt, set)
                ->setIcon(MenuGlyphs::slab(mm));
        slab->addSeparator();
        for (const SlabMode mode : allCases<SlabMode>()) {
            const QString key = mode == SlabMode::maximum   ? QStringLiteral("arrow.up.to.line")
                                : mode == SlabMode::minimum ? QStringLiteral("arrow.down.to.line")
                                                            : QStringLiteral("equal");
            addEntry(*slab, rawValue(mode), choice::slab{mode}, key, std::nullopt, set);
        }
        addEntry(*slab, QStringLiteral("Custom Thickness…"), command(QStringLiteral("Slab Thickness")),
                 QStringLiteral("menu-custom"), QStringLiteral("Slab Thickness"), set);
    } else {
        // Reached by whatever title matches no section, which in build() is "Image Display".
        for (const auto& [name, key] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"Window / Level", "tool-window"},
                                         {"Hide Viewport Overlays", "tool-hideText"}}) {
            const QString action = QString::fromUtf8(name);
            addEntry(menu, action, command(action), QString::fromLatin1(key), action, set);
        }
        addEntry(menu, QStringLiteral("Hide Patient Data"), command(QStringLiteral("Hide Patient Data")),
                 privacyGlyphAsset, std::nullopt, set);
        set.presetMenu = addSubmenu(menu, QStringLiteral("CT Window"), QStringLiteral("tool-ctWindow"));
        // watch() connected its own handler first, so by the time this one runs the old entries
        // have been validated. A rebuild may replace them, hence the second validation. The set is
        // looked up by window, as it may have moved since the menu was made.
        connect(set.presetMenu, &QMenu::aboutToShow, this, [this, host = set.host] {
            WindowMenus* current = host ? setOf(host->window()) : nullptr;
            if (!current || !current->presetMenu) return;
            rebuildPresetMenu(*current);
            validateMenu(*current->presetMenu);  // new entries too
        });
        rebuildPresetMenu(set);
        QMenu* luts = addSubmenu(menu, QStringLiteral("Fusion LUTs"), QStringLiteral("tool-lut"));
        for (const Palette palette : allCases<Palette>())
            addEntry(*luts, palette == Palette::metal ? QStringLiteral("WarmMetal (HotMetal)") : rawValue(palette),
                     choice::palette{palette}, QStringLiteral("tool-lut"), std::nullopt, set)
                ->setIcon(MenuGlyphs::palette(palette));
        QMenu* vrt = addSubmenu(menu, QStringLiteral("VRT"), QStringLiteral("tool-vrt"));
        addEntry(*vrt, QStringLiteral("Open VRT"), command(QStringLiteral("VRT")), QStringLiteral("tool-vrt"),
                 QStringLiteral("VRT"), set);
        // The category that stands for all tissues gets no submenu. A new category needs an entry
        // in the images map as well, because at() throws for a missing key.
        for (const VRTCategory category : allCases<VRTCategory>()) {
            if (category == VRTCategory::all) continue;
            static const std::map<VRTCategory, QString> images{
                {VRTCategory::bone, QStringLiteral("menu-bone")},     {VRTCategory::vascular, QStringLiteral("menu-heart")},
                {VRTCategory::thoracic, QStringLiteral("menu-lung")}, {VRTCategory::abdominal, QStringLiteral("menu-kidney")},
                {VRTCategory::optical, QStringLiteral("menu-eye")},
            };
            QMenu* sub = addSubmenu(*vrt, rawValue(category), images.at(category));
            for (const Tissue tissue : tissues(category))
                addEntry(*sub, rawValue(tissue), choice::tissue{tissue}, MenuGlyphs::tissueGlyphName(tissue),
                         std::nullopt, set);
        }
        set.customVRTMenu = addSubmenu(*vrt, QStringLiteral("Custom Presets"), QStringLiteral("menu-custom"));
        for (const auto& [name, key] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"Metal Artifact Reduction", "tool-ct"},
                                         {"Toggle Fusion", "tool-fusion"},
                                         {"Liver Reference", "tool-liver"},
                                         {"Mediastinal BP Reference", "tool-blood"}}) {
            const QString action = QString::fromUtf8(name);
            addEntry(menu, action, command(action), QString::fromLatin1(key), action, set);
        }
    }
}

// Remakes the entries when the list of names changes. A changed width or level under the same name
// needs no new entry, because perform() looks the preset up by name when it is chosen. Shortcuts
// are applied in either case, since a key can be bound to another window while the names stay the
// same.
void WorkstationMenus::rebuildPresetMenu(WindowMenus& set)
{
    QMenu* menu = set.presetMenu;
    if (!menu) return;
    const CTWindowLibrary* windows = set.host ? set.host->windows.data() : nullptr;
    std::vector<QString> names;
    for (const CTWindowPreset& preset : ctWindowPresets(windows ? &windows->saved() : nullptr))
        names.push_back(preset.name);
    if (names != set.presetNames) {
        menu->clear();  // deletes the entries it owns
        for (const QString& name : names)
            addEntry(*menu, name, choice::window{name}, MenuGlyphs::windowGlyphName(name), std::nullopt, set);
        menu->addSeparator();
        addEntry(*menu, QStringLiteral("Add Custom CT Window…"), choice::editWindows{}, QStringLiteral("menu-custom"),
                 std::nullopt, set);
        set.presetNames = names;
    }
    forEachEntry(*menu, [](Entry& entry) { applyShortcut(entry); });
}

// Compares whole presets and not just their names, because each entry holds a copy of its preset
// in its choice and would otherwise apply old values after an edit.
void WorkstationMenus::refreshCustomVRT(WindowMenus& set)
{
    QMenu* menu = set.customVRTMenu;
    if (!menu) return;
    const std::vector<CustomVRTTransfer> presets = settingsOf(set.host)->customVRTTransfers;
    if (presets != set.customTransfers) {
        menu->clear();  // deletes the entries it owns
        for (const CustomVRTTransfer& preset : presets) {
            // A base that names no known tissue still gives an entry, with the general custom
            // icon.
            const auto base = fromRawValue<Tissue>(preset.base);
            addEntry(*menu, preset.name, choice::transfer{preset},
                     base ? MenuGlyphs::tissueGlyphName(*base) : QStringLiteral("menu-custom"), std::nullopt, set);
        }
        set.customTransfers = presets;
    }
    // Hides the submenu itself when there are no presets, and brings it back when the first one is
    // added.
    menu->menuAction()->setVisible(!presets.empty());
}

void WorkstationMenus::refreshFromPreferences()
{
    // Touches the sets of all windows, whichever store sent the change; each set reads the
    // settings of its own host, so an unaffected one comes out the same. CT window entries take
    // their new number keys here as well.
    for (WindowMenus& set : sets_) {
        if (!set.host) continue;
        refreshCustomVRT(set);
        for (const QPointer<QMenu>& menu : set.menus)
            if (menu) forEachEntry(*menu, [](Entry& entry) { applyShortcut(entry); });
    }
}

// ---- Shortcuts, validation and actions ------------------------------------

void WorkstationMenus::applyShortcut(Entry& entry)
{
    // The shared pointer is held for the whole method, because the reference below points into the
    // record.
    const std::shared_ptr<const StationConfiguration> held = settingsOf(entry.host);
    const StationConfiguration& configuration = *held;
    std::optional<QString> text;
    if (const auto* window = std::get_if<choice::window>(&entry.choice)) {
        // The map is ordered: the lowest key text naming the window wins.
        for (const auto& [key, name] : configuration.numberPresets)
            if (name == window->name) {
                // If the keys "2" and "5" both name this window, the loop stops at "2", and the
                // entry shows that one.
                text = key;
                break;
            }
    } else if (entry.shortcutAction) {
        // An action that has no binding leaves the text empty, and nullopt goes on to
        // keyEquivalent.
        const auto bound = configuration.keys.find(*entry.shortcutAction);
        if (bound != configuration.keys.end()) text = bound->second;
    }
    const QKeySequence sequence = keyEquivalent(text).sequence();
    if (entry.shortcut() != sequence) entry.setShortcut(sequence);
}

std::optional<MenuValidation> WorkstationMenus::validate(const Entry& entry)
{
    // Gathers what decides about an entry from its own host, so entries of two windows can differ
    // at the same moment. A nullopt result means the host has gone or the gates refused; otherwise
    // the result tells both the enabled and the checked state.
    WorkstationMenuHost* host = entry.host;
    if (!host) return std::nullopt;
    MenuHost state;
    state.model = host->model;
    state.library = host->library;
    state.savedWindows = host->windows ? &host->windows->saved() : nullptr;
    state.showsSheet = showsSheet(host);
    const QWidget* focus = QApplication::focusWidget();
    // A text field, text editor or spin box counts as being edited when it has the focus in the
    // host's own window; one in another window does not.
    state.editingText = focus && focus->window() == host->window() &&
                        (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
                         qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus));
    const UserDefaults* defaults = host->library ? host->library->defaults : nullptr;
    state.hidePatientData = defaults && defaults->boolean(DICOMCornerText::hidePatientDataKey);
    // The second member tells the gates whether the entry has a key assigned at present.
    const MenuEntry asked{entry.choice, !entry.shortcut().isEmpty()};
    if (!passesGates(asked, state)) return std::nullopt;
    return cardenor::validate(asked, state);
}

void WorkstationMenus::validateMenu(QMenu& menu)
{
    for (QAction* action : menu.actions()) {
        auto* entry = dynamic_cast<Entry*>(action);
        if (!entry) continue;
        // Without a result the entry is disabled and its check mark stays as it was, since there
        // is nothing to set it from.
        const std::optional<MenuValidation> result = validate(*entry);
        const bool enabled = result && result->enabled;
        if (entry->isEnabled() != enabled) entry->setEnabled(enabled);
        if (result && entry->isChecked() != result->checked) entry->setChecked(result->checked);
    }
}

void WorkstationMenus::perform(Entry& entry)
{
    // trigger() has toggled the check mark; validation of the moment sets it again.
    const bool toggled = entry.isChecked();
    const std::optional<MenuValidation> result = validate(entry);
    if (!result) {
        // Takes back the toggle made by the trigger: an unchecked entry arrives checked, so
        // toggled is true and it becomes unchecked again.
        entry.setChecked(!toggled);
        return;
    }
    // The action may open a sheet, close the study or change the preset list, and any of these can
    // lead to the entry or the host being deleted before control returns here. Both are therefore
    // held by guarded pointers.
    const QPointer<Entry> guard(&entry);
    const QPointer<WorkstationMenuHost> host = entry.host;
    if (result->enabled && host && host->model && host->library) {
        // Three workspaces take part: layout, comparison and tab changes go to the window's
        // library workspace, linking and scan alignment to the shown model, and palette, slab and
        // window changes to the workspace of the active slot.
        Workspace& model = *host->model;
        Workspace& library = *host->library;
        Workspace& target = model.activeSlotWorkspace();
        std::visit(
            ChoiceVisitor{
                [&](const choice::command& c) {
                    performMenuAction(c.name, model, &library, [host] { closeStudy(host); });
                },
                [&](const choice::grid& c) {
                    // After a grid, arrangement or comparison has been applied, the layout tab is
                    // switched off.
                    library.layout().applyGridPreset(c.preset);
                    library.tabs().showLayoutTab(false);
                },
                [&](const choice::arrangement& c) {
                    library.layout().applyArrangement(c.layout);
                    library.tabs().showLayoutTab(false);
                },
                [&](const choice::comparison& c) {
                    library.comparison().applyComparison(c.preset);
                    library.tabs().showLayoutTab(false);
                },
                [&](const choice::palette& c) {
                    // A planar workspace takes the palette for its emission pane; the others get
                    // it as their standard palette.
                    if (target.isPlanar()) target.setPalette(c.table, Pane::emission);
                    else target.setStandardPalette(c.table);
                },
                [&](const choice::thickness& c) { applyThickness(target, c.millimetres); },
                [&](const choice::slab& c) { applySlabMode(target, c.mode); },
                [&](const choice::singleSlice&) { applySingleSlice(target); },
                [&](const choice::window& c) {
                    // The entry holds just a name, so the values are read from the present list.
                    // If the preset has been removed since the menu was filled, the choice does
                    // nothing.
                    const auto presets = ctWindowPresets(host->windows ? &host->windows->saved() : nullptr);
                    const auto found = std::find_if(presets.begin(), presets.end(),
                                                    [&](const CTWindowPreset& p) { return p.name == c.name; });
                    if (found == presets.end()) return;
                    // A VRT workspace takes width and level without the preset's name; in the
                    // others the name goes along to the pane chosen by ctWindowPane.
                    if (target.isVRT()) target.vrt().applyVRTWindow(found->window.width, found->window.level, std::nullopt);
                    else target.windowing().setAnatomicalWindow(found->window.width, found->window.level, c.name, ctWindowPane(target));
                },
                [&](const choice::tissue& c) {
                    // The VRT tab must be opened before it is asked for. If there is still none
                    // afterwards, the tissue is not applied.
                    library.tabs().openVRT();
                    if (const auto tab = library.tabs().vrtTab()) tab->vrt().chooseTissue(c.preset);
                },
                [&](const choice::transfer& c) {
                    library.tabs().openVRT();
                    if (const auto tab = library.tabs().vrtTab()) tab->vrt().applyCustomTransfer(c.preset);
                },
                [&](const choice::editWindows&) { performEditWindows(*host); },
                [&](const choice::link&) { model.linking().linkMarkedPanes(); },
                [&](const choice::unlink&) { model.linking().clearLinkedPanes(); },
                [&](const choice::compareLink&) { model.comparison().toggleScanAlignment(false); },
                [&](const choice::landmark&) { model.comparison().toggleScanAlignment(true); },
            },
            entry.choice);
    }
    // The entry may have been deleted by its own action, and then there is no check mark left to
    // set.
    if (!guard) return;
    // Validated again because the action has probably changed the state that the check mark shows.
    // Without a result, the mark goes back to what it was before the trigger.
    const std::optional<MenuValidation> after = validate(*guard);
    guard->setChecked(after ? after->checked : !toggled);
}

void WorkstationMenus::performEditWindows(WorkstationMenuHost& host)
{
    if (!host.windows || !host.model) return;
    Workspace& target = host.model->activeSlotWorkspace();
    const Pane pane = ctWindowPane(target);
    // Workspace and pane are fixed when the sheet opens, so the window goes to the slot that was
    // active then, even if another is chosen meanwhile. If that workspace has gone by the time the
    // editor answers, nothing is applied.
    const QPointer<Workspace> weak(&target);
    CustomWindowEditor::presentSheet(host.window(), *host.windows, target.windowing().intensity(pane).windowWidthLevel(),
                                     [weak, pane](WidthLevel window, const std::optional<QString>& name) {
                                         if (!weak) return;
                                         if (weak->isVRT()) weak->vrt().applyVRTWindow(window.width, window.level, std::nullopt);
                                         else weak->windowing().setAnatomicalWindow(window.width, window.level, name, pane);
                                     });
}

// ---- Images ---------------------------------------------------------------------

void WorkstationMenus::setThemeIconsEnabled(bool enabled) { themeIcons = enabled; }

// Looks in order for the privacy glyph, a drawn command picture and an icon file. A failed lookup
// returns a null icon and is not cached, so it is tried again next time; loads_ counts the icons
// actually made.
QIcon WorkstationMenus::glyph(const QString& key)
{
    if (const auto found = imageCache_.constFind(key); found != imageCache_.constEnd()) return *found;
    QIcon icon;
    if (key == privacyGlyphAsset) {
        // The privacy glyph's 30-point box at two pixels a point.
        QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter's scope ends before the image is used, so the painting is finished by
            // then. The ratio is set after painting because the painter already scales by two; set
            // before, it would double the scale again. 60 pixels at a ratio of 2 make 30 points.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(2, 2);
            drawPrivacyGlyph(painter, Qt::black);
        }
        image.setDevicePixelRatio(2);
        icon = MenuGlyphs::templateIcon(image);
    } else if (commandPicture(key)) {
        icon = MenuGlyphs::drawnIcon([key](QPainter& painter, const QColor& colour) {
            drawCommandPicture(painter, QRectF(0, 0, MenuGlyphs::side, MenuGlyphs::side), key, colour);
        });
    } else {
        // A PNG file goes before an SVG one of the same name; a file that is missing or cannot be
        // decoded passes on to the next type.
        for (const QString& type : {QStringLiteral("png"), QStringLiteral("svg")}) {
            const auto path = Resources::path(QStringLiteral("icons/") + key, type);
            if (!path) continue;
            const QImage picture(*path);
            if (picture.isNull()) continue;
            icon = MenuGlyphs::templateIcon(picture);
            break;
        }
    }
    if (icon.isNull()) return {};
    ++loads_;
    imageCache_.insert(key, icon);
    return icon;
}

QIcon WorkstationMenus::symbol(const QString& name)
{
    // The cache is shared with glyph(), keyed by the bare name, so a name used for both has one
    // icon.
    if (const auto found = imageCache_.constFind(name); found != imageCache_.constEnd()) return *found;
    QIcon icon;
    if (hasGlyph(name)) icon = symbolIcon(name);
    else if (const QString theme = themeIcons ? themeName(name) : QString(); !theme.isEmpty() && QIcon::hasThemeIcon(theme))
        icon = QIcon::fromTheme(theme);
    else if (hasGlyph(QStringLiteral("command")))
        icon = symbolIcon(QStringLiteral("command"));
    if (icon.isNull()) return {};
    ++loads_;
    imageCache_.insert(name, icon);
    return icon;
}

QIcon WorkstationMenus::image(const QString& key)
{
    // On a second call with a symbol's name, glyph() already finds the icon that symbol() put into
    // the shared cache.
    const QIcon picture = glyph(key);
    return picture.isNull() ? symbol(key) : picture;
}

// ---- Standard items ---------------------------------------------------------------

bool WorkstationMenus::eventFilter(QObject* watched, QEvent* event)
{
    // Catches items that are added or renamed after the menu was first decorated. Setting an icon
    // sends another ActionChanged, which ends at the icon test in decorate(). The event itself is
    // passed on, not consumed.
    if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionChanged)
        if (auto* menu = qobject_cast<QMenu*>(watched))
            decorate(static_cast<QActionEvent*>(event)->action(), menu);
    return QObject::eventFilter(watched, event);
}

void WorkstationMenus::decorateStandardItems(QMenuBar& bar)
{
    for (QAction* top : bar.actions()) {
        QMenu* menu = top->menu();
        if (!menu) continue;
        // The filter covers items that come later, the loop below those already in the menu; both
        // are needed.
        watch(*menu);
        for (QAction* item : menu->actions()) decorate(item, menu);
    }
}

void WorkstationMenus::decorate(QAction* item, QMenu* menu)
{
    if (!item || item->isSeparator()) return;
    // The common case, an entry changing its state: nothing to do.
    if (!item->menu() && !item->icon().isNull()) return;
    // The lookups below expect literal titles such as "Emoji & Symbols", so the doubled "&" of the
    // menu text must be undone first.
    const QString title = plainTitle(item->text());
    if (title.isEmpty()) return;
    if (item->icon().isNull()) {
        QIcon icon;
        // A title that equals a study command takes that command's picture, followed by two titles
        // whose wording differs from their command's. The rest are looked up as standard items.
        if (const auto command = fromRawValue<WorkCommand>(title)) icon = glyph(iconName(*command));
        else if (title == u"Save as PNG…") icon = glyph(iconName(WorkCommand::save));
        else if (title == u"Study Database") icon = glyph(iconName(WorkCommand::browser));
        else icon = symbol(standardSymbolName(title, menu));
        if (!icon.isNull()) item->setIcon(icon);
    }
    if (QMenu* sub = item->menu()) {
        // Runs also for a submenu whose own item already has an icon, as its contents may still
        // lack theirs. Watching it makes later additions reach decorate() as well.
        watch(*sub);
        for (QAction* each : sub->actions()) decorate(each, sub);
    }
}

const QHash<QString, QString>& WorkstationMenus::standardSymbols()
{
    // Built once on first use. The titles must match in full after standardSymbolName has cut the
    // ellipses, and they are written with a single "&".
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        // Room for the 45 rows below; a row added without raising the number costs at most a
        // rehash.
        t.reserve(45);
        const std::pair<const char*, const char*> rows[] = {
            {"Settings", "gearshape"},
            {"Services", "gearshape.2"},
            {"Show All", "eye"},
            {"Close", "xmark.rectangle"},
            {"Close All", "xmark.rectangle"},
            {"Close Study", "xmark.rectangle"},
            {"Cut", "scissors"},
            {"Copy", "document.on.document"},
            {"Paste", "document.on.clipboard"},
            {"Delete", "trash"},
            {"Select All", "selection.pin.in.out"},
            {"AutoFill", "pencil.and.list.clipboard"},
            {"Contact", "person.crop.circle"},
            {"Passwords", "key"},
            {"Credit Card", "creditcard"},
            {"Start Dictation", "mic"},
            {"Stop Dictation", "mic.slash"},
            {"Emoji & Symbols", "face.smiling"},
            {"Minimize", "minus.rectangle"},
            {"Minimize All", "minus.rectangle"},
            {"Zoom", "plus.magnifyingglass"},
            {"Zoom All", "plus.magnifyingglass"},
            {"Fill", "rectangle.expand.vertical"},
            {"Center", "rectangle.center.inset.filled"},
            {"Move & Resize", "arrow.up.left.and.arrow.down.right"},
            {"Full Screen Tile", "rectangle.split.2x1"},
            {"Show Tab Bar", "rectangle.topthird.inset.filled"},
            {"Hide Tab Bar", "rectangle.topthird.inset.filled"},
            {"Show All Tabs", "square.grid.2x2"},
            {"Show Previous Tab", "chevron.left"},
            {"Show Next Tab", "chevron.right"},
            {"Move Tab to New Window", "macwindow.badge.plus"},
            {"Merge All Windows", "square.stack"},
            {"Bring All to Front", "square.2.layers.3d.top.filled"},
            {"Arrange in Front", "square.stack"},
            {"Remove Window from Set", "rectangle.badge.minus"},
            {"Enter Full Screen", "arrow.up.left.and.arrow.down.right"},
            {"Exit Full Screen", "arrow.down.right.and.arrow.up.left"},
            {"Left", "rectangle.lefthalf.inset.filled"},
            {"Right", "rectangle.righthalf.inset.filled"},
            {"Top", "rectangle.tophalf.inset.filled"},
            {"Bottom", "rectangle.bottomhalf.inset.filled"},
            {"Left of Screen", "rectangle.lefthalf.inset.filled"},
            {"Right of Screen", "rectangle.righthalf.inset.filled"},
            {"Return to Previous Size", "arrow.uturn.backward"},
        };
        for (const auto& [title, symbol] : rows) t.insert(QString::fromUtf8(title), QString::fromUtf8(symbol));
        return t;
    }();
    return table;
}

QString WorkstationMenus::standardSymbolName(const QString& title, const QMenu* menu)
{
    // "Settings…" is looked up as "Settings", so one row serves the title with and without the
    // ellipsis.
    QString trimmed = title;
    while (trimmed.startsWith(u'…')) trimmed.remove(0, 1);
    while (trimmed.endsWith(u'…')) trimmed.chop(1);
    if (const auto found = standardSymbols().constFind(trimmed); found != standardSymbols().constEnd()) return *found;

    // Tried after the exact titles, so "Hide Tab Bar" keeps its own symbol and does not fall to
    // "Hide ". The trailing spaces matter: "Quit" matches alone or with a name after it, while
    // "New " needs a following word.
    const std::pair<const char*, const char*> prefixes[] = {
        {"About ", "info.circle"},   {"Quit", "power"},          {"Undo", "arrow.uturn.backward"},
        {"Redo", "arrow.uturn.forward"}, {"Hide ", "eye.slash"}, {"Move to ", "display.2"},
        {"Move All to ", "display.2"}, {"New ", "macwindow.badge.plus"},
    };
    for (const auto& [prefix, symbol] : prefixes)
        if (title.startsWith(QString::fromUtf8(prefix))) return QString::fromUtf8(symbol);

    // An item that no table knows takes a symbol from the menu it stands in, and "command" when
    // that menu has none either, so the result is not empty.
    const QString menuTitle = menu ? plainTitle(menu->title()) : QString();
    if (menuTitle == u"Help") return QStringLiteral("questionmark.circle");
    if (menuTitle == u"Move & Resize") return QStringLiteral("rectangle.split.2x2");
    if (menuTitle == u"Window") return QStringLiteral("macwindow");
    return QStringLiteral("command");
}

}  // namespace cardenor
