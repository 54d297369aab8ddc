/*
 * Renders panes of small synthetic workspaces through the shared GPU engine and checks chosen
 * pixels, a whole projection against the CPU's, and the error for an empty image. The tests take a
 * camera from the workspace for one pane and a pixel size, then hand workspace and camera to the
 * engine together. The slab mode lives in the workspace, so one camera serves several modes and
 * changing the mode between two renders changes the picture.
 */
#include <gtest/gtest.h>

#include "GpuTesting.h"
#include "core/Failure.h"
#include "render/CPUProjectionRender.h"
#include "render/CPUProjectionRequest.h"
#include "render/GPUParameters.h"
#include "workspace/Workspace.h"

namespace cardenor {
namespace {

using test::phantom;
using test::phantomWorkspace;

TEST(GpuWorkspaceRender, AxialPaneOfThePhantom)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto w = phantomWorkspace(phantom());
    const Camera camera = w->camera(Pane::axial, {128, 128});
    const QImage image = engine.render(*w, Pane::axial, camera);
    ASSERT_EQ(image.size(), QSize(128, 128));
    // The window (2000, 300) spans -700 to 1300 HU, so the sphere's 1000 HU lies at 1700 / 2000 =
    // 0.85 of it, and 0.85 × 255 rounds to 217.
    EXPECT_NEAR(qGreen(image.pixel(64, 64)), 217, 1);
    EXPECT_EQ(qBlue(image.pixel(64, 64)), qRed(image.pixel(64, 64)));
}

TEST(GpuWorkspaceRender, ProjectionFollowsTheSlabMode)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto w = phantomWorkspace(phantom());
    const Camera camera = w->camera(Pane::mip, {96, 96});
    const QImage maximum = engine.render(*w, Pane::mip, camera);
    EXPECT_NEAR(qGreen(maximum.pixel(48, 48)), 217, 1);
    w->slabs.modify([](PaneMap<SlabSettings>& slabs) { slabs[Pane::mip].mode = SlabMode::minimum; });
    const QImage minimum = engine.render(*w, Pane::mip, camera);
    // Every ray through the sphere also crosses air.
    EXPECT_EQ(qGreen(minimum.pixel(48, 48)), 0);
}

// A minimum or average projection pane exports through the CPU as the GPU
// shows it, not as the maximum.
TEST(GpuWorkspaceRender, CPUExportFollowsTheSlabModeAsTheGPUDoes)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto w = phantomWorkspace(phantom());
    const Camera camera = w->camera(Pane::mip, {96, 96});
    struct Case {
        SlabMode mode;
        int centre;  // green at the centre: air only, or the mean of 32 voxels of sphere and 32 of air
    };
    // Equal parts of 1000 HU and -1000 HU average to 0 HU, which is 700 / 2000 = 0.35 of the
    // window, or 89 of 255.
    for (const Case c : {Case{SlabMode::minimum, 0}, Case{SlabMode::average, 89}}) {
        w->slabs.modify([&](PaneMap<SlabSettings>& slabs) { slabs[Pane::mip].mode = c.mode; });
        const QImage gpu = engine.render(*w, Pane::mip, camera);
        const QImage cpu = renderRequestImage(makeCPUProjectionRequest(*w, Pane::mip, camera, true), 4096,
                                              RayCancellation());
        // The loop reads both images at the CPU image's coordinates, so unequal sizes must end the
        // test here.
        ASSERT_EQ(cpu.size(), gpu.size());
        double sum = 0;
        for (int y = 0; y < cpu.height(); ++y)
            for (int x = 0; x < cpu.width(); ++x)
                sum += std::abs(qGreen(cpu.pixel(x, y)) - qGreen(gpu.pixel(x, y)));
        EXPECT_LE(sum / (cpu.width() * cpu.height()), 3.0) << int(c.mode);
        EXPECT_NEAR(qGreen(cpu.pixel(48, 48)), c.centre, 2) << int(c.mode);
    }
}

TEST(GpuWorkspaceRender, EmissionOnlyWorkspaceAndSizeLimits)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto w = phantomWorkspace(nullptr, test::uniformVolume("PT", {16, 16, 16}, 4, 1));
    Camera camera = w->camera(Pane::emission, {32, 32});
    const QImage image = engine.render(*w, Pane::emission, camera);
    EXPECT_EQ(image.size(), QSize(32, 32));
    // A zero width leaves no pixels, so render has to throw; returning normally is reported as a
    // failure.
    camera.size = {0, 32};
    try {
        engine.render(*w, Pane::emission, camera);
        ADD_FAILURE() << "an empty image rendered";
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), "Unable to allocate image for saving");
    }
}

}  // namespace
}  // namespace cardenor
