// The real GL path: a 2 × 2 grid of Viewports on a synthetic PET/CT drawn
// by the GPU engine (Mesa's llvmpipe without a GPU) and, for the MIP, by
// the CPU caster. Runs only on the xcb platform, under Xvfb (ctest
// "viewport_gl_xcb"), which captures the real window; the picture goes to
// "screenshots" beside the test binary.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <functional>

#include "display/CTWindowLibrary.h"
#include "gpu/GpuTesting.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "render/views/CPUProjectionCanvas.h"
#include "render/views/GpuCanvas.h"
#include "support/GLFrames.h"
#include "support/SharedShaderCache.h"
#include "viewport/views/Viewport.h"
#include "viewport/views/ViewportInput.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {
namespace {

using test::idle;

GpuCanvas* gpuCanvas(const Viewport& v) { return v.canvas() ? qobject_cast<GpuCanvas*>(v.canvas()->widget()) : nullptr; }

bool settled(const GpuCanvas* canvas)
{
    return canvas && !canvas->isTriggerRunning() && !canvas->isFrameInFlight() && !canvas->image().isNull();
}

// A PET/CT phantom in a 2 × 2 grid of real panes (axial, sagittal, coronal,
// MIP) on the GPU engine, with private settings.
struct PaneGridWindow {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.plist"))};
    StationPreferences settings{defaults};
    CTWindowLibrary library{defaults, settings};
    StationConfiguration record = gpuRecord(settings);
    std::unique_ptr<Workspace> w = mprPhantom();
    QWidget window;
    std::vector<Viewport*> panes;

    PaneGridWindow()
    {
        window.setWindowTitle(QStringLiteral("Pane viewport grid"));
        auto* grid = new QGridLayout(&window);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(1);
        const Pane layout[] = {Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
        for (int i = 0; i < 4; ++i) {
            Viewport::Environment environment{std::nullopt, &library, &settings, PaneCanvasMaker::standard(), &defaults};
            auto* v = new Viewport(*w, layout[i], environment, {}, &window);
            grid->addWidget(v, i / 2, i % 2);
            panes.push_back(v);
        }
        window.resize(2 * 200 + 1, 2 * 150 + 1);
        window.show();
    }

    static StationConfiguration gpuRecord(StationPreferences& settings)
    {
        StationConfiguration record = settings.configuration();
        record.computeEngine = ComputeEngine::gpu;
        settings.update(record);
        return record;
    }
    static std::unique_ptr<Workspace> mprPhantom()
    {
        auto w = test::phantomWorkspace(test::phantom(), test::uniformVolume("PT", {32, 32, 32}, 2, 4));
        w->layout().applyArrangement(GridLayout::mpr);
        w->cine().rotating.set(false);
        return w;
    }
};

TEST(ViewportGL, GridOfAPETCTDrawsEveryPaneAndOneFramePerWindowStep)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    PaneGridWindow f;
    StationPreferences& settings = f.settings;
    StationConfiguration& record = f.record;
    const std::unique_ptr<Workspace>& w = f.w;
    QWidget& window = f.window;
    const std::vector<Viewport*>& panes = f.panes;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A first frame in every pane.
    ASSERT_TRUE(test::waitForFrames([&] {
        return std::all_of(panes.begin(), panes.end(), [](Viewport* v) { return settled(gpuCanvas(*v)); });
    }));
    for (Viewport* v : panes) EXPECT_FALSE(v->interaction().failure()) << v->title().toStdString();
    idle(80);

    // A window step draws exactly one new frame in each slice pane.
    std::vector<int> before;
    for (int i = 0; i < 3; ++i) before.push_back(gpuCanvas(*panes[std::size_t(i)])->framesDrawn());
    w->windowing().windows.modify([](PaneMap<PaneIntensity>& windows) {
        for (Pane pane : {Pane::axial, Pane::sagittal, Pane::coronal})
            windows[pane].anatomicalSetting.values = {1000, 500};
    });
    ASSERT_TRUE(test::waitForFrames([&] {
        for (int i = 0; i < 3; ++i) {
            const GpuCanvas* canvas = gpuCanvas(*panes[std::size_t(i)]);
            if (canvas->framesDrawn() != before[std::size_t(i)] + 1 || !settled(canvas)) return false;
        }
        return true;
    }));
    idle(100);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gpuCanvas(*panes[std::size_t(i)])->framesDrawn(), before[std::size_t(i)] + 1);

    // With the CPU engine the MIP pane's picture is the CPU canvas's.
    record.computeEngine = ComputeEngine::cpu;
    settings.update(record);
    Viewport& mip = *panes[3];
    ASSERT_TRUE(test::waitForFrames([&] {
        auto* cpu = mip.canvas() ? qobject_cast<CPUProjectionCanvas*>(mip.canvas()->widget()) : nullptr;
        return cpu && !cpu->frames().image().isNull() && !cpu->frames().isRunning();
    }));
    auto* cpu = qobject_cast<CPUProjectionCanvas*>(mip.canvas()->widget());
    EXPECT_TRUE(gpuCanvas(*panes[0]));  // the slice panes stay on the GPU
    QCoreApplication::processEvents();
    const QImage pane = mip.grab().toImage();
    const QImage picture = cpu->grab().toImage();
    const QPoint centre(mip.width() / 2, mip.height() / 2);
    EXPECT_EQ(pane.pixel(centre), picture.pixel(centre));

    const bool realWindow = QGuiApplication::platformName() == u"xcb";
    const QImage shot = realWindow && window.screen() ? window.screen()->grabWindow(window.winId()).toImage()
                                                      : window.grab().toImage();
    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    EXPECT_TRUE(shot.save(screenshots + QStringLiteral("/viewport-grid-") + QGuiApplication::platformName() +
                          QStringLiteral(".png")));
}

// Input through the panes' input views reaches the pictures: a wheel notch
// over the fused axial pane shows the next slice, a window-tool drag a new
// window in every slice pane.
TEST(ViewportGL, WheelAndWindowDragThroughTheInputViewRedrawThePanes)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    PaneGridWindow f;
    const std::unique_ptr<Workspace>& w = f.w;
    QWidget& window = f.window;
    const std::vector<Viewport*>& panes = f.panes;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::waitForFrames([&] {
        return std::all_of(panes.begin(), panes.end(), [](Viewport* v) { return settled(gpuCanvas(*v)); });
    }));
    idle(80);

    // One wheel notch over the axial pane.
    Viewport& axial = *panes[0];
    ViewportInput* input = axial.inputView();
    ASSERT_TRUE(input && input->isVisible());
    const Float3 before = w->location(Pane::axial);
    const int axialFrames = gpuCanvas(axial)->framesDrawn();
    const QPointF at(input->width() * 0.75, input->height() * 0.75);
    QWheelEvent wheel(at, input->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(input, &wheel);
    const Float3 normal = axial.camera().normal;
    // The notch moves the crosshair along the pane's normal; the fixture's
    // slices may look alike, so the redraw is what the picture test checks.
    EXPECT_GT(std::abs(dot(w->location(Pane::axial) - before, normal)), 0.0f);
    ASSERT_TRUE(test::waitForFrames([&] {
        return gpuCanvas(axial)->framesDrawn() > axialFrames && settled(gpuCanvas(axial));
    }));
    idle(80);

    // A window-tool drag: every slice pane shows a new picture.
    w->tools().tool.set(DrawTool::window);
    std::vector<QImage> pictures;
    for (int i = 0; i < 3; ++i) pictures.push_back(gpuCanvas(*panes[std::size_t(i)])->image());
    QTest::mousePress(input, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    QMouseEvent move(QEvent::MouseMove, at + QPointF(40, -20), input->mapToGlobal(at + QPointF(40, -20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &move);
    QTest::mouseRelease(input, Qt::LeftButton, Qt::NoModifier, (at + QPointF(40, -20)).toPoint());
    ASSERT_TRUE(test::waitForFrames([&] {
        for (int i = 0; i < 3; ++i) {
            const GpuCanvas* canvas = gpuCanvas(*panes[std::size_t(i)]);
            if (!settled(canvas) || canvas->image() == pictures[std::size_t(i)]) return false;
        }
        return true;
    }));
}

}  // namespace
}  // namespace cardenor
