// The command toolbars under a stream of workspace changes: both toolbars
// of a window (offscreen) attached to a synchronized 2 × 6 comparison of a
// small synthetic PET/CT, then S zoom steps through `setZoom` on the
// active slot, turning the event loop after each. Prints how often each
// toolbar re-read its cells per step and the toolbars' work per step (the
// same steps timed without toolbars, subtracted), best of R runs.
//
//   usage: toolbar_bench [--steps S] [--repeat R] [--threads N]
//
// --threads N confines the process to N processors, as on an N-core machine.

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "SyntheticStudy.h"
#include "WindowProcess.h"
#include "commands/views/CommandToolbar.h"
#include "database/StudyDatabase.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceLinking.h"

using namespace cardenor;

namespace {

// S zoom steps on the active slot, each followed by a turn of the event loop.
double runSteps(Workspace& w, int steps)
{
    const auto start = bench::Clock::now();
    for (int step = 0; step < steps; ++step) {
        Workspace& active = w.activeSlotWorkspace();
        active.setZoom(1.0f + float(step % 100) * 0.01f, active.focusedPane());
        QCoreApplication::processEvents();
    }
    return bench::secondsSince(start) * 1000;
}

}  // namespace

int main(int argc, char** argv)
{
    int steps = 2000, repeat = 5, threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--steps" && i + 1 < argc)
            steps = std::max(1, std::atoi(argv[++i]));
        else if (option == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (option == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: toolbar_bench [--steps S] [--repeat R] [--threads N]\n");
            return 2;
        }
    }
    const std::unique_ptr<QTemporaryDir> home = bench::prepareWindowProcess("toolbar-bench", threads);
    if (!home) return 1;
    QApplication app(argc, argv);

    Workspace w;
    StudyImport study;
    bench::Random random{0x9E3779B97F4A7C15ull};
    // A small PET/CT: a 96 × 96 × 60 CT and a 48 × 48 × 40 PET a time point.
    for (const auto& [index, day] : {std::pair{1, "20240101"}, std::pair{2, "20240301"}})
        bench::addSyntheticAcquisition(study, index, day, {{96, 96, 60}, {4, 4, 5}}, {{48, 48, 40}, {8, 8, 7.5f}},
                                       false, random);
    w.study().installStudyImport(study, QStringLiteral("/synthetic/Study"), false);
    w.comparison().applyComparison(PaneGridPreset{2, 6, false});
    w.linking().synchronized.set(true);
    w.activeAssignment.set(w.assignedPanes().begin()->first);
    std::printf("synchronized 2 x 6 comparison: %zu slots\n", w.assignedPanes().size());
    QCoreApplication::processEvents();

    double bare = 1e300;
    for (int run = 0; run < repeat; ++run) bare = std::min(bare, runSteps(w, steps));

    StudyDatabase database(home->filePath(QStringLiteral("Studies.json")));
    CommandToolbar studyBar(w, w, database, {ToolSection::study});
    CommandToolbar workBar(w, w, database,
                           {ToolSection::view, ToolSection::navigation, ToolSection::analysis,
                            ToolSection::reconstruction});
    for (CommandToolbar* bar : {&studyBar, &workBar}) {
        bar->resize(240, 700);
        bar->show();
    }
    bench::runUntil([] { return false; }, 0.2);

    double attached = 1e300;
    std::uint64_t studyRefreshes = 0, workRefreshes = 0;
    for (int run = 0; run < repeat; ++run) {
        const std::uint64_t study0 = studyBar.refreshCount(), work0 = workBar.refreshCount();
        attached = std::min(attached, runSteps(w, steps));
        studyRefreshes = studyBar.refreshCount() - study0;
        workRefreshes = workBar.refreshCount() - work0;
    }
    std::printf("%d zoom steps, best of %d runs\n", steps, repeat);
    std::printf("refreshes per step: study toolbar %.3f, work toolbar %.3f\n", double(studyRefreshes) / steps,
                double(workRefreshes) / steps);
    std::printf("per step: %.4f ms without toolbars, %.4f ms with both; toolbar work %.4f ms\n", bare / steps,
                attached / steps, std::max(0.0, attached - bare) / steps);
    return 0;
}
