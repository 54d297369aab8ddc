// The application: its look, its one settings and manual windows, the
// About window, the product texts, the menus of a window and the "Study
// database" alert.
#include <gtest/gtest.h>

#include <QProxyStyle>


#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

#include "AppTesting.h"
#include "commands/views/StudyFileCommands.h"
#include "commands/views/WorkstationMenus.h"
#include "database/StudyDatabase.h"
#include "guide/views/ClinicalGuideWindow.h"
#include "launcher/views/LauncherTileButton.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "platform/ProductNotice.h"
#include "platform/Resources.h"
#include "platform/WindowFit.h"
#include "settings/views/SettingsWindow.h"
#include "app/AppTheme.h"
#include "workspace/WorkspaceStudy.h"

namespace cardenor {
namespace {

using test::eventually;

// Changes the theme alone: the shared configuration is copied, edited and handed back whole, so
// the other settings keep their values. Callers read window colours straight after it without
// running the event loop, so the change has to arrive within the call.
void setTheme(const QString& theme)
{
    StationConfiguration c = StationPreferences::shared().configuration();
    c.theme = theme;
    StationPreferences::shared().update(c);
}

// Takes two open windows through both named themes, then through an empty name and one in the
// wrong case, comparing the Window colour after each step.
TEST(AppShell, TheThemeChangesEveryWindowAtOnce)
{
    // Started without a theme: the platform's palette under Fusion.
    const test::ScopedSettings settings([](StationConfiguration& s) { s.theme = QString(); });
    test::ShellFixture f;
    // Declared after the settings scope, so the application starts with the empty theme already in
    // force and is destroyed before that scope ends.
    CardenorApp app(f.services);
    // Fusion, under the station's own edges.
    const auto* station = qobject_cast<QProxyStyle*>(QApplication::style());
    // The cast gives null when the style is not a proxy; stopping here keeps the next line from
    // reading through a null pointer.
    ASSERT_TRUE(station);
    EXPECT_EQ(station->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    // Taken before a theme is set, as the reference for the two returns to the platform's colours
    // further down.
    const QColor platform = QApplication::palette().color(QPalette::Window);
    ViewerWindow* first = app.openWindow();
    ViewerWindow* second = app.openWindow();
    const QColor dark = AppTheme::palette(QStringLiteral("Dark Mode")).color(QPalette::Window);
    const QColor light = AppTheme::palette(QStringLiteral("Light Mode")).color(QPalette::Window);
    // With equal colours the checks below would pass even if no switch took place.
    ASSERT_NE(dark, light);

    setTheme(QStringLiteral("Dark Mode"));
    EXPECT_EQ(first->palette().color(QPalette::Window), dark);
    EXPECT_EQ(second->palette().color(QPalette::Window), dark);
    setTheme(QStringLiteral("Light Mode"));
    EXPECT_EQ(first->palette().color(QPalette::Window), light);
    EXPECT_EQ(second->palette().color(QPalette::Window), light);

    // Anything else follows the platform.
    setTheme(QString());
    EXPECT_EQ(first->palette().color(QPalette::Window), platform);
    // Dark is set first so that falling back is a visible change. Names match by case: were "dark
    // mode" simply ignored, the windows would stay dark and the checks after it would fail.
    setTheme(QStringLiteral("Dark Mode"));
    setTheme(QStringLiteral("dark mode"));
    EXPECT_EQ(first->palette().color(QPalette::Window), platform);
    EXPECT_EQ(second->palette().color(QPalette::Window), platform);
}

// Asks for each window twice and expects the same pointer back, then counts what is on screen to
// catch a duplicate that the shared accessors would not return.
TEST(AppShell, SettingsAndTheManualOpenOneWindowEach)
{
    test::ShellFixture f;
    CardenorApp app(f.services);
    app.showSettings();
    QWidget* settings = SettingsWindow::shared().window();
    ASSERT_TRUE(settings);
    app.showSettings();
    EXPECT_EQ(SettingsWindow::shared().window(), settings);
    app.showUserManual();
    QWidget* manual = ClinicalGuideWindow::shared().window();
    app.showUserManual();
    EXPECT_EQ(ClinicalGuideWindow::shared().window(), manual);
    EXPECT_EQ(manual->windowTitle(), QStringLiteral("Cardenor\u2122 User Manual"));
    int visible = 0;
    // Each visible top-level widget adds 1 and each hidden one 0. No viewer window is opened here,
    // so settings and manual make exactly 2.
    for (QWidget* top : QApplication::topLevelWidgets()) visible += top->isVisible();
    EXPECT_EQ(visible, 2);
}

// The launcher's Settings tile opens the settings window through the opener
// the shell hands it.
TEST(AppShell, TheLauncherSettingsTileOpensTheSettingsWindow)
{
    test::ShellFixture f;
    CardenorApp app(f.services);
    // The settings window is shared by the whole process and may still be open from an earlier
    // test, which would let the last check pass without the click. The wait is needed because the
    // accessor may turn null only after further events.
    if (QWidget* open = SettingsWindow::shared().window()) {
        open->close();
        ASSERT_TRUE(eventually([] { return !SettingsWindow::shared().window(); }));
    }
    ViewerWindow* window = app.openWindow();
    // The launcher may appear only after some events have run, and the next line dereferences it.
    ASSERT_TRUE(eventually([&] { return test::workstationOf(*window).launcher() != nullptr; }));
    test::workstationOf(*window).launcher()->tile(QStringLiteral("Settings"))->click();
    EXPECT_TRUE(eventually([] { return SettingsWindow::shared().window() != nullptr; }));
}

// Checks that the notice reader yields no text for a missing or binary file, then builds the About
// window twice against a temporary resource folder, first without a logo and then with one.
TEST(AppShell, ProductTextsAndTheAboutWindow)
{
    EXPECT_EQ(ProductNotice::name, QStringLiteral("Cardenor\u2122"));
    EXPECT_FALSE(ProductNotice::rightsNotice().isEmpty());
    const QTemporaryDir folder;
    // Qt treats a null and an empty string as equal, so either result passes.
    EXPECT_EQ(ProductNotice::readRightsNotice(folder.filePath(QStringLiteral("missing.txt"))), QString());
    QFile binary(folder.filePath(QStringLiteral("binary.txt")));
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    // The length is passed because the data holds zero bytes: from the pointer alone, QByteArray
    // would stop at the first zero and keep 4 of the 8 bytes.
    binary.write(QByteArray("\x89PNG\0\0\xff\xfe", 8));
    binary.close();
    EXPECT_EQ(ProductNotice::readRightsNotice(binary.fileName()), QString());

    test::ShellFixture f;
    CardenorApp app(f.services);
    // Without the logo among the resources: the name only.
    qputenv(Resources::overrideVariable, folder.path().toLocal8Bit());
    app.showAboutPanel();
    ASSERT_TRUE(app.aboutPanel());
    EXPECT_FALSE(app.aboutPanel()->findChild<QLabel*>(QStringLiteral("logo")));
    EXPECT_EQ(app.aboutPanel()->findChild<QLabel*>(QStringLiteral("name"))->text(), QStringLiteral("Cardenor\u2122"));
    // Removes the panel built without a logo, so that the next call cannot show that one again.
    delete app.aboutPanel();

    // With it, the logo above the name.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("icons")));
    QImage logo(40, 20, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    // Saving does not create folders, so `icons` has to exist by now.
    ASSERT_TRUE(logo.save(folder.filePath(QStringLiteral("icons/logo-lockup.png"))));
    app.showAboutPanel();
    EXPECT_TRUE(app.aboutPanel()->findChild<QLabel*>(QStringLiteral("logo")));
    // The variable belongs to the process; left set, it would point later tests at a folder that
    // is deleted when this one ends.
    qunsetenv(Resources::overrideVariable);
}

// Follows one window from no study to an open one, through loading, and back to the launcher. The
// study items are read after an explicit `refresh()`, which has to follow each change of state.
TEST(AppShell, EachWindowHasItsMenusAndTheStudyItemsFollowTheStudy)
{
    test::ShellFixture f;
    CardenorApp app(f.services);
    ViewerWindow* window = app.openWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Cardenor"));
    // Its first size, 1380 × 860, within the screen (the offscreen one is smaller).
    const QRect fitted = fittedWindowGeometry({1380, 860}, std::nullopt, {0, assumedTitleBarHeight, 0, 0},
                                              window->minimumSizeHint(), window->screen()->availableGeometry());
    EXPECT_EQ(window->size(), fitted.size());
    EXPECT_EQ(window->newWindowAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    EXPECT_EQ(window->quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(window->settingsAction()->text(), QStringLiteral("Settings…"));
    EXPECT_EQ(window->settingsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_TRUE(window->manualAction()->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+?"))));
    EXPECT_EQ(window->aboutAction()->text(), QStringLiteral("About Cardenor\u2122"));

    StudyFileCommands& study = *window->studyFileCommands();
    study.refresh();
    EXPECT_FALSE(study.item(QStringLiteral("Close Study"))->isVisible());
    // Installs a CT and PET pair and hides the database, so the workstation's content takes the
    // launcher's place.
    test::openStudy(test::mainOf(*window));
    ASSERT_TRUE(eventually([&] { return test::workstationOf(*window).content() != nullptr; }));
    study.refresh();
    // The workstation's five menus join the window's bar with the study.
    ASSERT_TRUE(eventually([&] { return WorkstationMenus::shared().menus(window).size() == 5; }));
    // File, Edit, the five, Window, Help.
    const QList<QAction*> bar = window->menuBar()->actions();
    ASSERT_EQ(bar.size(), 9);
    // With File and Edit at 0 and 1, the five study menus fill 2 to 6, which leaves 7 for Window
    // and 8 for Help.
    EXPECT_EQ(bar.at(2)->menu(), WorkstationMenus::shared().menus(window).front());
    EXPECT_EQ(bar.at(7)->text(), QStringLiteral("&Window"));
    QAction* import = study.item(QStringLiteral("Import DICOM"));
    EXPECT_TRUE(import->isVisible());
    EXPECT_EQ(import->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(study.item(QStringLiteral("Close Study"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    // Raising the flag by hand stands in for a running load, during which importing is disabled;
    // it is lowered again before the next command.
    test::mainOf(*window).study().loading.set(true);
    study.refresh();
    EXPECT_FALSE(import->isEnabled());
    test::mainOf(*window).study().loading.set(false);

    // "Study Database" shows the launcher and keeps the study.
    study.perform(QStringLiteral("Study Database"));
    ASSERT_TRUE(eventually([&] { return test::workstationOf(*window).launcher() != nullptr; }));
    // The study stays installed although its five menus leave the bar along with its content.
    EXPECT_FALSE(test::mainOf(*window).study().browserStudies().empty());
    EXPECT_TRUE(eventually([&] { return WorkstationMenus::shared().menus(window).empty(); }));

    window->newWindowAction()->trigger();
    EXPECT_EQ(app.windows().size(), 2u);
}

// Each title of a study window's bar has a mnemonic of its own, its text
// shown as before, and Alt with the letter opens the menu.
TEST(AppShell, EveryMenuOfTheBarHasItsOwnMnemonic)
{
    test::ShellFixture f;
    CardenorApp app(f.services);
    ViewerWindow* window = app.openWindow();
    test::openStudy(test::mainOf(*window));
    ASSERT_TRUE(eventually([&] { return WorkstationMenus::shared().menus(window).size() == 5; }));

    QStringList shown;
    QSet<QKeySequence> mnemonics;
    for (const QAction* action : window->menuBar()->actions()) {
        // Gives Alt with the letter after a single ampersand, as Alt+W for "&Window", and an empty
        // sequence when there is none.
        const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
        EXPECT_FALSE(mnemonic.isEmpty()) << action->text().toStdString();
        EXPECT_TRUE(!mnemonics.contains(mnemonic)) << action->text().toStdString() << " repeats a mnemonic";
        mnemonics.insert(mnemonic);
        // Recovers the title as displayed. A doubled ampersand is parked as U+0001 while the
        // single markers are removed, then comes back as one: "&A && B" becomes "A & B". Removing
        // the markers first would lose the literal ampersand too.
        shown << QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("\u0001")).remove(u'&').replace(
                     QChar(1), u'&');
    }
    EXPECT_EQ(shown, (QStringList{"File", "Edit", "View & Layout", "Navigation & Orientation", "Analysis & Measurement",
                                  "Reconstructions & 3D MPR", "Image Display", "Window", "Help"}));

    for (QMenu* menu : WorkstationMenus::shared().menus(window)) {
        // Repeated for each menu, since shortcuts are matched only in the active window.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        const QKeySequence mnemonic = QKeySequence::mnemonic(menu->menuAction()->text());
        QTest::keyClick(window, Qt::Key(mnemonic[0].key()), mnemonic[0].keyboardModifiers());
        EXPECT_TRUE(eventually([&] { return menu->isVisible(); })) << menu->title().toStdString();
        // An open popup takes the keyboard, so it has to go before the next menu's keys are sent.
        menu->close();
    }
}

// Damages the catalogue before the application starts, expects an alert in both windows, and
// dismisses it in one to see it leave the other.
TEST(AppShell, AnUnreadableCatalogueShowsTheAlertInEveryWindowUntilOK)
{
    test::ShellFixture f;
    // The catalogue lies in a subfolder of the temporary folder, and opening a file for writing
    // does not create its parents.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(f.catalogue()).path()));
    QFile file(f.catalogue());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not JSON");
    file.close();

    // The fixture's reader runs its work at once, so the file has to be complete and closed before
    // this constructor.
    CardenorApp app(f.services);
    ViewerWindow* first = app.openWindow();
    ViewerWindow* second = app.openWindow();
    ASSERT_TRUE(eventually([&] {
        return test::workstationOf(*first).databaseAlert() && test::workstationOf(*second).databaseAlert();
    }));
    QMessageBox* alert = test::workstationOf(*first).databaseAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Study database"));
    // Window modality blocks only the alert's own window, which is why each window needs an alert
    // of its own.
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("It was kept as")));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral(".unreadable-")));

    // Only the first window's button is pressed; the second alert has to close by itself.
    alert->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(eventually([&] { return !test::workstationOf(*second).databaseAlert(); }));
    EXPECT_FALSE(test::workstationOf(*first).databaseAlert());
    // The error is cleared in the shared database too, so a window opened later has nothing to
    // report.
    EXPECT_FALSE(app.database().error());
    ViewerWindow* third = app.openWindow();
    // Waiting for an absence would succeed immediately, so pending events are run once to give an
    // alert the chance to appear.
    QCoreApplication::processEvents();
    EXPECT_FALSE(test::workstationOf(*third).databaseAlert());
}

}  // namespace
}  // namespace cardenor
