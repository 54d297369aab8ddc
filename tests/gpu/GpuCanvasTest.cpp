#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>

#include <QTemporaryDir>
#include <QTest>

#include "GpuTesting.h"
#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/GLFrames.h"
#include "render/views/GpuCanvas.h"
#include "viewport/views/Viewport.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using test::idle;

// Drawn by the GPU passes (not the CPU stand-in shown while the textures
// are made) and idle.
bool settled(const GpuCanvas& canvas)
{
    return !canvas.isTriggerRunning() && !canvas.isFrameInFlight() && canvas.showsGpuFrame();
}

// The phantom at rest: a projection pane does not turn.
std::unique_ptr<Workspace> phantomWorkspace()
{
    auto w = test::phantomWorkspace(test::phantom());
    w->cine().rotating.set(false);
    return w;
}

void setWindow(Workspace& w, Pane pane, WidthLevel window)
{
    w.windowing().windows.modify([&](PaneMap<PaneIntensity>& windows) { windows[pane].anatomicalSetting.values = window; });
}

TEST(GpuCanvas, SlicePaneDrawsOneFrameAfterAWindowChangeAndNoneWhileIdle)
{
    const auto w = phantomWorkspace();
    GpuCanvas canvas;
    canvas.resize(64, 64);
    canvas.updateCanvas(*w, w->camera(Pane::axial, {64, 64}), Pane::axial);
    ASSERT_TRUE(test::waitForFrames([&] { return settled(canvas); }));
    EXPECT_EQ(canvas.framesDrawn(), 1);
    EXPECT_FALSE(canvas.failureText());
    EXPECT_NEAR(qGreen(canvas.image().pixel(32, 32)), 217, 1);
    idle(100);
    EXPECT_EQ(canvas.framesDrawn(), 1);

    setWindow(*w, Pane::axial, {1000, 500});  // 1000 HU: 1
    EXPECT_TRUE(canvas.isTriggerRunning());
    ASSERT_TRUE(test::waitForFrames([&] { return canvas.framesDrawn() == 2 && settled(canvas); }));
    EXPECT_EQ(qGreen(canvas.image().pixel(32, 32)), 255);
    idle(100);
    EXPECT_EQ(canvas.framesDrawn(), 2);

    // Writing an equal window again is no change for the pane.
    setWindow(*w, Pane::axial, {1000, 500});
    idle(60);
    EXPECT_EQ(canvas.framesDrawn(), 2);
    // An unchanged view update draws nothing either, nor does a corrected
    // image that leaves the pane's textures as they are.
    canvas.updateCanvas(*w, w->camera(Pane::axial, {64, 64}), Pane::axial);
    emit w->marImageChanged();
    idle(60);
    EXPECT_EQ(canvas.framesDrawn(), 2);
}

TEST(GpuCanvas, ProjectionPaneReusesItsImageAndFollowsTheSlabMode)
{
    const auto w = phantomWorkspace();
    GpuCanvas canvas;
    canvas.resize(64, 64);
    const Camera camera = w->camera(Pane::mip, {64, 64});
    canvas.updateCanvas(*w, camera, Pane::mip);
    ASSERT_TRUE(test::waitForFrames([&] { return settled(canvas); }));
    EXPECT_EQ(canvas.projectionsComputed(), 1);
    EXPECT_NEAR(qGreen(canvas.image().pixel(32, 32)), 217, 1);
    idle(60);
    EXPECT_EQ(canvas.framesDrawn(), 1);

    // A window change only re-runs the display pass.
    setWindow(*w, Pane::mip, {1000, 500});
    ASSERT_TRUE(test::waitForFrames([&] { return canvas.framesDrawn() == 2 && settled(canvas); }));
    EXPECT_EQ(canvas.projectionsComputed(), 1);
    idle(60);
    EXPECT_EQ(canvas.framesDrawn(), 2);
    setWindow(*w, Pane::mip, {2000, 300});
    ASSERT_TRUE(test::waitForFrames([&] { return canvas.framesDrawn() == 3 && settled(canvas); }));

    // Switching MIP to MinIP shows the minimum projection: the offscreen
    // MinIP of the same camera.
    w->slabs.modify([](PaneMap<SlabSettings>& slabs) { slabs[Pane::mip].mode = SlabMode::minimum; });
    canvas.updateCanvas(*w, camera, Pane::mip);
    ASSERT_TRUE(test::waitForFrames([&] { return canvas.framesDrawn() == 4 && settled(canvas); }));
    EXPECT_EQ(canvas.projectionsComputed(), 2);
    const QImage offscreen = GpuEngine::shared().render(*w, Pane::mip, camera);
    const QImage live = canvas.image();
    ASSERT_EQ(live.size(), offscreen.size());
    double difference = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb a = live.pixel(x, y), b = offscreen.pixel(x, y);
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    EXPECT_LE(difference / (3 * 64 * 64), 3.0);
    EXPECT_EQ(qGreen(live.pixel(32, 32)), 0);
}

TEST(GpuCanvas, RefusedVolumeShowsTheFailureAndDrawsNothing)
{
    const auto wide = test::uniformVolume("CT", {4097, 2, 2}, 1, 0);
    Workspace w;
    w.loading().install(wide, nullptr, wide->worldCenter());
    GpuCanvas canvas;
    canvas.resize(32, 32);
    std::optional<QString> announced;
    QObject::connect(&canvas, &GpuCanvas::failureChanged, [&](const std::optional<QString>& text) { announced = text; });
    canvas.updateCanvas(w, w.camera(Pane::axial, {32, 32}), Pane::axial);
    EXPECT_FALSE(canvas.failureText());  // set later, never during the update
    ASSERT_TRUE(test::waitForFrames([&] { return canvas.failureText().has_value(); }));
    EXPECT_EQ(*canvas.failureText(), "Insufficient GPU texture memory");
    EXPECT_EQ(announced, canvas.failureText());
    idle(50);
    EXPECT_EQ(canvas.framesDrawn(), 0);
    EXPECT_FALSE(canvas.parameters());
}

TEST(GpuCanvas, InversePaletteOfTheEmissionPaneRedraws)
{
    const auto pet = test::uniformVolume("PT", {16, 16, 16}, 4, 1);
    Workspace w;
    w.loading().install(nullptr, pet, pet->worldCenter());
    GpuCanvas canvas;
    canvas.resize(32, 32);
    canvas.updateCanvas(w, w.camera(Pane::emission, {32, 32}), Pane::emission);
    ASSERT_TRUE(test::waitForFrames([&] { return settled(canvas); }));
    ASSERT_TRUE(canvas.parameters());
    const int frames = canvas.framesDrawn();
    w.setPalette(Palette::inverse, Pane::emission);
    EXPECT_EQ(canvas.parameters()->slab.z, 1.0f);
    EXPECT_EQ(canvas.parameters()->flags.w, float(tableIndex(Palette::inverse)));
    ASSERT_TRUE(test::waitForFrames([&] { return canvas.framesDrawn() == frames + 1 && settled(canvas); }));
}

// A CT window change draws no frame of a pane that shows no CT; an
// emission range change does.
TEST(GpuCanvas, APaneRedrawsOnlyForTheWindowsItShows)
{
    const auto pet = test::uniformVolume("PT", {16, 16, 16}, 4, 1);
    Workspace w;
    w.loading().install(nullptr, pet, pet->worldCenter());
    GpuCanvas canvas;
    canvas.resize(32, 32);
    canvas.updateCanvas(w, w.camera(Pane::emission, {32, 32}), Pane::emission);
    ASSERT_TRUE(test::waitForFrames([&] { return settled(canvas); }));
    ASSERT_EQ(canvas.parameters()->flags.x, 0);
    const int frames = canvas.framesDrawn();
    setWindow(w, Pane::emission, {1234, 56});
    EXPECT_EQ(canvas.parameters()->display.x, 1234);  // kept for when CT shows
    idle(60);
    EXPECT_EQ(canvas.framesDrawn(), frames);
    w.windowing().windows.modify([](PaneMap<PaneIntensity>& windows) {
        windows[Pane::emission].emission = {Decimal(0), Decimal(5)};
    });
    ASSERT_TRUE(test::waitForFrames([&] { return canvas.framesDrawn() == frames + 1 && settled(canvas); }));
}

TEST(GpuCanvas, DisplayChangesShownByAPane)
{
    GPUParameters p;
    p.display = {400, 40, 0, 10};
    const Float4 window{500, 40, 0, 10}, range{400, 40, 0, 5};
    struct Case {
        Float4 flags;
        bool window, range;
    };
    for (const Case c : {Case{{1, 0, 0, 0}, true, false}, Case{{0, 1, 0, 0}, false, true},
                         Case{{1, 1, 0, 0}, true, true}, Case{{0, 1, 1, 0}, false, true},
                         Case{{0, 0, 5, 0}, true, true}}) {
        p.flags = c.flags;
        EXPECT_EQ(showsDisplayChange(p, window), c.window) << c.flags.x << c.flags.y << c.flags.z;
        EXPECT_EQ(showsDisplayChange(p, range), c.range) << c.flags.x << c.flags.y << c.flags.z;
    }
    EXPECT_FALSE(showsDisplayChange(p, p.display));
}

// A turning projection is computed at no more than 640 pixels a side;
// when it stops, the next frame computes it at full size.
TEST(GpuCanvas, RotatingProjectionIsComputedSmaller)
{
    const auto w = phantomWorkspace();
    w->cine().rotating.set(true);
    GpuCanvas canvas;
    canvas.resize(800, 400);
    canvas.updateCanvas(*w, w->camera(Pane::mip, {800, 400}), Pane::mip);
    ASSERT_TRUE(test::waitForFrames([&] { return settled(canvas); }));
    EXPECT_EQ(canvas.projectionSize(), (Int3{640, 320, 1}));
    EXPECT_EQ(canvas.image().size(), QSize(800, 400));

    w->cine().rotating.set(false);
    canvas.updateCanvas(*w, w->camera(Pane::mip, {800, 400}), Pane::mip);
    ASSERT_TRUE(test::waitForFrames([&] { return canvas.framesDrawn() == 2 && settled(canvas); }));
    EXPECT_EQ(canvas.projectionSize(), (Int3{800, 400, 1}));
    EXPECT_EQ(canvas.projectionsComputed(), 2);
}

// After one revolution a turning pane shows its frames again without
// drawing; a change of the picture draws anew.
TEST(GpuCanvas, ATurningPaneReplaysItsRevolution)
{
    const auto w = phantomWorkspace();
    w->cine().rotating.set(true);
    GpuCanvas canvas;
    canvas.resize(64, 48);
    const auto turnTo = [&](float angle) {
        w->cine().setProjectionAngle(angle, Pane::mip);
        canvas.updateCanvas(*w, w->camera(Pane::mip, {64, 48}), Pane::mip);
        return test::waitForFrames([&] { return settled(canvas); });
    };
    for (float angle : {0.f, 120.f, 240.f}) ASSERT_TRUE(turnTo(angle));
    const int drawn = canvas.framesDrawn();
    for (float angle : {0.f, 120.f, 240.f, 0.f}) ASSERT_TRUE(turnTo(angle));
    EXPECT_EQ(canvas.framesDrawn(), drawn);
    EXPECT_EQ(canvas.framesReplayed(), 4);

    w->setPalette(Palette::blackBody, Pane::mip);
    ASSERT_TRUE(turnTo(120));
    EXPECT_GT(canvas.framesDrawn(), drawn);
    EXPECT_EQ(canvas.framesReplayed(), 4);
}

// A pane left open after its study closed (its workspace shows no volume
// any more, the window stays): once the engine's purge has run, none of the
// textures it drew the study with lives, although nothing draws again.
TEST(GpuCanvas, APaneLeftOpenAfterItsStudyClosesHoldsNoneOfItsTextures)
{
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.plist"))};
    StationPreferences settings{defaults};
    CTWindowLibrary library{defaults, settings};
    GpuEngine& engine = GpuEngine::shared();
    std::vector<std::weak_ptr<GpuTexture>> textures;
    const auto live = [&textures] {
        return std::count_if(textures.begin(), textures.end(), [](const auto& t) { return !t.expired(); });
    };
    auto w = test::phantomWorkspace(test::phantom(), test::uniformVolume("PT", {64, 64, 64}, 1, 1000));
    Viewport pane(*w, Pane::fused, Viewport::Environment{std::nullopt, &library, &settings, PaneCanvasMaker::standard(), &defaults});
    pane.resize(96, 96);
    pane.show();
    const auto canvas = [&pane] { return pane.canvas() ? qobject_cast<GpuCanvas*>(pane.canvas()->widget()) : nullptr; };
    ASSERT_TRUE(test::waitForFrames([&] { return canvas() && settled(*canvas()); }));
    // The study's own textures, as the engine made them for its volumes.
    bool pending = false;
    for (const GpuTexturePtr& texture : {engine.anatomyTextureSoon(w->anatomy(), nullptr, pending, nullptr, {}),
                                         engine.textureSoon(w->nuclear(), pending, nullptr, {})}) {
        ASSERT_TRUE(texture && texture != engine.placeholder());
        textures.push_back(texture);
        textures.push_back(texture->blockMaxima);
    }

    w->loading().install(nullptr, nullptr, {});
    ASSERT_TRUE(test::waitForFrames([&] { return !canvas() || !canvas()->isVisibleTo(&pane); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return live() == 0; }, 10000)) << live() << " of the study's textures live";
}

}  // namespace
}  // namespace cardenor
