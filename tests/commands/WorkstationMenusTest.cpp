/*
 * Checks the study menus of a window from their item trees to their effects, along with the File
 * menu commands and the drawn menu images. Most tests build a StudyWindow, whose key view ties a
 * workspace to the window; the shared WorkstationMenus then puts five menus into its bar, and
 * tests look entries up by title, trigger them and read the workspace. Marks, enabled states and
 * shortcuts follow the workspace and the station preferences, some of them only after a validation
 * or a turn of the event loop, so the tests do that step before they look. Preferences and saved
 * CT windows are shared by the whole process, and a test that changes them puts them back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>
#include <tuple>

#include "app/WorkstationKeys.h"
#include "commands/MenuGlyphs.h"
#include "commands/views/StudyFileCommands.h"
#include "commands/views/WorkstationMenus.h"
#include "display/CTWindowLibrary.h"
#include "display/views/CustomWindowEditor.h"
#include "platform/NotificationCenter.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "preferences/SettingsSource.h"
#include "preferences/SettingsTables.h"
#include "preferences/StationPreferences.h"
#include "support/MarkTesting.h"
#include "commands/CommandsTesting.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceWindows.h"
#include "support/FakeAdminAuthorizer.h"
#include "workspace/WorkspaceVRT.h"

using namespace cardenor;

namespace {

// Takes the title from the action's data, not its text, because the text doubles an ampersand for
// Qt: "Bone & MSK" is shown from "Bone && MSK". A separator becomes a dash so that it keeps its
// place in the lists.
QString titleOf(const QAction* action)
{
    if (action->isSeparator()) return QStringLiteral("—");
    return action->data().toString();
}

// Separators are included, so the sizes and indexes used in the tests count them too.
QStringList titles(const QMenu& menu)
{
    QStringList all;
    for (const QAction* action : menu.actions()) all << titleOf(action);
    return all;
}

// Looks at direct children only; a deeper submenu is reached by nesting calls. The result is null
// when no child menu has the title.
QMenu* submenu(const QMenu& menu, const QString& title)
{
    for (const QAction* action : menu.actions())
        if (action->menu() && action->data().toString() == title) return action->menu();
    return nullptr;
}

// Searches depth first in menu order, so of two entries with the same title the earlier one is
// returned. Actions that are not an Entry are passed over, but their submenus are still searched.
WorkstationMenus::Entry* entry(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions()) {
        if (auto* found = dynamic_cast<WorkstationMenus::Entry*>(action); found && found->title() == title) return found;
        if (action->menu())
            if (auto* found = entry(*action->menu(), title)) return found;
    }
    return nullptr;
}

// A study window: a menu bar with File and Help, and the key view of an
// open PET/CT.
struct StudyWindow {
    QMainWindow window;
    // The window's workspace over the settings and user defaults the shell hands down.
    Workspace workspace{SettingsSource(StationPreferences::shared())};
    // The shell's administrator check, the lock off.
    FakeAdminAuthorizer authorizer;
    // Takes the address of the authorizer, which is therefore declared above it and destroyed
    // after it.
    CTWindowLibrary windows{UserDefaults::standard(), StationPreferences::shared(), &authorizer};
    // The central widget owns the key view. The QPointer turns null when a test deletes it, so no
    // stale address stays behind.
    QPointer<WorkstationKeys> keys;
    QMenu* file;
    bool closed = false;

    // Sets up the bar and the workspace before the key view, so the menus find File, Help and an
    // open study when they are put in.
    StudyWindow()
    {
        file = window.menuBar()->addMenu(QStringLiteral("&File"));
        file->addAction(QStringLiteral("New Window"));
        window.menuBar()->addMenu(QStringLiteral("&Help"))->addAction(QStringLiteral("About Cardenor\u2122"));
        workspace.defaults = &UserDefaults::standard();
        auto ct = test::ctVolume();
        auto pet = test::makeVolume();
        // The volumes are listed before one is made the anatomy and the other the nuclear series.
        workspace.volumes.set({ct, pet});
        workspace.anatomy.set(ct);
        workspace.nuclear.set(pet);
        window.setCentralWidget(new QWidget);
        keys = new WorkstationKeys(window.centralWidget());
        keys->model = &workspace;
        keys->library = &workspace;
        keys->windows = &windows;
        // Records the call only, so a test can tell whether a close command got through.
        keys->closeStudy = [this] { closed = true; };
        // Lets the events of the set-up run, so that a test finds the menus in the bar as soon as
        // the constructor returns.
        test::turnEventLoop();
    }

    // In bar order: 0 is View & Layout, 1 Navigation & Orientation, 2 Analysis & Measurement, 3
    // Reconstructions & 3D MPR and 4 Image Display. Tests use these numbers with menu().
    std::vector<QMenu*> menus() const { return WorkstationMenus::shared().menus(&window); }
    QMenu& menu(int index) const { return *menus().at(std::size_t(index)); }
    // Throws for an unknown title, so a renamed entry fails the test with its name in the message
    // and callers can use the reference without a check.
    WorkstationMenus::Entry& item(const QString& title) const
    {
        for (QMenu* each : menus())
            if (auto* found = entry(*each, title)) return *found;
        throw std::runtime_error("no entry " + title.toStdString());
    }
};

// Restores the settings a test changed.
struct SettingsGuard {
    // Taken when the guard is made, so the guard has to stand before the first change. Tests
    // declare it ahead of the StudyWindow, which means the settings return after the window is
    // gone.
    StationConfiguration saved = StationPreferences::snapshot();
    // Runs also when an ASSERT leaves the test early. The turn of the event loop lets those who
    // follow the settings catch up before the next test begins.
    ~SettingsGuard()
    {
        StationPreferences::shared().update(saved);
        test::turnEventLoop();
    }
};

}  // namespace

TEST(WorkstationMenus, FiveMenusStandBeforeWindowWhileAStudyIsOpen)
{
    StudyWindow w;
    QStringList bar;
    // Reads the raw text here, so the mnemonic marks and the doubled ampersands are part of what
    // is checked.
    for (const QAction* action : w.window.menuBar()->actions()) bar << action->text();
    EXPECT_EQ(bar, (QStringList{QStringLiteral("&File"), QStringLiteral("&View && Layout"),
                                QStringLiteral("&Navigation && Orientation"), QStringLiteral("&Analysis && Measurement"),
                                QStringLiteral("&Reconstructions && 3D MPR"), QStringLiteral("&Image Display"),
                                QStringLiteral("&Window"), QStringLiteral("&Help")}));
    // Index 6 comes after File at 0 and the five study menus at 1 to 5.
    QMenu* window = w.window.menuBar()->actions().at(6)->menu();
    EXPECT_EQ(titles(*window).size(), 5);  // Minimize, Zoom, Full Screen, separator, Bring All to Front

    // The launcher has no key view: the menus go, and come back with the next one.
    delete w.keys;
    test::turnEventLoop();
    EXPECT_TRUE(w.menus().empty());
    // File, Window and Help remain: the Window menu does not leave with the study menus.
    EXPECT_EQ(w.window.menuBar()->actions().size(), 3);
    // A second key view on the same widget is enough to bring the menus back, here with just the
    // model and the library set.
    auto* keys = new WorkstationKeys(w.window.centralWidget());
    keys->model = &w.workspace;
    keys->library = &w.workspace;
    test::turnEventLoop();
    EXPECT_EQ(w.menus().size(), 5u);
    // The first study menu stands directly after File again and is not appended at the end of the
    // bar.
    EXPECT_EQ(w.window.menuBar()->actions().at(1)->menu(), w.menus().front());
}

TEST(WorkstationMenus, ItemTrees)
{
    StudyWindow w;
    const QMenu& view = w.menu(0);
    EXPECT_EQ(titles(view), (QStringList{"Layout", "Fit", "Synchronize", "Sync", "Reference Lines"}));
    // The expected list is built from presets() itself, so it follows their order and titles. The
    // size check below still fixes their number: 20 items less the separator and five named
    // entries leaves 14 presets.
    QStringList layout;
    for (const PaneGridPreset& preset : PaneGridPreset::presets()) layout << preset.title();
    layout << QStringLiteral("—") << "CT / PET / Fusion / MIP" << "Axial / Sagittal / Coronal / MIP"
           << "Comparative (Prior / Current)" << "Custom Layout…" << "Layout Options…";
    EXPECT_EQ(layout.size(), 20);
    EXPECT_EQ(titles(*submenu(view, "Layout")), layout);
    EXPECT_EQ(titles(*submenu(*submenu(view, "Layout"), "Comparative (Prior / Current)")),
              (QStringList{"2×4", "2×3", "3×2", "4×2", "Custom…"}));
    EXPECT_EQ(titles(*submenu(view, "Sync")).at(2), QStringLiteral("Sync Current & Prior Scans"));

    EXPECT_EQ(titles(w.menu(1)).size(), 8);
    const QMenu& analysis = w.menu(2);
    EXPECT_EQ(titles(*submenu(analysis, "Measure")),
              (QStringList{"Length", "Angle", "Circle and Angle", "Perpendicular Lines"}));
    EXPECT_EQ(titles(*submenu(analysis, "ROI")).last(), QStringLiteral("Activate ROI"));
    EXPECT_EQ(titles(*submenu(analysis, "Segmentation")).last(), QStringLiteral("Activate Segmentation"));
    EXPECT_EQ(titles(analysis).last(), QStringLiteral("Clear All"));
    EXPECT_EQ(titles(w.menu(3)), (QStringList{"Orthogonal", "Oblique / 3D MPR", "MIP", "VRT", "Slab Thickness"}));
    EXPECT_EQ(titles(*submenu(w.menu(3), "Slab Thickness")),
              (QStringList{"Single Plane", "1 mm", "3 mm", "5 mm", "10 mm", "20 mm", "—", "MIP", "MinIP", "Average",
                           "Custom Thickness…"}));

    const QMenu& display = w.menu(4);
    const QStringList luts = titles(*submenu(display, "Fusion LUTs"));
    EXPECT_EQ(luts.size(), 28);
    EXPECT_EQ(luts.at(10), QStringLiteral("WarmMetal (HotMetal)"));
    const QMenu& vrt = *submenu(display, "VRT");
    // Counts the direct items of each category in the order given, so a mismatch shows which
    // category changed.
    std::vector<int> counts;
    for (const char* category : {"Bone & MSK", "Vascular & Cardiac", "Thoracic & Endoluminal", "Abdominal & MRI",
                                 "Optical & Hybrid"})
        counts.push_back(int(submenu(vrt, QString::fromUtf8(category))->actions().size()));
    EXPECT_EQ(counts, (std::vector<int>{10, 4, 4, 7, 8}));
    // The visible text has the ampersand doubled, as a single one would be taken for a mnemonic,
    // while the lookup above used the plain title.
    EXPECT_EQ(submenu(vrt, "Bone & MSK")->menuAction()->text(), QStringLiteral("Bone && MSK"));
    EXPECT_FALSE(w.item("Hide Patient Data").shortcutAction.has_value());

    // Every entry has an image.
    for (QMenu* menu : w.menus())
        for (const QAction* action : menu->actions()) EXPECT_FALSE(action->icon().isNull()) << titleOf(action).toStdString();
}

TEST(WorkstationMenus, ShortcutsFollowTheSettings)
{
    SettingsGuard guard;
    StudyWindow w;
    EXPECT_EQ(w.item("Length").shortcut(), QKeySequence(QStringLiteral("L")));
    EXPECT_EQ(w.item("Reset Orientation").shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_EQ(w.item("Soft Tissue").shortcut(), QKeySequence(QStringLiteral("1")));
    EXPECT_TRUE(w.item("Fit").shortcut().isEmpty());

    StationConfiguration changed = StationPreferences::snapshot();
    // Keys are stored under the command's name: erasing "Measure" is what takes the L from the
    // entry titled "Length".
    changed.keys.erase(QStringLiteral("Measure"));
    // "Soft Tissue" now has two number keys, 0 and the 1 from before, and the entry can show only
    // one.
    changed.numberPresets[QStringLiteral("0")] = QStringLiteral("Soft Tissue");  // the lowest key text shows
    // update() gives a true value when it does not take the configuration, so a false one means
    // the change is in force.
    ASSERT_FALSE(StationPreferences::shared().update(changed));
    // The entries take up changed settings in the event loop, so the shortcuts are read after a
    // turn of it.
    test::turnEventLoop();
    EXPECT_TRUE(w.item("Length").shortcut().isEmpty());
    EXPECT_EQ(w.item("Soft Tissue").shortcut(), QKeySequence(QStringLiteral("0")));
}

TEST(WorkstationMenus, CTWindowAndCustomPresetMenusStayCurrent)
{
    SettingsGuard guard;
    StudyWindow w;
    QMenu* presets = WorkstationMenus::shared().presetMenu(&w.window);
    ASSERT_TRUE(presets);
    EXPECT_EQ(titles(*presets), (QStringList{"Soft Tissue", "Lung", "Bone", "Brain", "Mediastinum", "Liver",
                                             "Vascular", "—", "Add Custom CT Window…"}));
    w.windows.save(QStringLiteral("Mine & Yours"), std::nullopt, 500, 50);
    test::turnEventLoop();
    // The pointer is the same as before: the menu is filled again in place, so whoever holds it
    // need not fetch it anew.
    EXPECT_EQ(WorkstationMenus::shared().presetMenu(&w.window), presets);
    // Seven built-in windows occupy 0 to 6. The saved one takes index 7, where the separator
    // stood, and the "Add" entry stays last.
    EXPECT_EQ(titles(*presets).at(7), QStringLiteral("Mine & Yours"));
    EXPECT_EQ(titles(*presets).last(), QStringLiteral("Add Custom CT Window…"));
    EXPECT_EQ(presets->actions().at(7)->text(), QStringLiteral("Mine && Yours"));
    // The saved window lives in the shared library data, so it is deleted to leave later tests the
    // built-in list.
    w.windows.deletePreset(QStringLiteral("Mine & Yours"));

    QMenu* custom = WorkstationMenus::shared().customVRTMenu(&w.window);
    ASSERT_TRUE(custom);
    // The submenu exists from the start and is hidden while there are no custom transfers, so the
    // pointer taken here serves for the check after the update.
    EXPECT_FALSE(custom->menuAction()->isVisible());
    // A fresh snapshot is taken after the window was saved and deleted, so the update does not
    // write an older configuration back.
    StationConfiguration changed = StationPreferences::snapshot();
    CustomVRTTransfer mine;
    mine.id = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    mine.name = QStringLiteral("My Bones");
    mine.base = QStringLiteral("Bone");
    mine.curve = std::vector<float>(8, 0.5f);
    changed.customVRTTransfers = {mine};
    ASSERT_FALSE(StationPreferences::shared().update(changed));
    test::turnEventLoop();
    EXPECT_TRUE(custom->menuAction()->isVisible());
    EXPECT_EQ(titles(*custom), QStringList{"My Bones"});
}

TEST(WorkstationMenus, EntriesValidateWhenShownAndWhenTriggered)
{
    StudyWindow w;
    w.window.show();
    WorkstationMenus::Entry& single = w.item("Single Plane");
    WorkstationMenus::Entry& one = w.item("1 mm");
    // Slab entries act on the focused pane, and the checks below read the fused pane's slab.
    w.workspace.focusedPane.set(Pane::fused);

    one.trigger();
    EXPECT_EQ(w.workspace.slabs().at(Pane::fused).thickness, 1);
    EXPECT_TRUE(one.isChecked());
    single.trigger();  // toggling would uncheck it; validation says checked
    EXPECT_TRUE(single.isChecked());
    // An entry's parent is the menu it stands in, which gives the Slab Thickness menu without
    // another search.
    QMenu& slab = *qobject_cast<QMenu*>(one.parent());
    // Triggering brings the chosen entry up to date; validating the menu does so for its
    // neighbours. The thickness is 0 by now, so "1 mm" must lose its mark.
    WorkstationMenus::validateMenu(slab);
    EXPECT_FALSE(one.isChecked());

    // A window-modal dialog disables everything, also a shortcut's trigger.
    QDialog sheet(&w.window);
    sheet.setWindowModality(Qt::WindowModal);
    // open() returns at once, unlike exec(), so the test can go on while the sheet is up.
    sheet.open();
    WorkstationMenus::validateMenu(slab);
    EXPECT_FALSE(one.isEnabled());
    EXPECT_TRUE(single.isChecked());  // a gate leaves the mark alone
    // A disabled QAction ignores trigger(). Enabling it by hand lets the trigger through and shows
    // that the entry checks the gate itself and does not rely on its last enabled state.
    one.setEnabled(true);
    one.trigger();
    EXPECT_EQ(w.workspace.slabs().at(Pane::fused).thickness, 0);
    // Qt toggles a checkable action as it is triggered; the refused trigger must not leave that
    // mark behind.
    EXPECT_FALSE(one.isChecked());
    sheet.close();

    // Text focus disables entries with a key only.
    auto* field = new QLineEdit(w.window.centralWidget());
    field->show();
    // A widget receives keyboard focus only in the active window, so the window is made active
    // first. The ASSERT below stops the test if the focus did not arrive.
    QApplication::setActiveWindow(&w.window);
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    // The gate answers with an empty optional and no state at all. "Fit" has no shortcut, so it
    // gets a state even while a text field has the focus.
    EXPECT_FALSE(WorkstationMenus::validate(w.item("Soft Tissue")).has_value());
    EXPECT_TRUE(WorkstationMenus::validate(w.item("Fit")).value().enabled);
}

// The Layout submenu marks the layout in force where the reader sees it:
// its entry's icon gives way to a check mark (the menu style draws none
// beside an icon), and only that entry's.
TEST(WorkstationMenus, TheLayoutSubmenuMarksTheLayoutInForce)
{
    StudyWindow w;
    w.window.show();
    QMenu* layout = nullptr;
    for (QMenu* each : w.menus())
        if (!layout) layout = submenu(*each, QStringLiteral("Layout"));
    ASSERT_TRUE(layout);
    // Validates first, because a mark is only sure to match the workspace after that. Returns
    // every marked title in menu order, so an extra mark fails the comparison as well.
    const auto checked = [&] {
        WorkstationMenus::validateMenu(*layout);
        QStringList titles;
        for (QAction* action : layout->actions())
            if (action->isChecked()) titles << titleOf(action);
        return titles;
    };
    // The left end of an entry's row (its icon cell), as the menu shows it.
    const auto iconCell = [&](const QString& title) {
        layout->popup(QPoint(0, 0));
        // The menu has to be on the screen before it is grabbed and its row geometry read.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(layout));
        WorkstationMenus::validateMenu(*layout);
        const QImage picture = layout->grab().toImage();
        QRect row;
        for (QAction* action : layout->actions())
            if (titleOf(action) == title) row = layout->actionGeometry(action);
        layout->hide();
        // The cell is as high as the row and 6 px wider than that, which takes in the icon column
        // and little of the text.
        return picture.copy(QRect(row.left(), row.top(), row.height() + 6, row.height()));
    };
    // Counts pixels whose largest channel difference is at least 96, so slight changes of shade do
    // not count: a grey going from 100 to 190 is left out, one going to 200 counts. Only the area
    // common to both images is compared.
    const auto strongChanges = [](const QImage& a, const QImage& b) {
        int count = 0;
        for (int y = 0; y < std::min(a.height(), b.height()); ++y)
            for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                count += std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                   std::abs(p.blue() - q.blue())}) >= 96;
            }
        return count;
    };

    w.workspace.layout().applyGridPreset(PaneGridPreset{1, 3, false});
    EXPECT_EQ(checked(), QStringList{"1×3"});
    const QImage chosen = iconCell(QStringLiteral("1×3"));
    // Both cells are pictured while 1×3 is in force. After the change to 2×3 each must look
    // different: the one regains its icon, the other gives it up for the check mark.
    const QImage other = iconCell(QStringLiteral("2×3"));
    w.workspace.layout().applyGridPreset(PaneGridPreset{2, 3, false});
    EXPECT_EQ(checked(), QStringList{"2×3"});
    EXPECT_GE(strongChanges(chosen, iconCell(QStringLiteral("1×3"))), 12);
    EXPECT_GE(strongChanges(other, iconCell(QStringLiteral("2×3"))), 12);

    w.workspace.layout().applyArrangement(GridLayout::clinical);
    // The clinical arrangement is also a 2×2 grid, so the preset and the arrangement are both
    // marked.
    EXPECT_EQ(checked(), (QStringList{"2×2", "CT / PET / Fusion / MIP"}));
    // Separators and submenus are not entries and are skipped by the cast.
    for (QAction* action : layout->actions())
        if (auto* entry = dynamic_cast<WorkstationMenus::Entry*>(action))
            EXPECT_TRUE(MenuGlyphs::isCheckable(entry->icon())) << titleOf(action).toStdString();
}

TEST(WorkstationMenus, CustomWindowSheetAppliesToTheAnatomyPane)
{
    StudyWindow w;
    w.window.show();
    w.workspace.focusedPane.set(Pane::mip);  // CT windows go to the anatomy pane
    w.item("Add Custom CT Window…").trigger();
    // The editor is looked up among the window's children, so it must have been opened on this
    // window. The trigger does not wait for the sheet to close.
    auto* editor = w.window.findChild<CustomWindowEditor*>();
    ASSERT_TRUE(editor);
    for (const auto& [field, text] : {std::pair{editor->nameField(), "Wide"}, std::pair{editor->widthField(), "700"},
                                      std::pair{editor->levelField(), "70"}}) {
        // Selects what the field already holds, so that the typed text replaces it and is not
        // added to it.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(text));
    }
    editor->primaryButton()->click();
    // The MIP pane has the focus, yet the width of 700 and level of 70 arrive at the anatomy pane.
    EXPECT_EQ(w.workspace.windowing().intensity(Pane::anatomy).windowWidthLevel(), (WidthLevel{700, 70}));
    // The sheet has also stored the window under its name; deleting it keeps the shared library as
    // it was.
    w.windows.deletePreset(QStringLiteral("Wide"));
}

// Two windows share one WorkstationMenus object, so an entry has to find its own workspace. Each
// part triggers on B and then checks that A is untouched.
TEST(WorkstationMenus, EntriesActOnTheirOwnWindow)
{
    StudyWindow a;
    StudyWindow b;
    a.workspace.focusedPane.set(Pane::fused);
    b.workspace.focusedPane.set(Pane::fused);
    // "Fit" goes to B's command toolbars only.
    QObject context;
    std::vector<QString> toA, toB;
    // Each observer is tied to one workspace as the sender, so a command posted for the other
    // window does not land in its list.
    for (auto [workspace, posted] : {std::pair{&a.workspace, &toA}, std::pair{&b.workspace, &toB}})
        NotificationCenter::shared().observe(
            workstationShortcutNotification, &context,
            [posted](const QVariantMap& info) { posted->push_back(info.value(QStringLiteral("command")).toString()); },
            workspace);
    b.item("Fit").trigger();
    // Gives a queued delivery the chance to arrive, without which an empty list for A would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(toA.empty());
    EXPECT_EQ(toB, std::vector<QString>{QStringLiteral("Fit")});

    b.item("5 mm").trigger();
    EXPECT_EQ(b.workspace.slabs().at(Pane::fused).thickness, 5);
    // A's slab map is still empty: the entry did not even create a value for the focused pane
    // there.
    EXPECT_TRUE(a.workspace.slabs().empty());

    b.item("Bone Transparent").trigger();  // the VRT tab opens on B with the tissue
    ASSERT_TRUE(b.workspace.tabs().vrtTab());
    EXPECT_EQ(b.workspace.tabs().vrtTab()->vrt().tissue(), Tissue::transparent);
    EXPECT_FALSE(a.workspace.tabs().vrtTab());
}

TEST(MenuGlyphs, PicturesSymbolsAndDrawnGlyphs)
{
    // Theme icons are switched off so that the pictures do not depend on the icon theme of the
    // machine.
    WorkstationMenus::setThemeIconsEnabled(false);
    WorkstationMenus& menus = WorkstationMenus::shared();
    QTemporaryDir folder;
    // The variable belongs to the whole process, so its value is kept and put back once the folder
    // is no longer needed.
    const QByteArray previous = qgetenv(Resources::overrideVariable);
    qputenv(Resources::overrideVariable, folder.path().toLocal8Bit());
    const QString key = QStringLiteral("menu-onlyInThisTest");
    EXPECT_TRUE(menus.glyph(key).isNull());
    // A picture that was not found is not remembered as missing. That is why the same key succeeds
    // below, once the file is in the folder.
    EXPECT_FALSE(menus.isCached(key));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("icons")));
    QImage picture(28, 28, QImage::Format_ARGB32);
    picture.fill(Qt::black);
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("icons/menu-onlyInThisTest.png"))));
    EXPECT_FALSE(menus.glyph(key).isNull());
    EXPECT_TRUE(menus.isCached(key));
    qputenv(Resources::overrideVariable, previous);

    // An unknown name is the "command" symbol, kept under the name asked for.
    const QString unknown = QStringLiteral("no.such.symbol");
    EXPECT_FALSE(menus.symbol(unknown).isNull());
    EXPECT_TRUE(menus.isCached(unknown));
    // The fallback picture is stored under the unknown name alone; "command" itself does not enter
    // the cache by this route.
    EXPECT_FALSE(menus.isCached(QStringLiteral("command")));
    const int loads = menus.loadCount();
    menus.symbol(unknown);
    // The name is already cached through symbol(), so glyph() answers from there and the load
    // count stays the same.
    menus.glyph(unknown);  // one cache for both loaders
    EXPECT_EQ(menus.loadCount(), loads);

    // Measures a drawing's height along the middle column, x = 70 of 140, by counting pixels more
    // than half opaque. It fits the slab glyph because the bar crosses that column.
    const auto inkRows = [](const QIcon& icon) {
        const QImage image = icon.pixmap(QSize(140, 140)).toImage();
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(70, y)) > 128) ++rows;
        return rows;
    };
    EXPECT_EQ(MenuGlyphs::slabBarHeight(2), 1.0);
    EXPECT_EQ(inkRows(MenuGlyphs::slab(2)), 10);  // 1 pt at 10 px a point
    // At 10 px a point, 70 rows are a bar of 7 points, against 1 point for a slab of 2.
    EXPECT_EQ(inkRows(MenuGlyphs::slab(20)), 70);

    // A swatch without a colour table is its outline alone.
    const QImage empty = MenuGlyphs::swatch(QImage()).pixmap(QSize(140, 140)).toImage();
    // The centre is transparent while a pixel near the top of the same column has ink, so the
    // outline is drawn without a filling.
    EXPECT_EQ(qAlpha(empty.pixel(70, 70)), 0);
    EXPECT_GT(qAlpha(empty.pixel(70, 25)), 0);
    QImage strip(256, 1, QImage::Format_ARGB32);
    strip.fill(Qt::red);
    EXPECT_EQ(MenuGlyphs::swatch(strip).pixmap(QSize(140, 140)).toImage().pixelColor(70, 70), QColor(Qt::red));

    // With the flag set, 2×1 gives three cells and not two; without it, 2×3 gives the plain
    // product of six.
    EXPECT_EQ(MenuGlyphs::gridCells(PaneGridPreset{2, 1, true}).size(), 3u);
    EXPECT_EQ(MenuGlyphs::gridCells(PaneGridPreset{2, 3, false}).size(), 6u);
    EXPECT_EQ(MenuGlyphs::windowGlyphName(QStringLiteral("Liver")), QStringLiteral("tool-liver"));
    // A name that has no glyph of its own falls back to the custom one.
    EXPECT_EQ(MenuGlyphs::windowGlyphName(QStringLiteral("Mine")), QStringLiteral("menu-custom"));
    // The glyph name need not match the tissue's own name, so a new tissue has to be given its
    // mapping.
    EXPECT_EQ(MenuGlyphs::tissueGlyphName(Tissue::temporal), QStringLiteral("menu-thinBone"));
    EXPECT_EQ(MenuGlyphs::tissueGlyphName(Tissue::minIP), QStringLiteral("menu-minIP"));
}

TEST(WorkstationMenus, DecorationOfStandardItems)
{
    WorkstationMenus::setThemeIconsEnabled(false);
    WorkstationMenus& menus = WorkstationMenus::shared();
    QMenuBar bar;
    QMenu* file = bar.addMenu(QStringLiteral("&File"));
    QAction* own = file->addAction(QStringLiteral("Copy"));
    // The action gets its own icon before the decoration runs, to show that an existing icon is
    // kept.
    const QIcon mine = MenuGlyphs::slab(3);
    own->setIcon(mine);
    QAction* save = file->addAction(QStringLiteral("Save as PNG…"));
    QAction* database = file->addAction(QStringLiteral("Study Database"));
    // A submenu without a title is left alone, and so is everything in it, though "Cut" is a usual
    // edit command.
    QMenu* nameless = file->addMenu(QString());
    QAction* inside = nameless->addAction(QStringLiteral("Cut"));
    QMenu* window = bar.addMenu(QStringLiteral("&Window"));
    QAction* zoom = window->addAction(QStringLiteral("Zoom"));
    QAction* other = window->addAction(QStringLiteral("Tile Everything"));
    menus.decorateStandardItems(bar);

    // Copies of a QIcon share one cache key, so equal keys mean the very same icon and not just a
    // similar picture. For the glyphs below this also relies on the menus' cache handing out one
    // icon per name.
    EXPECT_EQ(own->icon().cacheKey(), mine.cacheKey());
    EXPECT_EQ(save->icon().cacheKey(), menus.glyph(QStringLiteral("tool-save")).cacheKey());
    EXPECT_EQ(database->icon().cacheKey(), menus.glyph(QStringLiteral("tool-browser")).cacheKey());
    EXPECT_EQ(zoom->icon().cacheKey(), menus.glyph(QStringLiteral("tool-zoom")).cacheKey());
    // An unknown title in the Window menu gets that menu's general symbol.
    EXPECT_EQ(other->icon().cacheKey(), menus.symbol(QStringLiteral("macwindow")).cacheKey());
    EXPECT_TRUE(nameless->menuAction()->icon().isNull());
    EXPECT_TRUE(inside->icon().isNull());

    // Items added later are decorated as they come.
    QAction* later = window->addAction(QStringLiteral("Minimize"));
    EXPECT_FALSE(later->icon().isNull());

    // Each row holds a title, the menu it stands in and the symbol expected. "Tile Everything"
    // appears twice because the menu decides the fallback: "macwindow" under Window, "command"
    // elsewhere.
    const std::vector<std::tuple<const char*, const QMenu*, const char*>> names = {
        {"Copy…", file, "document.on.document"},  {"About Cardenor\u2122", file, "info.circle"},
        {"Quit Cardenor", file, "power"},          {"Tile Everything", window, "macwindow"},
        {"Tile Everything", file, "command"},      {"Emoji & Symbols", file, "face.smiling"},
    };
    for (const auto& [title, menu, symbol] : names)
        EXPECT_EQ(WorkstationMenus::standardSymbolName(QString::fromUtf8(title), menu), QString::fromUtf8(symbol)) << title;
    EXPECT_EQ(WorkstationMenus::standardSymbols().size(), 45);
}

TEST(StudyFileCommands, KeyEquivalents)
{
    // Each row holds the settings text, then the key, the modifiers and the Qt sequence expected.
    // ⌘ maps to ControlModifier and ⌃ to MetaModifier, as Qt names them on a Mac. The key is kept
    // in lower case, so "X" gives "x" without Shift. "⌘" alone has a modifier but no key and gives
    // no sequence, and "F5" is read as the text "f5", which gives none either.
    const std::vector<std::tuple<std::optional<QString>, QString, Qt::KeyboardModifiers, QKeySequence>> cases = {
        {QStringLiteral("⌘W"), QStringLiteral("w"), Qt::ControlModifier, QKeySequence(QStringLiteral("Ctrl+W"))},
        {QStringLiteral("⇧⌘S"), QStringLiteral("s"), Qt::ShiftModifier | Qt::ControlModifier,
         QKeySequence(QStringLiteral("Shift+Ctrl+S"))},
        {QStringLiteral("X"), QStringLiteral("x"), {}, QKeySequence(QStringLiteral("X"))},
        {QStringLiteral("Esc"), QString(QChar(0x1b)), {}, QKeySequence(Qt::Key_Escape)},
        {QStringLiteral("⌫"), QString(QChar(0x08)), {}, QKeySequence(Qt::Key_Backspace)},
        {QStringLiteral("⌘"), QString(), Qt::ControlModifier, QKeySequence()},
        {QStringLiteral("⌃⌥A"), QStringLiteral("a"), Qt::MetaModifier | Qt::AltModifier,
         QKeySequence(QStringLiteral("Meta+Alt+A"))},
        {QString(), QString(), {}, QKeySequence()},
        {std::nullopt, QString(), {}, QKeySequence()},
        {QStringLiteral("F5"), QStringLiteral("f5"), {}, QKeySequence()},
    };
    for (const auto& [text, key, modifiers, sequence] : cases) {
        const KeyEquivalent read = keyEquivalent(text);
        // The text is added to the message because the rows share these three checks; a missing
        // text prints as "(none)".
        EXPECT_EQ(read.key, key) << text.value_or(QStringLiteral("(none)")).toStdString();
        EXPECT_EQ(read.modifiers, modifiers) << text.value_or(QStringLiteral("(none)")).toStdString();
        EXPECT_EQ(read.sequence(), sequence) << text.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST(StudyFileCommands, GroupFollowsTheStateAndTheSettings)
{
    SettingsGuard guard;
    StudyWindow w;
    QAction* quit = w.file->addAction(QStringLiteral("Quit"));
    // The group reads this variable through the lambda, so a test assigns a new state and calls
    // refresh() to bring the items in line. Empty stands for no study.
    std::optional<StudyFileState> state;
    // Quit is passed as the action to insert before, so the commands land between "New Window" and
    // "Quit" with a separator on each side.
    StudyFileCommands group(*w.file, quit, w.window, [&] { return state; }, StationPreferences::shared());
    QStringList order;
    for (const QAction* action : w.file->actions()) order << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(order, (QStringList{"New Window", "—", "Import DICOM", "Study Browser", "Prior Comparison", "Save as PNG…",
                                  "Export", "Snapshot", "Save Workspace", "Restore Workspace", "Study Database",
                                  "Close Study", "—", "Quit"}));
    EXPECT_FALSE(group.item(QStringLiteral("Close Study"))->isVisible());

    state = StudyFileState{true, true, true};
    group.refresh();
    EXPECT_FALSE(group.item(QStringLiteral("Import DICOM"))->isEnabled());
    EXPECT_FALSE(group.item(QStringLiteral("Prior Comparison"))->isEnabled());
    // Items are found by command name and not by the title shown: "Save" is the item that reads
    // "Save as PNG…".
    EXPECT_TRUE(group.item(QStringLiteral("Save"))->isEnabled());
    state = StudyFileState{false, false, true};  // a reference series is shown
    group.refresh();
    EXPECT_FALSE(group.item(QStringLiteral("Save"))->isEnabled());
    EXPECT_FALSE(group.item(QStringLiteral("Export"))->isEnabled());
    // Snapshot stays enabled in the state that switches Save and Export off, so these do not share
    // one condition.
    EXPECT_TRUE(group.item(QStringLiteral("Snapshot"))->isEnabled());
    EXPECT_TRUE(group.item(QStringLiteral("Import DICOM"))->isEnabled());
    EXPECT_FALSE(group.item(QStringLiteral("Save"))->icon().isNull());

    StationConfiguration changed = StationPreferences::snapshot();
    changed.keys[QStringLiteral("Save")] = QStringLiteral("⌘S");
    changed.keys.erase(QStringLiteral("Close Study"));
    ASSERT_FALSE(StationPreferences::shared().update(changed));
    // No refresh() and no turn of the event loop stand between the update and this check: the
    // group takes up new keys at once.
    EXPECT_EQ(group.item(QStringLiteral("Save"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_TRUE(group.item(QStringLiteral("Close Study"))->shortcut().isEmpty());

    // Chosen while a sheet is open, nothing happens.
    w.window.show();
    QDialog sheet(&w.window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    // Calls the command directly, past the item's enabled state, so the open sheet has to be
    // noticed inside perform().
    group.perform(QStringLiteral("Close Study"));
    EXPECT_FALSE(w.closed);
    sheet.close();
    // The same call works once the sheet is closed, which shows that the sheet alone held it back.
    // It ends in the key view's closeStudy callback.
    group.perform(QStringLiteral("Close Study"));
    EXPECT_TRUE(w.closed);
}

// The Image Display menu of a real window under Xvfb (ctest "menus_xcb"):
// its picture goes to the test binary's "screenshots" folder.
TEST(MenusScreenshot, ImageDisplayMenuShowsItsPictures)
{
    // The offscreen platform of the other tests has no real window to picture, so the test is
    // skipped there and does not fail.
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    WorkstationMenus::setThemeIconsEnabled(false);
    StudyWindow w;
    w.window.resize(900, 300);
    w.window.show();
    // The menu is placed by the window's position on the screen, so the window has to be exposed
    // before the mapping.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    QMenu& display = w.menu(4);
    display.popup(w.window.mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&display));
    // Leaves the menu a moment to finish painting after it is exposed.
    QTest::qWait(100);
    // RGB32 has no varying alpha, so the pixel comparison below depends on colour alone.
    const QImage shot = display.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    EXPECT_TRUE(shot.save(screenshots + QStringLiteral("/menu-image-display.png")));

    // Each row shows a picture: the icon column of every entry has ink.
    const QRgb background = shot.pixel(2, shot.height() / 2);
    int rowsWithIcons = 0;
    for (QAction* action : display.actions()) {
        const QRect row = display.actionGeometry(action);
        bool ink = false;
        // Searches the first 22 px of the row and stops at the first pixel that differs from the
        // background.
        for (int x = row.left(); x < row.left() + 22 && !ink; ++x)
            for (int y = row.top(); y <= row.bottom() && !ink; ++y) ink = shot.pixel(x, y) != background;
        rowsWithIcons += ink;
    }
    // Every action is counted, so one row without ink is enough to fail the test.
    EXPECT_EQ(rowsWithIcons, int(display.actions().size()));
    display.close();
}
