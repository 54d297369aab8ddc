// Loads a study into a window's workspace the way the workstation does and
// lays it out as a comparison: prints the import's issues, the default
// pair, the comparison slots and the row alignment, with the time of each
// step, then the time of laying out the 2 × 6 comparison (reading
// excluded), best and median of R runs. Then, on the window's own default
// pair, the reshaping a reader does: a grid switch 2 × 2 → 3 × 4, a fusion
// drop of the emission series onto slot 4 (showing the CT), and opening the
// VRT and the oblique tabs; each the first time (the first scan of the
// emission volume's voxels falls in one of them), then best and median.
//
//   usage: layout_bench [STUDY [PRIOR]] [--threads N] [--repeat R] [--bqml]
//
// STUDY is read through a temporary database folder, never the user's; a
// PRIOR folder is added as a comparison study. Without folders it builds a
// synthetic study of two PET/CT acquisitions, each a 512 × 512 × 400 CT and
// a 400 × 400 × 300 PET (in SUVbw; in Bq/ml with --bqml, whose emission
// range is then taken from the largest sample). --threads N confines the
// process to N processors, as on an N-core machine.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "SyntheticStudy.h"
#include "ConfineThreads.h"
#include "core/Parallel.h"
#include "preferences/StationPreferences.h"
#include "database/StudyImport.h"
#include "browser/BrowserSeries.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

using namespace cardenor;

namespace {

double milliseconds(bench::Clock::time_point start) { return bench::secondsSince(start) * 1000; }

std::string text(const QString& value) { return value.toStdString(); }

std::string describe(const std::shared_ptr<Volume>& volume)
{
    if (!volume) return "none";
    return text(volume->modality()) + " \"" + text(volume->name()) + "\" " + std::to_string(volume->size().z) +
           " slices";
}

// One acquisition of the synthetic study: a 512 × 512 × 400 CT and a
// 400 × 400 × 300 PET.
void addAcquisition(StudyImport& study, int index, const char* day, bool bqml, bench::Random& random)
{
    bench::addSyntheticAcquisition(study, index, day, {{512, 512, 400}, {0.98f, 0.98f, 2.5f}},
                                   {{400, 400, 300}, {1.3f, 1.3f, 3.33f}}, bqml, random);
}

void printComparison(const Workspace& w)
{
    for (const auto& [index, slot] : w.assignedPanes()) {
        const Pane pane = slot->focusedPane();
        std::printf("  slot %2d: %-13s %s%s\n", index, text(rawValue(pane)).c_str(), describe(slot->volume(pane)).c_str(),
                    slot->isProjection(pane) ? " (projection)" : "");
    }
    std::printf("  row sources: \"%s\" / \"%s\"\n", text(w.comparison().rowSources()[0]).c_str(), text(w.comparison().rowSources()[1]).c_str());
}

void printAlignment(const Workspace& w)
{
    if (w.comparison().scanOffset())
        std::printf("  %s, scale %.6g, offset %.3f mm\n", text(w.comparison().scanAlignment()).c_str(), w.comparison().scanScale, *w.comparison().scanOffset());
    else
        std::printf("  not aligned\n");
}

// Times `step` once after `reset`, then R more times, each after `reset`
// (untimed), and prints the first, best and median time.
template <typename Reset, typename Step>
void timeStep(const char* name, int repeat, Reset reset, Step step)
{
    reset();
    auto start = bench::Clock::now();
    step();
    const double first = milliseconds(start);
    std::vector<double> times;
    for (int run = 0; run < repeat; ++run) {
        reset();
        start = bench::Clock::now();
        step();
        times.push_back(milliseconds(start));
    }
    std::sort(times.begin(), times.end());
    std::printf("%s: first %.2f ms; %d runs: best %.2f ms, median %.2f ms\n", name, first, repeat, times.front(),
                times[times.size() / 2]);
}

// The reshaping of the window's own panes: grid switch, fusion drop and the
// two tabs.
void reshape(Workspace& w, int repeat)
{
    w.comparison().endComparison();
    w.layout().applyArrangement(GridLayout::clinical);
    const std::shared_ptr<Volume> ct = w.anatomy();
    const std::shared_ptr<Volume> pet = w.nuclear();
    if (!ct || !pet) {
        std::printf("reshaping skipped: the default pair is not a CT and an emission volume\n");
        return;
    }
    std::printf("reshaping %s with %s:\n", describe(ct).c_str(), describe(pet).c_str());

    timeStep("grid 2 x 2 -> 3 x 4", repeat,
             [&] {
                 w.layout().applyGridPreset(PaneGridPreset::quad());
                 w.assignedPanes.set({});
             },
             [&] { w.layout().applyGridPreset(PaneGridPreset{3, 4, false}); });

    const BrowserSeries fusion{w.study().browserSession, BrowserSeries::Kind::volume, pet->id(), true};
    bool dropped = true;
    timeStep("fusion drop of the PET onto slot 4", repeat,
             [&] {
                 if (!w.assignedPanes().contains(4)) w.makeSlot(4);
                 w.assignedPanes().at(4)->loading().showVolume(ct);
             },
             [&] { dropped = w.loading().acceptDrop(fusion, 4, std::nullopt) && dropped; });
    const std::shared_ptr<Workspace> slot = w.assignedPanes().at(4);
    std::printf("  slot 4: %s over %s, %s\n", describe(slot->nuclear()).c_str(), describe(slot->anatomy()).c_str(),
                dropped ? "placed" : "REFUSED");

    w.activeAssignment.set(std::nullopt);
    w.focus(Pane::fused);
    timeStep("open the VRT tab", repeat, [&] { w.tabs().vrtTab.set(nullptr); }, [&] { w.tabs().openVRT(); });
    const Workspace& vrtTab = *w.tabs().vrtTab();
    std::printf("  VRT tab: %s over %s, activity peak %.6g, limit %.6g\n", describe(vrtTab.nuclear()).c_str(),
                describe(vrtTab.anatomy()).c_str(), vrtTab.vrt().sourceActivityPeak, vrtTab.vrt().vrtActivityLimit);
    timeStep("open the oblique tab", repeat, [&] { w.tabs().closeObliqueTab(); }, [&] { w.tabs().openObliqueTab(); });
    std::printf("  oblique tab: %s over %s\n", describe(w.tabs().obliqueTab()->nuclear()).c_str(),
                describe(w.tabs().obliqueTab()->anatomy()).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> folders;
    int threads = 0, repeat = 20;
    bool bqml = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (option == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (option == "--bqml") bqml = true;
        else if (!option.starts_with("--") && folders.size() < 2) folders.push_back(option);
        else {
            std::fprintf(stderr, "usage: layout_bench [STUDY [PRIOR]] [--threads N] [--repeat R] [--bqml]\n");
            return 2;
        }
    }
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return 1;
    }

    // Private user folders: the settings, the user defaults and the
    // database of this run never touch the user's.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/cardenor-layout-bench-XXXXXX"));
    if (!home.isValid()) return 1;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString path = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        qputenv(name, path.toLocal8Bit());
    }
    QCoreApplication app(argc, argv);
    StationConfiguration settings = StationPreferences::snapshot();
    settings.databasePath = home.filePath(QStringLiteral("Database"));
    if (const auto error = StationPreferences::shared().update(settings)) {
        std::fprintf(stderr, "cannot set the database folder: %s\n", text(*error).c_str());
        return 1;
    }
    std::printf("%zu threads\n", parallelThreadCount());

    Workspace w;
    if (folders.empty()) {
        auto start = bench::Clock::now();
        StudyImport study;
        bench::Random random{0x9E3779B97F4A7C15ull};
        addAcquisition(study, 1, "20240101", bqml, random);
        addAcquisition(study, 2, "20240301", bqml, random);
        std::printf("synthetic study: two acquisitions of a 512 x 512 x 400 CT and a 400 x 400 x 300 PET (%s), "
                    "built in %.0f ms\n", bqml ? "BQML" : "SUVbw", milliseconds(start));
        start = bench::Clock::now();
        w.study().installStudyImport(study, QStringLiteral("/synthetic/Study"), false);
        std::printf("install: %.2f ms\n", milliseconds(start));
    } else {
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const QString folder = QString::fromStdString(folders[i]);
            auto start = bench::Clock::now();
            const StudyImport study = WorkspaceStudy::readStudyImport(folder, StationPreferences::snapshot());
            std::printf("%s %s: %zu volumes, %zu reference series, read in %.0f ms\n", i == 0 ? "study" : "prior",
                        folders[i].c_str(), study.volumes.size(), study.references.size(), milliseconds(start));
            for (const QString& issue : study.issues) std::printf("  issue: %s\n", text(issue).c_str());
            start = bench::Clock::now();
            w.study().installStudyImport(study, folder, i > 0);
            std::printf("install: %.2f ms\n", milliseconds(start));
        }
    }
    std::printf("default pair: %s over %s\n", describe(w.nuclear()).c_str(), describe(w.anatomy()).c_str());
    std::printf("pairing notice: \"%s\"\n", text(w.loading().pairingNotice()).c_str());

    auto start = bench::Clock::now();
    w.comparison().applyComparison(WorkspaceComparison::comparisonPreset);
    std::printf("comparison 2 x 4: %.2f ms\n", milliseconds(start));
    printComparison(w);
    std::printf("alignment on loading the rows:\n");
    printAlignment(w);

    if (w.comparison().scanOffset()) w.comparison().toggleScanAlignment(false);
    start = bench::Clock::now();
    w.comparison().toggleScanAlignment(false);
    std::printf("automatic alignment: %.3f ms\n", milliseconds(start));
    printAlignment(w);

    std::vector<double> times;
    for (int run = 0; run < repeat; ++run) {
        w.comparison().endComparison();
        start = bench::Clock::now();
        w.comparison().applyComparison(PaneGridPreset{2, 6, false});
        times.push_back(milliseconds(start));
    }
    std::sort(times.begin(), times.end());
    std::printf("comparison 2 x 6 (%zu slots), %d runs: best %.2f ms, median %.2f ms\n", w.assignedPanes().size(),
                repeat, times.front(), times[times.size() / 2]);

    reshape(w, repeat);
    QThreadPool::globalInstance()->waitForDone();  // the couch searches of the VRT tabs
    return 0;
}
