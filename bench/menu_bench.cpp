// The workstation's menus in an offscreen study window over a small
// synthetic PET/CT: the five menus built, the bar decorated and each menu
// validated and decorated as it opens, once cold and then N times warm.
// Prints milliseconds and the pictures and symbols loaded while warm.
//
//   usage: menu_bench [--repeat N] [--threads T]
//
// --threads T confines the process to T processors, as on a T-core machine.

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "SyntheticStudy.h"
#include "WindowProcess.h"
#include "app/WorkstationKeys.h"
#include "commands/views/WorkstationMenus.h"
#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"

using namespace cardenor;

namespace {

struct Figures {
    double rebuild = 0;  // ms: the five menus made, placed and the bar decorated
    double open = 0;     // ms per menu: decorated and validated as it opens
    int menus = 0;       // menus and submenus opened
};

// A new key view makes the menus anew, as a window that leaves the launcher.
Figures runOnce(QMainWindow& window, Workspace& w, CTWindowLibrary& windows, WorkstationKeys*& keys)
{
    WorkstationMenus& menus = WorkstationMenus::shared();
    delete keys;
    keys = new WorkstationKeys(window.centralWidget());
    keys->model = &w;
    keys->library = &w;
    keys->windows = &windows;
    keys->show();  // a child made in a shown window stays hidden until shown
    Figures figures;
    auto start = bench::Clock::now();
    menus.rebuild();
    figures.rebuild = bench::secondsSince(start) * 1000;

    const std::vector<QMenu*> five = menus.menus(&window);
    if (five.size() != 5) {
        std::fprintf(stderr, "the five menus were not built\n");
        std::exit(1);
    }
    // Every menu and submenu of the five, as a reader opens them.
    std::vector<QMenu*> all(five.begin(), five.end());
    for (std::size_t i = 0; i < all.size(); ++i)
        for (QAction* action : all[i]->actions())
            if (action->menu()) all.push_back(action->menu());
    start = bench::Clock::now();
    for (QMenu* menu : all) emit menu->aboutToShow();
    figures.open = bench::secondsSince(start) * 1000 / double(all.size());
    for (QMenu* menu : all) emit menu->aboutToHide();
    figures.menus = int(all.size());
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    int repeat = 100, threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (option == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: menu_bench [--repeat N] [--threads T]\n");
            return 2;
        }
    }
    const std::unique_ptr<QTemporaryDir> home = bench::prepareWindowProcess("menu-bench", threads);
    if (!home) return 1;
    QApplication app(argc, argv);
    WorkstationMenus::setThemeIconsEnabled(false);

    Workspace w;
    StudyImport study;
    bench::Random random{0x9E3779B97F4A7C15ull};
    bench::addSyntheticAcquisition(study, 1, "20240101", {{96, 96, 60}, {4, 4, 5}}, {{48, 48, 40}, {8, 8, 7.5f}}, false,
                                   random);
    w.study().installStudyImport(study, QStringLiteral("/synthetic/Study"), false);
    CTWindowLibrary windows{UserDefaults::standard(), StationPreferences::shared()};

    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("New Window"));
    QMenu* edit = window.menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("Settings…"));
    window.menuBar()->addMenu(QStringLiteral("&Help"))->addAction(QStringLiteral("About Cardenor\u2122"));
    window.setCentralWidget(new QWidget);
    window.resize(1380, 860);
    window.show();
    WorkstationKeys* keys = nullptr;

    const Figures cold = runOnce(window, w, windows, keys);
    const int loadsBefore = WorkstationMenus::shared().loadCount();
    Figures best{1e300, 1e300}, total;
    for (int run = 0; run < repeat; ++run) {
        const Figures warm = runOnce(window, w, windows, keys);
        best.rebuild = std::min(best.rebuild, warm.rebuild);
        best.open = std::min(best.open, warm.open);
        total.rebuild += warm.rebuild;
        total.open += warm.open;
        QCoreApplication::processEvents();
    }
    const int warmLoads = WorkstationMenus::shared().loadCount() - loadsBefore;
    std::printf("%d menus and submenus\n", cold.menus);
    std::printf("cold: rebuild %.3f ms, one menu opened (decorated and validated) %.3f ms\n", cold.rebuild, cold.open);
    std::printf("warm x%d: rebuild mean %.3f ms (best %.3f), one menu opened mean %.3f ms (best %.3f)\n", repeat,
                total.rebuild / repeat, best.rebuild, total.open / repeat, best.open);
    std::printf("pictures and symbols loaded while warm: %d\n", warmLoads);
    delete keys;
    return 0;
}
