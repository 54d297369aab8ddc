// vrt_edit_bench [FOLDER] [--threads N] [--graph]
//
// The edits of a VRT view, on the synthetic 512 × 512 × 400 trunk of
// render_bench with a couch plate under its back, or on the first CT of
// FOLDER:
//   - the table mask of the scanner-couch search: grid size, marked cells
//     and the time of the search on its (one) thread;
//   - the main-thread time of `finishSculptOutline` for a 300-point lasso
//     over 400 × 300 points of a 512 × 512 pane (rasterising and the
//     automatic depth);
//   - the time from a step of the Near slider, from a change of preset, from
//     a step of the tissue opacity slider and from a step of a crop face
//     drag to the VRT pane's new CPU picture of 512 × 512 (the request and
//     the ray casting as the canvas runs them): median, 95th percentile,
//     worst; for the Near step also to the 312-px preview the canvas
//     shows first;
//   - the HU histogram of the curve editor over the whole CT;
//   - the transfer graph: a VRT pane of 512 × 512 over the CT in the bone
//     look with the built-in "Bone + Soft Tissue" curve and the tool
//     panel's graph beside it (first a picture of that look by side, full
//     and as a drag's quick preview); mouse events drag the bone layer's
//     node at 480 HU for 3 s at 60 events per second, then release. Per
//     drag event from the first that moves the curve (those before it lie
//     within the 3 points a press may wander and change nothing):
//     the time until the pane shows a picture that holds that step's curve
//     or a later one (median, 95th percentile, worst) with the longer side
//     of those pictures; per delivered curve, the main-thread time from the
//     event (or the delivery timer) to the request handed to the canvas
//     (seen between two events of the main thread);
//     and the time from the release to the polished picture. Once on the
//     CPU engine, then on the GPU engine for comparison (no request figure
//     there: the GPU canvas draws the look itself).
// --threads N confines the process (and Mesa's llvmpipe) to N processors
// first; --graph times only the transfer graph on the CPU engine. Views
// run on the offscreen platform unless QT_QPA_PLATFORM names another, with
// private settings folders.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <vector>

#include <QApplication>
#include <QMouseEvent>

#include "BenchTrunk.h"
#include "BenchVolumes.h"
#include "WindowProcess.h"
#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "render/CPUProjectionRender.h"
#include "render/CPUProjectionRequest.h"
#include "render/gpu/GpuEngine.h"
#include "render/views/CPUProjectionCanvas.h"
#include "render/views/GpuCanvas.h"
#include "scene/VRTFilterCurve.h"
#include "viewport/views/Viewport.h"
#include "vrt/VRTControls.h"
#include "vrt/VRTCutSelection.h"
#include "vrt/views/VRTCurveEditor.h"
#include "vrt/views/VRTToolPanel.h"
#include "vrt/views/VRTTransferGraph.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLoading.h"

using namespace cardenor;
using namespace cardenor::bench;

namespace {

constexpr int side = 512;

struct Summary {
    double median = 0, p95 = 0, worst = 0;
};

Summary summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95), ms.back()};
}

void print(const char* what, const Summary& s)
{
    std::printf("%-34s median %7.1f ms   95th %7.1f ms   worst %7.1f ms\n", what, s.median, s.p95, s.worst);
}

double pictureMs(Workspace& w, const Camera& camera, int longer = side)
{
    const auto start = Clock::now();
    const QImage image =
        renderRequestImage(makeCPUProjectionRequest(w, Pane::anatomy, camera, true), longer, RayCancellation());
    if (image.isNull()) std::fprintf(stderr, "no picture\n");
    return secondsSince(start) * 1000;
}

double msSince(Clock::time_point start) { return secondsSince(start) * 1000; }

// A left-button mouse event sent straight to the graph.
void sendMouse(QWidget& graph, QEvent::Type type, QPointF at)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, graph.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
    QApplication::sendEvent(&graph, &event);
}

// Timestamps the firings of the graph's delivery timer.
class TimerWatch : public QObject {
public:
    std::optional<Clock::time_point> fired;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer) fired = Clock::now();
        return false;
    }
};

// Calls a function before each event the application delivers, so that a
// change one event makes is seen when it is made, not after the paints that
// follow it in the same pass of the event loop.
class EventBoundaries : public QObject {
public:
    explicit EventBoundaries(std::function<void()> before) : before_(std::move(before))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EventBoundaries() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent*) override
    {
        before_();
        return false;
    }

private:
    std::function<void()> before_;
};

// The drag of the bone node on one engine, with the figures printed.
void dragBoneNode(const std::shared_ptr<Volume>& ct, ComputeEngine engine)
{
    StationPreferences& settings = StationPreferences::shared();
    settings.pickComputeEngine(engine);
    CTWindowLibrary library(UserDefaults::standard(), settings);
    Workspace w;
    w.loading().install(ct, nullptr, ct->worldCenter());
    w.isVRT.set(true);
    w.cine().rotating.set(false);
    w.cine().setPlaying(false, Pane::anatomy);
    w.vrt().tissue.set(Tissue::bone);
    const WidthLevel bone = window(Tissue::bone, *ct);
    w.vrt().applyVRTWindow(bone.width, bone.level, std::nullopt);
    const VRTFilterCurve& boneSoft = VRTFilterCurve::builtIn().front();
    w.vrt().applyColorCurve(boneSoft.curve, boneSoft.id);

    auto view = std::make_unique<Viewport>(
        w, Pane::anatomy, Viewport::Environment{std::nullopt, &library, &settings, PaneCanvasMaker::standard(),
                                                &UserDefaults::standard()});
    view->resize(side, side);
    view->show();
    auto panel = std::make_unique<VRTToolPanel>(w, settings);
    panel->resize(300, 900);
    panel->show();
    bench::runUntil([] { return false; }, 0.2);
    if (!panel->curveEditor()) {
        std::fprintf(stderr, "the panel shows no curve editor\n");
        return;
    }
    VRTTransferGraph& graph = panel->curveEditor()->graph();
    auto* cpu = qobject_cast<CPUProjectionCanvas*>(view->canvas()->widget());
    auto* gpu = qobject_cast<GpuCanvas*>(view->canvas()->widget());
    if (!cpu && !gpu) {
        std::fprintf(stderr, "no canvas on the pane\n");
        return;
    }
    const auto settled = [&] {
        if (cpu) {
            const CPUProjectionFrames& f = cpu->frames();
            return !f.image().isNull() && !f.isRunning() && !f.hasPendingRequest() && !f.isPolishing();
        }
        return gpu->showsGpuFrame() && !gpu->isTriggerRunning() && !gpu->isFrameInFlight();
    };
    if (!bench::runUntil(settled, 120)) {
        std::fprintf(stderr, "the pane shows no picture\n");
        return;
    }
    if (cpu && cpu->request()) {
        // What the adaptive preview chooses from: a picture of the curve by
        // side, sampled fully and as a curve's quick preview samples it.
        for (const bool quick : {false, true}) {
            const CPUProjectionRequest request =
                quick ? CPUProjectionFrames::transferPreview(*cpu->request()) : *cpu->request();
            std::printf("CPU picture of the bone look with the curve, %s:", quick ? "quick preview" : "full");
            for (const int longer : {48, 128, 256, 512}) {
                std::vector<double> ms;
                for (int run = 0; run < 3; ++run) {
                    const auto begin = Clock::now();
                    renderRequestImage(request, longer, RayCancellation());
                    ms.push_back(msSince(begin));
                }
                std::printf("  %d px %.1f ms", longer, summarise(ms).median);
            }
            std::printf("\n");
        }
    }

    // Every delivered curve carries the newest drag event it holds.
    std::vector<Clock::time_point> sent;          // per drag event
    std::vector<double> shownMs(0);               // per drag event
    std::vector<int> shownSide;                   // per drag event
    std::vector<std::pair<HUColorCurve, int>> delivered;
    std::vector<double> requestMs;                // per delivered curve
    std::optional<Clock::time_point> handlingSince;  // the event or timer that delivered
    Clock::time_point lastInput = Clock::now();
    int nextUnshown = 0;
    const auto shownUpTo = [&](int event, int longer) {
        for (; nextUnshown <= event && nextUnshown < int(sent.size()); ++nextUnshown) {
            shownMs.push_back(msSince(sent[std::size_t(nextUnshown)]));
            shownSide.push_back(longer);
        }
    };
    TimerWatch watch;
    const_cast<QTimer&>(graph.dragTimer()).installEventFilter(&watch);
    QObject::connect(&w, &Workspace::changed, [&](const void* property) {
        if (property != &w.vrt().vrtLook || !w.vrt().vrtLook().colorCurve || sent.empty()) return;
        if (!delivered.empty() && delivered.back().first == *w.vrt().vrtLook().colorCurve) return;
        delivered.emplace_back(*w.vrt().vrtLook().colorCurve, int(sent.size()) - 1);
        handlingSince = watch.fired && *watch.fired > lastInput ? *watch.fired : lastInput;
    });
    // GPU: the frame shown is the last one committed, which holds the
    // newest curve delivered when it was committed.
    int committed = gpu ? gpu->framesDrawn() : 0;
    int committedEvent = -1, inFlightEvent = -1;
    if (cpu) {
        QObject::connect(&cpu->frames(), &CPUProjectionFrames::changed, [&] {
            const auto& shown = cpu->frames().displayed();
            if (!shown || !shown->colorCurve) return;
            for (auto d = delivered.rbegin(); d != delivered.rend(); ++d)
                if (d->first == *shown->colorCurve) {
                    const QImage& image = cpu->frames().image();
                    shownUpTo(d->second, std::max(image.width(), image.height()));
                    break;
                }
        });
    } else {
        QObject::connect(gpu, &GpuCanvas::frameShown, [&] {
            if (inFlightEvent >= 0) shownUpTo(inFlightEvent, std::max(gpu->image().width(), gpu->image().height()));
        });
    }
    const auto poll = [&] {
        if (cpu && handlingSince && !delivered.empty() && cpu->request() &&
            cpu->request()->identity.colorCurve == delivered.back().first) {
            requestMs.push_back(msSince(*handlingSince));
            handlingSince.reset();
        }
        if (gpu && gpu->framesDrawn() != committed) {
            committed = gpu->framesDrawn();
            committedEvent = delivered.empty() ? -1 : delivered.back().second;
            inFlightEvent = committedEvent;
        }
    };
    const auto runFor = [&](Clock::time_point until) {
        while (Clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            poll();
            QThread::usleep(100);
        }
    };
    std::optional<EventBoundaries> boundaries(std::in_place, poll);

    // The bone layer's node at 480 HU, 70 %: right by 15 % of the plot and
    // down by 25 % over 3 s.
    const HUColorCurve::Stop node = graph.curve().layers()[0].stops[1];
    const QPointF start = graph.model().point(node.hu, node.rgba.w);
    const QRectF plot = graph.model().plotRect();
    constexpr int events = 180;
    const auto begin = Clock::now();
    sendMouse(graph, QEvent::MouseButtonPress, start);
    for (int i = 1; i <= events; ++i) {
        runFor(begin + std::chrono::microseconds(i * 1000000 / 60));
        sent.push_back(Clock::now());
        lastInput = sent.back();
        const double t = double(i) / events;
        sendMouse(graph, QEvent::MouseMove, start + QPointF(0.15 * plot.width() * t, 0.25 * plot.height() * t));
        poll();
    }
    runFor(begin + std::chrono::microseconds((events + 1) * 1000000 / 60));
    const auto release = Clock::now();
    lastInput = release;
    sendMouse(graph, QEvent::MouseButtonRelease, start + QPointF(0.15 * plot.width(), 0.25 * plot.height()));
    const HUColorCurve last = graph.curve();
    bench::runUntil(
        [&] {
            poll();
            if (!settled()) return false;
            return cpu ? cpu->frames().displayed() && cpu->frames().displayed()->colorCurve == last
                       : inFlightEvent == int(sent.size()) - 1;
        },
        60);
    const double polishedMs = msSince(release);

    // The events before the first step changed nothing the pane could show.
    const int still = delivered.empty() ? 0 : std::min(delivered.front().second, int(shownMs.size()));
    shownMs.erase(shownMs.begin(), shownMs.begin() + still);
    shownSide.erase(shownSide.begin(), shownSide.begin() + still);
    const char* name = cpu ? "CPU" : "GPU";
    std::printf("transfer graph drag, %s engine: %d events (%d before the first step), %zu curves delivered, "
                "%zu shown of %d steps\n",
                name, events, still, delivered.size(), shownMs.size(), int(sent.size()) - still);
    if (!shownMs.empty()) {
        char what[64];
        std::snprintf(what, sizeof what, "  event to picture (%s)", name);
        print(what, summarise(shownMs));
        std::vector<double> sides(shownSide.begin(), shownSide.end());
        const Summary s = summarise(sides);
        std::printf("  longer side of those pictures: smallest %.0f, median %.0f, largest %.0f px\n",
                    sides.empty() ? 0.0 : *std::min_element(sides.begin(), sides.end()), s.median, s.worst);
    }
    if (!requestMs.empty()) print("  event to canvas request (main)", summarise(requestMs));
    std::printf("  release to polished picture: %.1f ms\n", polishedMs);
    boundaries.reset();
    panel.reset();
    view.reset();  // the pane before the workspace
}

}  // namespace

int main(int argc, char** argv)
{
    const char* folder = nullptr;
    int threads = 0;
    bool graphOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--graph") == 0) graphOnly = true;
        else folder = argv[i];
    }
    const std::unique_ptr<QTemporaryDir> home = bench::prepareWindowProcess("vrt-edit-bench", threads);
    if (!home) return 2;
    QApplication application(argc, argv);
    std::shared_ptr<Volume> ct =
        folder ? firstVolume(folder, [](const Volume& v) { return v.modality() == u"CT"; }, "CT") : makeTrunk(true);
    if (!ct) return 1;
    std::printf("%s: %d x %d x %d, %d threads\n", folder ? folder : "synthetic trunk with couch", int(ct->size().x),
                int(ct->size().y), int(ct->size().z), int(parallelThreadCount()));
    if (graphOnly) {
        dragBoneNode(ct, ComputeEngine::cpu);
        return 0;
    }

    // The couch search.
    auto start = Clock::now();
    const std::optional<VRTMask> table = VRTMask::detectScannerTable(*ct);
    const double searchMs = secondsSince(start) * 1000;
    if (table) {
        const auto marked = std::count_if(table->pixels.begin(), table->pixels.end(), [](auto p) { return p != 0; });
        std::printf("table mask %lld x %lld cells, %lld marked, search %.1f ms\n", (long long)table->width,
                    (long long)table->height, (long long)marked, searchMs);
    } else {
        std::printf("no table found, search %.1f ms\n", searchMs);
    }

    Workspace w;
    w.anatomy.set(ct);
    w.isVRT.set(true);
    w.vrt().tissue.set(Tissue::bone);
    const WidthLevel bone = window(Tissue::bone, *ct);
    w.vrt().applyVRTWindow(bone.width, bone.level, std::nullopt);
    const Camera camera = w.camera(Pane::anatomy, {side, side});

    // The lasso: 300 points round an ellipse 400 × 300 points wide.
    std::vector<Point> lasso;
    for (int k = 0; k < 300; ++k) {
        const double a = 2 * M_PI * k / 300;
        lasso.push_back({256 + 200 * std::cos(a), 256 + 150 * std::sin(a)});
    }
    std::vector<double> outline;
    for (int run = 0; run < 20; ++run) {
        w.vrt().sculpt().setSculpting(true);
        w.vrt().sculpt().sculptDraft.set(VRTContour{Pane::anatomy, camera, lasso});
        start = Clock::now();
        w.vrt().sculpt().finishSculptOutline();
        outline.push_back(secondsSince(start) * 1000);
    }
    print("lasso end (finishSculptOutline)", summarise(outline));
    if (!w.vrt().sculpt().pendingCut()) {
        std::fprintf(stderr, "the lasso gave no cut\n");
        return 1;
    }

    // Near slider steps with the highlighted preview, each to its picture:
    // the whole pane's, and the canvas's quick preview, which the pane shows
    // first (polished once the slider rests).
    const float extent = w.vrt().sculpt().pendingCut()->extent;
    pictureMs(w, camera);  // warm-up: the first request builds the fields
    const auto depthSteps = [&](int longer) {
        std::vector<double> steps;
        for (int run = 0; run < 20; ++run) {
            const auto begin = Clock::now();
            w.vrt().sculpt().pendingCut.modify([&](std::optional<VRTCutSelection>& cut) {
                cut->setDepth(float(run % 10) * extent / 40, false);
            });
            pictureMs(w, camera, longer);
            steps.push_back(secondsSince(begin) * 1000);
        }
        return summarise(steps);
    };
    print("depth step to picture", depthSteps(side));
    print("depth step to preview (312 px)", depthSteps(CPUProjectionFrames::previewSide));

    std::vector<double> presets;
    const Tissue cycle[] = {Tissue::lungs, Tissue::cta, Tissue::skin, Tissue::bone};
    for (int run = 0; run < 20; ++run) {
        const auto begin = Clock::now();
        w.vrt().chooseTissue(cycle[run % 4]);
        pictureMs(w, camera);
        presets.push_back(secondsSince(begin) * 1000);
    }
    print("preset change to picture", summarise(presets));

    // The tool panel's edits, on the whole volume again.
    w.vrt().sculpt().undoCut();
    std::vector<double> opacity;
    for (int run = 0; run < 20; ++run) {
        const auto begin = Clock::now();
        w.vrt().vrtLook.modify([&](VRTLook& look) { look.tissueOpacity = 0.8f + 0.01f * float(run % 10); });
        pictureMs(w, camera);
        opacity.push_back(secondsSince(begin) * 1000);
    }
    print("opacity step to picture", summarise(opacity));

    std::vector<double> crop;
    w.vrt().vrtCrop.modify([](VRTCrop& c) { c.enabled = true; });
    for (int run = 0; run < 20; ++run) {
        const auto begin = Clock::now();
        w.vrt().vrtCrop.modify([&](VRTCrop& c) { c.setFace(VRTFace::superior, 1 - 0.02f * float(run % 10 + 1)); });
        pictureMs(w, camera);
        crop.push_back(secondsSince(begin) * 1000);
    }
    print("crop face step to picture", summarise(crop));

    std::vector<double> histogram;
    for (int run = 0; run < 20; ++run) {
        const auto begin = Clock::now();
        if (volumeHistogram(ct->voxels()).size() != std::size_t(histogramBins)) std::fprintf(stderr, "no histogram\n");
        histogram.push_back(secondsSince(begin) * 1000);
    }
    print("histogram of the CT", summarise(histogram));

    dragBoneNode(ct, ComputeEngine::cpu);
    try {
        std::printf("GL renderer: %s\n", GpuEngine::shared().deviceName().c_str());
        dragBoneNode(ct, ComputeEngine::gpu);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the GPU engine did not start: %s\n", error.what());
    }
    return 0;
}
