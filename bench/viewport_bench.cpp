// viewport_bench FOLDER [--threads N] [--steps S] [--still] [--input]
//
// Reads the PET/CT study in FOLDER with the workstation's reader (the study
// that make_open_bench_data.py writes: 600 CT slices of 512 × 512 and 300
// PET slices of 200 × 200, one frame of reference) into a 1380 × 860 window
// holding a 2 × 2 grid of Viewports: the fused axial, sagittal and coronal
// slice panes of the MPR grid and the 3D MIP, playing, turned by 2° after
// each frame it shows. While the MIP turns, it makes S window/level steps
// (60 by default) as a drag step makes them (WorkspaceWindows::setAnatomicalWindow
// on the focused pane of a synchronised workspace, 16 ms after the last
// step was shown), and prints the time from a step until each slice pane
// has shown a frame with the new window (the GPU canvas's frame read back
// and handed to the widget): median, 95th percentile and worst, and the
// frames per second of the MIP pane over the same time.
//
// Two runs: the GPU engine on every pane, then the CPU engine on the
// projection pane (the slice panes stay on the GPU). --threads N confines
// the process, the CPU caster and Mesa's llvmpipe to N processors; --still
// keeps the MIP still (the slice panes alone, for comparison). --input
// makes each step a pointer move of a window-tool drag on the fused axial
// pane, sent to the pane's input view as a mouse event, and also prints
// the time the input view spent on each move (its own work and the
// workspace change it makes, before anything is drawn).
//
// --slice: with the MIP turning as the workstation turns it (the default
// cine: 15 frames/s, 1° a frame), S slice steps of the axial pane, each the
// step of one wheel notch, and the time from a step until the axial pane
// has shown it, once the MIP has gone round. --idle: with the MIP turning so, the revolutions until one
// is replayed without rendering, then the process's CPU over 10 s (from
// /proc), and over 5 s with the MIP paused. --cpu: the CPU engine run alone.
//
// viewport_bench --cards [--threads N]: the statistics card of a sphere of
// radius 30 mm on a PET (200 × 200 × 300 voxels of 4 mm, made in memory),
// moved 60 times at 60 Hz as a handle drag moves it (the mark replaced on
// every step): the samples started and cancelled, and the time from the
// last move until the card shows the values of the final position; then
// the time of one MIP-callout drag step, which writes the mark's box file.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise,
// with private settings folders (the user's settings are not touched).
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "WindowProcess.h"
#include "app/WorkstationContent.h"
#include "core/Parallel.h"
#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "render/RevolutionFrames.h"
#include "render/gpu/GpuEngine.h"
#include "render/views/CPUProjectionCanvas.h"
#include "render/views/GpuCanvas.h"
#include "database/StudyAnnotations.h"
#include "measure/PatientNotes.h"
#include "viewport/MIPCallouts.h"
#include "viewport/RegionCallout.h"
#include "viewport/views/Viewport.h"
#include "viewport/views/ViewportInput.h"
#include "database/StudyImport.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

using namespace cardenor;
using bench::runUntil;

namespace {

void runFor(double seconds)
{
    runUntil([] { return false; }, seconds);
}

// Runs the event loop for a while without polling (the idle figures).
void waitInLoop(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

struct Result {
    std::vector<double> latencies;  // ms, one per slice pane and step
    std::vector<double> perPane[3];
    int mipFrames = 0;
    double seconds = 0;
    int missed = 0;  // steps whose frames did not all arrive within 10 s
    std::vector<double> handler;  // ms in the input view per pointer move (--input)
};

// A mouse event of the left button sent to the input view.
void sendMouse(QWidget* input, QEvent::Type type, QPointF at)
{
    QMouseEvent event(type, at, input->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(input, &event);
}

// A 2 × 2 grid of Viewports over one workspace: the fused axial,
// sagittal and coronal slice panes and the 3D MIP.
struct Grid {
    std::unique_ptr<Workspace> model = std::make_unique<Workspace>();
    std::unique_ptr<CTWindowLibrary> windows;
    Viewport::Environment environment;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::vector<Viewport*> panes;
    std::vector<GpuCanvas*> slices;
    std::vector<int> shown = std::vector<int>(3, 0);

    Grid(const StudyImport& study, const QString& folder, ComputeEngine engine)
    {
        // As a reader picks it (on a software rasteriser the GPU only so).
        StationPreferences::shared().pickComputeEngine(engine);
        Workspace& w = *model;
        w.study().installStudyImport(study, folder, false);
        w.layout().applyArrangement(GridLayout::mpr);
        if (!w.anatomy() || !w.nuclear()) {
            std::fprintf(stderr, "the folder holds no PET/CT pair\n");
            std::exit(1);
        }
        w.focus(Pane::axial);
        // What a window hands its panes.
        windows = std::make_unique<CTWindowLibrary>(UserDefaults::standard(), StationPreferences::shared());
        environment.windows = windows.get();
        environment.settings = &StationPreferences::shared();
        environment.defaults = &UserDefaults::standard();
        auto* grid = new QGridLayout(window.get());
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(1);
        const Pane layout[] = {Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
        for (int i = 0; i < 4; ++i) {
            auto* v = new Viewport(w, layout[i], environment, {}, window.get());
            grid->addWidget(v, i / 2, i % 2);
            panes.push_back(v);
        }
        for (int i = 0; i < 3; ++i) {
            auto* canvas = qobject_cast<GpuCanvas*>(panes[std::size_t(i)]->canvas()->widget());
            if (!canvas) {
                std::fprintf(stderr, "the GPU engine did not start\n");
                std::exit(1);
            }
            slices.push_back(canvas);
            QObject::connect(canvas, &GpuCanvas::frameShown, [this, i] { ++shown[std::size_t(i)]; });
        }
    }
    ~Grid()
    {
        window.reset();  // the panes before the workspace
    }
    QWidget* mipCanvas() const { return panes[3]->canvas()->widget(); }
};

Result run(const StudyImport& study, const QString& folder, ComputeEngine engine, int steps, bool still,
           bool throughInput)
{
    Grid g(study, folder, engine);
    Workspace& w = *g.model;
    std::vector<Viewport*>& panes = g.panes;
    std::vector<GpuCanvas*>& slices = g.slices;
    std::vector<int>& shown = g.shown;
    QWidget& window = *g.window;

    // The MIP turns by 2° after each frame it shows.
    int mipFrames = 0;
    bool turning = false;
    const auto turn = [&w, &mipFrames, &turning] {
        ++mipFrames;
        if (turning) w.cine().setProjectionAngle(w.cine().projectionAngle(Pane::mip) + 2, Pane::mip);
    };
    Viewport& mip = *panes[3];
    if (auto* gpu = qobject_cast<GpuCanvas*>(mip.canvas()->widget())) {
        QObject::connect(gpu, &GpuCanvas::frameShown, turn);
    } else if (auto* cpu = qobject_cast<CPUProjectionCanvas*>(mip.canvas()->widget())) {
        auto last = std::make_shared<qint64>(0);
        QObject::connect(&cpu->frames(), &CPUProjectionFrames::changed, [cpu, last, turn] {
            const QImage& image = cpu->frames().image();
            if (image.isNull() || image.cacheKey() == *last) return;
            *last = image.cacheKey();
            turn();
        });
    }
    w.cine().rotating.set(!still);

    window.resize(1380, 860);
    window.show();
    const auto start = bench::Clock::now();
    if (!runUntil([&] { return std::all_of(shown.begin(), shown.end(), [](int n) { return n > 0; }) && mipFrames > 0; },
                  300)) {
        std::fprintf(stderr, "no first frame in every pane\n");
        std::exit(1);
    }
    std::printf("  first frames in all four panes after %.2f s\n", bench::secondsSince(start));
    runFor(0.5);
    turning = !still;
    if (turning) turn();

    // A window-tool drag on the axial pane, away from its crosshair.
    ViewportInput* input = throughInput ? panes[0]->inputView() : nullptr;
    const QPointF pressed = input ? QPointF(input->width() * 0.75, input->height() * 0.75) : QPointF();
    if (input) {
        w.tools().tool.set(DrawTool::window);
        sendMouse(input, QEvent::MouseButtonPress, pressed);
    }

    Result result;
    const int mipBefore = mipFrames;
    const auto measured = bench::Clock::now();
    for (int step = 0; step < steps; ++step) {
        std::vector<int> target(3);
        for (int i = 0; i < 3; ++i) target[std::size_t(i)] = slices[std::size_t(i)]->framesDrawn() + 1;
        const float width = step % 2 ? 400 : 350;
        const float level = step % 2 ? 40 : 60;
        const auto t0 = bench::Clock::now();
        if (input) {
            sendMouse(input, QEvent::MouseMove, pressed + QPointF(step % 2 ? 10 : 20, step % 2 ? 0 : -5));
            result.handler.push_back(1000 * bench::secondsSince(t0));
        } else {
            w.windowing().setAnatomicalWindow(width, level, std::nullopt, Pane::axial);
        }
        std::vector<bool> done(3, false);
        const bool all = runUntil(
            [&] {
                for (int i = 0; i < 3; ++i)
                    if (!done[std::size_t(i)] && shown[std::size_t(i)] >= target[std::size_t(i)]) {
                        done[std::size_t(i)] = true;
                        const double ms = 1000 * bench::secondsSince(t0);
                        result.latencies.push_back(ms);
                        result.perPane[i].push_back(ms);
                    }
                return std::all_of(done.begin(), done.end(), [](bool d) { return d; });
            },
            10);
        if (!all) ++result.missed;
        runFor(0.016);  // the next drag step
    }
    result.seconds = bench::secondsSince(measured);
    result.mipFrames = mipFrames - mipBefore;
    if (input) sendMouse(input, QEvent::MouseButtonRelease, pressed);
    w.cine().rotating.set(false);
    return result;
}

// The process's CPU seconds so far (user and system, from /proc).
double processCPUSeconds()
{
    std::FILE* file = std::fopen("/proc/self/stat", "r");
    if (!file) return 0;
    char text[4096] = {};
    const std::size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[read] = 0;
    // Fields after the command name, which is in parentheses: utime is the
    // 14th field, stime the 15th.
    const char* rest = std::strrchr(text, ')');
    if (!rest) return 0;
    unsigned long long utime = 0, stime = 0;
    int field = 2;
    for (const char* c = rest + 1; *c && field < 15; ++c)
        if (*c == ' ') {
            ++field;
            if (field == 14) utime = std::strtoull(c + 1, nullptr, 10);
            if (field == 15) stime = std::strtoull(c + 1, nullptr, 10);
        }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The MIP turned as the workstation turns it: a 60 Hz timer that steps the
// cine at the settings' frame rate (15 frames/s, 1° a frame by default).
struct Cine {
    QTimer timer;
    double last = -1;
    int ticks = 0;
    explicit Cine(Workspace& w)
    {
        const double interval = cineInterval(w.settings.current()->fps);
        const auto start = bench::Clock::now();
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1000 / 60);
        QObject::connect(&timer, &QTimer::timeout, [this, &w, interval, start] {
            const double now = bench::secondsSince(start);
            if (last >= 0 && now - last < interval) return;
            last = now;
            ++ticks;
            w.cine().cineTick();
        });
        timer.start();
    }
};

// Frames the MIP pane rendered and replayed so far.
std::pair<int, int> mipFrames(QWidget* canvas)
{
    if (auto* gpu = qobject_cast<GpuCanvas*>(canvas)) return {gpu->framesDrawn(), gpu->framesReplayed()};
    if (auto* cpu = qobject_cast<CPUProjectionCanvas*>(canvas))
        return {cpu->frames().rendersStarted(), cpu->framesReplayed()};
    return {0, 0};
}

// With the default rotating MIP: S slice steps of the axial pane (a wheel
// step each, 100 ms apart), the time from a step until the axial pane has
// shown it; with `idle`, the CPU the process spends over 10 s once the MIP
// has gone round without rendering a frame.
void runCine(const StudyImport& study, const QString& folder, ComputeEngine engine, int steps, bool idle)
{
    Grid g(study, folder, engine);
    Workspace& w = *g.model;
    w.cine().rotating.set(true);
    g.window->resize(1380, 860);
    g.window->show();
    if (!runUntil([&] { return std::all_of(g.shown.begin(), g.shown.end(), [](int n) { return n > 0; }); }, 300)) {
        std::fprintf(stderr, "no first frame in every pane\n");
        std::exit(1);
    }
    Cine cine(w);
    const double step = w.settings.current()->cineStep;
    const int perRevolution = int(std::lround(360.0 / std::max(step, 1e-3)));
    if (idle) {
        // Round until a whole revolution was replayed (at most 5).
        int revolutions = 0;
        for (; revolutions < 5; ++revolutions) {
            const auto before = mipFrames(g.mipCanvas());
            const int ticks = cine.ticks;
            while (cine.ticks < ticks + perRevolution) waitInLoop(0.5);
            const auto after = mipFrames(g.mipCanvas());
            std::printf("  revolution %d: %d ticks, MIP frames rendered %d, replayed %d\n", revolutions + 1,
                        cine.ticks - ticks, after.first - before.first, after.second - before.second);
            if (after.first == before.first) break;
        }
        const double cpu0 = processCPUSeconds();
        const auto t0 = bench::Clock::now();
        const auto before = mipFrames(g.mipCanvas());
        waitInLoop(10);
        const double cpu = processCPUSeconds() - cpu0, wall = bench::secondsSince(t0);
        const auto after = mipFrames(g.mipCanvas());
        std::printf("  idle, MIP turning: %.1f %% of one core over %.1f s (%d ticks; MIP frames rendered %d, "
                    "replayed %d; frames kept %.1f MiB)\n",
                    100 * cpu / wall, wall, cine.ticks, after.first - before.first, after.second - before.second,
                    double(revolution::bytesHeld()) / 1048576.0);
        w.cine().rotating.set(false);
        waitInLoop(1);
        const double paused0 = processCPUSeconds();
        waitInLoop(5);
        std::printf("  idle, MIP paused: %.1f %% of one core\n", 100 * (processCPUSeconds() - paused0) / 5);
        return;
    }
    // The reader reads while the MIP keeps turning: the steps start once it
    // has gone round.
    while (cine.ticks < perRevolution) waitInLoop(0.5);
    std::vector<double> latencies;
    int missed = 0;
    for (int i = 0; i < steps; ++i) {
        const int target = g.shown[0] + 1;
        const auto t0 = bench::Clock::now();
        w.cine().advanceSlice(Pane::axial);
        if (runUntil([&] { return g.shown[0] >= target; }, 10))
            latencies.push_back(1000 * bench::secondsSince(t0));
        else
            ++missed;
        runFor(0.1);
    }
    std::printf("  slice step to axial pane shown, MIP turning after one revolution: median %.1f ms, p95 %.1f ms, worst %.1f ms (%zu "
                "steps%s)\n",
                percentile(latencies, 0.5), percentile(latencies, 0.95), percentile(latencies, 1.0), latencies.size(),
                missed ? ", some not shown within 10 s" : "");
}

void report(const char* title, const Result& r)
{
    std::printf("%s\n", title);
    std::printf("  window step to slice pane shown: median %.1f ms, p95 %.1f ms, worst %.1f ms (%zu samples",
                percentile(r.latencies, 0.5), percentile(r.latencies, 0.95), percentile(r.latencies, 1.0),
                r.latencies.size());
    if (r.missed) std::printf(", %d steps not shown within 10 s", r.missed);
    std::printf(")\n  median per pane: axial %.1f ms, sagittal %.1f ms, coronal %.1f ms\n", percentile(r.perPane[0], 0.5),
                percentile(r.perPane[1], 0.5), percentile(r.perPane[2], 0.5));
    std::printf("  MIP pane: %d frames in %.1f s, %.1f frames/s\n", r.mipFrames, r.seconds,
                r.seconds > 0 ? r.mipFrames / r.seconds : 0.0);
    if (!r.handler.empty())
        std::printf("  input view per pointer move: median %.3f ms, p95 %.3f ms, worst %.3f ms\n",
                    percentile(r.handler, 0.5), percentile(r.handler, 0.95), percentile(r.handler, 1.0));
}

std::shared_ptr<Volume> syntheticPET()
{
    Volume::Parameters p;
    p.name = QStringLiteral("Synthetic PET");
    p.modality = QStringLiteral("PT");
    p.study = QStringLiteral("1.2.3");
    p.size = {200, 200, 300};
    p.spacing = {4, 4, 4};
    p.origin = {-398, -398, -598};
    p.frame = QStringLiteral("1.2.3.9");
    p.unit = QStringLiteral("SUVbw");
    p.sourceStack = QStringLiteral("1.2.3/PT");
    p.voxels.resize(std::size_t(200) * 200 * 300);
    for (std::size_t i = 0; i < p.voxels.size(); ++i) p.voxels[i] = float((i * 2654435761u) % 1000) / 100.0f;
    return Volume::make(std::move(p));
}

int runCards()
{
    const auto pet = syntheticPET();
    std::printf("statistics card of a 30 mm sphere on a 200 x 200 x 300 PET, %d pool threads\n",
                QThreadPool::globalInstance()->maxThreadCount());
    ImageMeasurement mark;
    mark.tool = DrawTool::voi;
    mark.normal = {0, 0, 1};
    const auto inputsAt = [&](Float3 centre) {
        mark.a = centre;
        mark.b = centre + Float3{30, 0, 0};
        RegionCallout::Inputs inputs;
        inputs.card = StatisticsCard{mark, {0, 0, 138, 110}, Pane::fused, {}, StatisticsCard::compactSize, false};
        inputs.region = *mark.region();
        inputs.volume = pet;
        inputs.threshold = 2.5f;
        return inputs;
    };
    RegionCallout callout(inputsAt({0, 0, 0}));
    Float3 centre{0, 0, 0};
    auto lastMove = bench::Clock::now();
    for (int step = 1; step <= 60; ++step) {
        const auto due = bench::Clock::now() + std::chrono::microseconds(16667);
        centre = Float3{float(step), float(step) * 0.5f, 0};
        lastMove = bench::Clock::now();
        callout.setInputs(inputsAt(centre));
        if (step < 60)
            while (bench::Clock::now() < due) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    runUntil([&] { return callout.displayedStatistics().has_value(); }, 30);
    const double shown = bench::secondsSince(lastMove) * 1000;
    std::printf("  samples started %d, cancelled %d; last move to final values shown: %.1f ms%s\n",
                callout.samplesStarted(), callout.samplesCancelled(), shown,
                callout.displayedStatistics() ? "" : " (not shown within 30 s)");

    // One MIP-callout drag step: the anchor stored and the box file written.
    QTemporaryDir database;
    Workspace w;
    w.marks().patientNotes->annotationFiles().setDatabaseFolder([path = database.path()] { return path; });
    w.loading().install(nullptr, pet, {0, 0, 0});
    mark.emissionSourceID = pet->id();
    const int steps = 100;
    const auto start = bench::Clock::now();
    for (int i = 0; i < steps; ++i)
        mipCallouts::move(w.marks(), mark.id, pet, Pane::mip, Point{100.0 + i, 80}, Size{400, 300});
    w.marks().patientNotes->annotationFiles().finishWrites();
    std::printf("  MIP callout drag step (anchor stored, box file written): %.3f ms per step\n",
                bench::secondsSince(start) * 1000 / steps);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--cards") {
        int threads = 0;
        for (int i = 2; i + 1 < argc; ++i)
            if (std::string(argv[i]) == "--threads") threads = std::atoi(argv[i + 1]);
        const std::unique_ptr<QTemporaryDir> home = bench::prepareWindowProcess("viewport-bench", threads);
        if (!home) return 1;
        QApplication application(argc, argv);
        if (threads > 0) QThreadPool::globalInstance()->setMaxThreadCount(threads);
        return runCards();
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: viewport_bench FOLDER [--threads N] [--steps S] [--still | --slice | --idle [--cpu]] [--input] | --cards "
                     "[--threads N]\n");
        return 2;
    }
    int threads = 0, steps = 60;
    bool still = false;
    bool throughInput = false;
    bool slice = false, idle = false, cpuOnly = false;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--still") still = true;
        else if (option == "--slice") slice = true;
        else if (option == "--idle") idle = true;
        else if (option == "--cpu") cpuOnly = true;
        else if (option == "--input") throughInput = true;
        else if (option == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (option == "--steps" && i + 1 < argc) steps = std::max(1, std::atoi(argv[++i]));
    }
    const std::unique_ptr<QTemporaryDir> home = bench::prepareWindowProcess("viewport-bench", threads);
    if (!home) return 1;
    QApplication application(argc, argv);

    const QString folder = QString::fromLocal8Bit(argv[1]);
    const auto readStart = bench::Clock::now();
    const StudyImport study = StudyImport::readFolder(folder);
    std::printf("%s: %zu volumes read in %.1f s, %zu threads\n", argv[1], study.volumes.size(),
                bench::secondsSince(readStart), parallelThreadCount());
    for (const auto& volume : study.volumes)
        std::printf("  %s %lld x %lld x %lld\n", qPrintable(volume->modality()), static_cast<long long>(volume->size().x),
                    static_cast<long long>(volume->size().y), static_cast<long long>(volume->size().z));
    try {
        std::printf("GL renderer: %s\n", GpuEngine::shared().deviceName().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the GPU engine did not start: %s\n", error.what());
        return 1;
    }

    if (slice || idle) {
        for (const ComputeEngine engine : {ComputeEngine::gpu, ComputeEngine::cpu}) {
            if (cpuOnly && engine == ComputeEngine::gpu) continue;
            std::printf("%s\n", engine == ComputeEngine::gpu ? "GPU engine on every pane"
                                                              : "CPU engine on the projection pane");
            runCine(study, folder, engine, steps, idle);
        }
        return 0;
    }
    report("GPU engine on every pane", run(study, folder, ComputeEngine::gpu, steps, still, throughInput));
    report("CPU engine on the projection pane", run(study, folder, ComputeEngine::cpu, steps, still, throughInput));
    return 0;
}
