// grid_bench [--threads N] [--rounds R] [--steps S]
//
// Shows a synthetic PET/CT (a CT of 192 × 192 × 96 and a PET of 96 × 96 × 48
// over the same box, one frame of reference) in a window-sized pane grid
// (1380 × 860, offscreen, GL through EGL) and steps through the 14 grid
// presets and the four comparison grids R times (10 by default). It prints
// the milliseconds per switch until the grid is laid out again (the
// workspace operation, the grid's refresh and its placement) and the number
// of Viewports made; then the same for S zoom steps (2,000 by default) on a
// 2 × 6 custom comparison, turning the event loop after each, where no
// Viewport may be made.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "WindowProcess.h"
#include "commands/PaneGridCells.h"
#include "commands/views/ViewportGridLayout.h"
#include "commands/views/WorkstationGrid.h"
#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "render/gpu/GpuEngine.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

using namespace cardenor;

namespace {

std::shared_ptr<Volume> synthetic(const QString& modality, Int3 size, float spacing)
{
    Volume::Parameters p;
    p.name = modality + QStringLiteral(" synthetic");
    p.modality = modality;
    p.study = QStringLiteral("1.2.826.0.1.3680043.9.7777");
    p.size = size;
    p.spacing = {spacing, spacing, spacing};
    p.origin = {-(size.x - 1) * spacing / 2, -(size.y - 1) * spacing / 2, -(size.z - 1) * spacing / 2};
    p.frame = QStringLiteral("1.2.826.0.1.3680043.9.7777.1");
    p.unit = modality == u"CT" ? QStringLiteral("HU") : QStringLiteral("SUVbw");
    p.sourceStack = QStringLiteral("bench/") + modality;
    p.voxels.resize(std::size_t(size.x) * std::size_t(size.y) * std::size_t(size.z));
    std::size_t i = 0;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const double r = std::hypot(x - size.x / 2.0, y - size.y / 2.0) / (size.x / 2.0);
                const double hot = std::hypot(x - size.x * 0.4, y - size.y * 0.45, z - size.z * 0.5) / size.x;
                p.voxels[i++] = modality == u"CT" ? (r < 0.8 ? 40.0f : -1000.0f)
                                                  : float(hot < 0.06 ? 12.0 : r < 0.8 ? 1.5 : 0.0);
            }
    return Volume::make(std::move(p));
}

void turn() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace

int main(int argc, char** argv)
{
    int threads = 0, rounds = 10, steps = 2000;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (option == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (option == "--steps" && i + 1 < argc) steps = std::max(1, std::atoi(argv[++i]));
    }
    const std::unique_ptr<QTemporaryDir> home = bench::prepareWindowProcess("grid-bench", threads);
    if (!home) return 1;
    QApplication application(argc, argv);
    try {
        std::printf("GL renderer: %s\n", GpuEngine::shared().deviceName().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the GPU engine did not start: %s\n", error.what());
        return 1;
    }

    const auto ct = synthetic(QStringLiteral("CT"), {192, 192, 96}, 2.0f);
    const auto pet = synthetic(QStringLiteral("PT"), {96, 96, 48}, 4.0f);
    Workspace m;
    m.volumes.set({ct, pet});
    m.loading().install(ct, pet, ct->worldCenter());

    QWidget window;
    window.resize(1380, 860);
    // What a window hands its panes.
    CTWindowLibrary windows(UserDefaults::standard(), StationPreferences::shared());
    Viewport::Environment environment;
    environment.windows = &windows;
    environment.settings = &StationPreferences::shared();
    environment.defaults = &UserDefaults::standard();
    auto* grid = new WorkstationGrid(m, m, environment, &window);
    grid->setGeometry(window.rect());
    window.show();
    bench::runUntil([] { return false; }, 0.5);

    std::vector<std::pair<PaneGridPreset, bool>> switches;
    for (const PaneGridPreset& preset : PaneGridPreset::presets()) switches.push_back({preset, false});
    for (const PaneGridPreset& preset : comparisonGrids()) switches.push_back({preset, true});

    double switching = 0;
    int switchCount = 0;
    const int madeBefore = WorkstationGrid::viewportsMade();
    for (int round = 0; round < rounds; ++round)
        for (const auto& [preset, comparison] : switches) {
            QElapsedTimer clock;
            clock.start();
            if (comparison)
                m.comparison().applyComparison(preset);
            else
                m.layout().applyGridPreset(preset);
            grid->refreshNow();
            grid->gridLayout()->activate();
            switching += double(clock.nsecsElapsed()) / 1e6;
            ++switchCount;
            turn();  // the canvases start and draw outside the measured time
            if (m.layout().maximizedPane() || m.maximizedAssignment()) {
                m.layout().maximizedPane.set(std::nullopt);
                m.maximizedAssignment.set(std::nullopt);
                turn();
            }
        }
    std::printf("grid switches: %d, %.2f ms per switch to the laid-out grid, %d Viewports made\n", switchCount,
                switching / switchCount, WorkstationGrid::viewportsMade() - madeBefore);

    m.comparison().applyComparison({2, 6, false});
    grid->refreshNow();
    bench::runUntil([] { return false; }, 0.5);
    const int madeBeforeZoom = WorkstationGrid::viewportsMade();
    Workspace& active = m.activeSlotWorkspace();
    QElapsedTimer clock;
    clock.start();
    for (int step = 0; step < steps; ++step) {
        active.setZoom(1.0f + 0.5f * float(step % 40) / 40.0f, active.focusedPane());
        turn();
    }
    std::printf("zoom steps on a 2x6 comparison (%zu cells): %d, %.3f ms per step, %d Viewports made\n",
                grid->cells().size(), steps, double(clock.nsecsElapsed()) / 1e6 / steps,
                WorkstationGrid::viewportsMade() - madeBeforeZoom);
    return 0;
}
