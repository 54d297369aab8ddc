// The real window: an axial pane of the hip phantom CT beside the
// inspector's MAR block. Pressing High switches reduction on; once the
// progress ends the pane shows the corrected slice. Runs only on the xcb
// platform, under Xvfb (ctest "mar_pane_xcb"); the picture goes to
// "screenshots/mar-pane.png" beside the test binary.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "GpuTesting.h"
#include "MARPhantom.h"
#include "display/CTWindowLibrary.h"
#include "inspector/views/MARControls.h"
#include "mar/MARTesting.h"
#include "mar/MARWorker.h"
#include "mar/MetalReduction.h"
#include "mar/gpu/MARGpuServices.h"
#include "platform/UserDefaults.h"
#include "platform/views/PlainButton.h"
#include "preferences/StationPreferences.h"
#include "render/views/GpuCanvas.h"
#include "support/GLFrames.h"
#include "viewport/views/Viewport.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {
namespace {

GpuCanvas* gpuCanvas(const Viewport& v) { return v.canvas() ? qobject_cast<GpuCanvas*>(v.canvas()->widget()) : nullptr; }

bool settled(const GpuCanvas* canvas)
{
    return canvas && !canvas->isTriggerRunning() && !canvas->isFrameInFlight() && !canvas->image().isNull();
}

double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return 1;
    std::int64_t differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
    return double(differing) / double(std::max(1, a.width() * a.height()));
}

TEST(MARPaneScreenshot, HighFromTheInspectorShowsTheCorrectedSlice)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    // The GL side as the application installs it once the engine runs.
    MARWorker::installGpu(marGpuServices(GpuEngine::shared()));
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.plist"))};
    StationPreferences settings{defaults};
    CTWindowLibrary library{defaults, settings};

    // Four hip slices at 1.5 mm, the middle two with metal: the axial pane
    // shows one of them.
    const auto ct = test::hipVolume(phantom::hipPhantom(128, 1.5f), 4, {1, 2});
    const auto w = test::phantomWorkspace(ct);
    w->windowing().windows.modify([](PaneMap<PaneIntensity>& windows) { windows[Pane::axial].anatomicalSetting.values = {400, 40}; });

    QWidget window;
    window.setWindowTitle(QStringLiteral("Metal-artifact reduction"));
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto* pane = new Viewport(*w, Pane::axial,
                              Viewport::Environment{std::nullopt, &library, &settings, PaneCanvasMaker::standard(), &defaults},
                              {}, &window);
    row->addWidget(pane, 1);
    auto* controls = new MARControls(ct, SettingsSource(settings), &window);
    controls->setFixedWidth(220);
    row->addWidget(controls, 0, Qt::AlignTop);
    window.resize(300 + 220, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ASSERT_TRUE(test::waitForFrames([&] { return settled(gpuCanvas(*pane)); }));
    test::idle(50);
    const QImage acquired = gpuCanvas(*pane)->image();
    const int framesBefore = gpuCanvas(*pane)->framesDrawn();

    // High switches reduction on; the bar shows until the display is ready.
    MetalReduction& state = ct->metalReduction();
    controls->strengthButton(MARStrength::high).click();
    EXPECT_TRUE(state.enabled());
    EXPECT_EQ(state.strength(), MARStrength::high);
    EXPECT_TRUE(controls->toggle().isChecked());
    EXPECT_TRUE(state.progress() && controls->progressBar().isVisible());
    ASSERT_TRUE(test::waitForFrames([&] { return !state.progress() && (state.display() || !state.message().isEmpty()); }));
    ASSERT_TRUE(state.display()) << state.message().toStdString();
    EXPECT_FALSE(controls->progressBar().isVisible());
    ASSERT_TRUE(state.display()->texture);  // drawn from the worker's texture
    // The display's announcement redraws the pane (perhaps already done).
    ASSERT_TRUE(test::waitForFrames([&] {
        const GpuCanvas* canvas = gpuCanvas(*pane);
        return canvas->framesDrawn() > framesBefore && settled(canvas) && canvas->image() != acquired;
    }));
    test::idle(50);
    const QImage corrected = gpuCanvas(*pane)->image();
    EXPECT_GT(differingShare(corrected, acquired), 0.02);

    const QImage shot = window.screen() ? window.screen()->grabWindow(window.winId()).toImage() : window.grab().toImage();
    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    EXPECT_TRUE(shot.save(screenshots + QStringLiteral("/mar-pane.png")));

    // Off: the acquired slice again, as it was.
    controls->toggle().click();
    EXPECT_FALSE(state.enabled());
    ASSERT_TRUE(test::waitForFrames([&] {
        const GpuCanvas* canvas = gpuCanvas(*pane);
        return settled(canvas) && canvas->image() == acquired;
    }));
}

}  // namespace
}  // namespace cardenor
