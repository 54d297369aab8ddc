/*
 * Checks the way from a request or a workspace pane to a finished image and on to a PNG file.
 * Rendering and saving report through a completion bound to a receiver object, so the tests wait
 * for it, in an event loop where needed, before they look at the result. The CPU path is compared
 * with the ray caster's own bytes, and the choice of engine is tested by size limits that hold for
 * one engine only. The save tests put a function in place of the file panel and then read the
 * folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "preferences/StationPreferences.h"
#include "render/CPUProjectionRender.h"
#include "render/RequestTesting.h"
#include "render/VolumeRayCaster.h"
#include "render/gpu/ProjectionRenderer.h"
#include "platform/WholeFile.h"
#include "support/FileSizeLimit.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::awaitRender;
using test::ball;

Camera cameraOf(const Workspace& w, Pane pane, Size size) { return w.camera(pane, size); }

// The longer side is brought down to the limit and the other follows, cut to whole pixels: 800 ×
// 312 / 1000 = 249.6 gives 249. A side never falls below one pixel, as 1 × 5000 shows, and a
// picture within the limit is not enlarged.
TEST(ProjectionRendering, ScaledSizes)
{
    struct Case {
        std::int64_t width, height;
        int maxSide;
        QSize expected;
    };
    for (const Case& c : {Case{1000, 800, 312, {312, 249}}, Case{1000, 800, 900, {900, 720}},
                          Case{1, 5000, 312, {1, 312}}, Case{300, 200, 900, {300, 200}},
                          Case{300, 200, 312, {300, 200}}, Case{4096, 4096, 4096, {4096, 4096}}})
        EXPECT_EQ(renderedSize(c.width, c.height, c.maxSide), c.expected) << c.width << " x " << c.height;
}

TEST(ProjectionRendering, RenderRequestScalesAndMatchesTheCaster)
{
    Workspace w;
    w.anatomy.set(ball());
    const CPUProjectionRequest request =
        makeCPUProjectionRequest(w, Pane::mip, cameraOf(w, Pane::mip, {1000, 800}), true);
    const auto outcome = awaitRender([&](QObject* receiver, RenderCompletion done) {
        renderRequest(request, 312, RayCancellation(), receiver, std::move(done));
    });
    ASSERT_TRUE(outcome.finished);
    ASSERT_FALSE(outcome.error) << outcome.errorText();
    EXPECT_EQ(outcome.image.size(), QSize(312, 249));
    EXPECT_EQ(outcome.image.format(), QImage::Format_ARGB32_Premultiplied);

    // The image holds the caster's bytes unchanged.
    const std::vector<std::uint8_t> bytes = VolumeRayCaster::render(request.scene, 312, 249, RayCancellation());
    // The first, middle and last row are compared. A row is 312 pixels of four bytes, so row y
    // begins at byte 1248 × y of the caster's output.
    for (int y : {0, 124, 248})
        EXPECT_EQ(0, std::memcmp(outcome.image.constScanLine(y), bytes.data() + 4 * 312 * y, 4 * 312)) << y;
    EXPECT_GT(qRed(outcome.image.pixel(156, 124)), 100);  // the ball
    // The background is opaque too, not see-through.
    EXPECT_EQ(qAlpha(outcome.image.pixel(0, 0)), 255);

    RayCancellation cancelled;
    cancelled.cancel();
    const auto stopped = awaitRender([&](QObject* receiver, RenderCompletion done) {
        renderRequest(request, 312, cancelled, receiver, std::move(done));
    });
    EXPECT_TRUE(stopped.image.isNull());
    // Cancelling is delivered through the completion as an error, like any other failure, so its
    // type can only be checked by throwing it again.
    EXPECT_THROW(std::rethrow_exception(stopped.error), CancellationError);
}

TEST(ProjectionRendering, FieldKeyWithoutItsVolumeRendersWithoutField)
{
    Workspace w;
    w.anatomy.set(ball());
    CPUProjectionRequest request = makeCPUProjectionRequest(w, Pane::mip, cameraOf(w, Pane::mip, {8, 6}), true);
    // Set by hand to make key and scene disagree. The render has to go on without a field instead
    // of failing.
    request.field = CPUFieldKey{QStringLiteral("none"), 9, 1};  // no emission volume in the scene
    EXPECT_EQ(renderRequestImage(request, 312, RayCancellation()).size(), QSize(8, 6));
    // The shared cache may hold fields from other tests, so this looks for the one key and not for
    // an empty cache.
    for (const CPUFieldKey& key : CPUFieldCache::shared().keys()) EXPECT_NE(key.id, "none");
}

TEST(ProjectionRendering, EngineChoiceAndTheCPULimit)
{
    Workspace w;
    w.anatomy.set(ball());
    // Waits for the completion, so errors and images can be checked straight after the call.
    const auto render = [&](Pane pane, Size size, ComputeEngine engine) {
        return awaitRender([&](QObject* receiver, RenderCompletion done) {
            ProjectionRenderer::renderProjection(w, pane, cameraOf(w, pane, size), engine, receiver,
                                                 std::move(done));
        });
    };

    // One pixel beyond the limit on one side is enough, and it is reported as an error without an
    // image.
    const auto tooWide = render(Pane::mip, {4097, 100}, ComputeEngine::cpu);
    EXPECT_EQ(tooWide.errorText(), "The CPU renderer supports exports up to 4096 pixels per side.");
    EXPECT_TRUE(tooWide.image.isNull());
    // A NaN side compares false with everything, so a plain test for "greater than 4096" would let
    // it through.
    EXPECT_EQ(render(Pane::mip, {100, NAN}, ComputeEngine::cpu).errorText(),
              "The CPU renderer supports exports up to 4096 pixels per side.");

    const auto cpu = render(Pane::mip, {24, 20}, ComputeEngine::cpu);
    ASSERT_FALSE(cpu.error) << cpu.errorText();
    EXPECT_EQ(cpu.image.size(), QSize(24, 20));

    // Slice panes, and every pane on the GPU engine, go to the GPU engine
    // without the CPU's size limit.
    const auto slice = render(Pane::axial, {24, 20}, ComputeEngine::cpu);
    ASSERT_FALSE(slice.error) << slice.errorText();
    EXPECT_EQ(slice.image.size(), QSize(24, 20));
    // Wider than the CPU limit, with only 4 rows to keep the picture small.
    const auto wide = render(Pane::mip, {4200, 4}, ComputeEngine::gpu);
    ASSERT_FALSE(wide.error) << wide.errorText();
    EXPECT_EQ(wide.image.size(), QSize(4200, 4));
}

TEST(ProjectionRendering, SaveActiveImageAsPNG)
{
    test::SettingsStore store;
    store.change([](StationConfiguration& s) { s.computeEngine = ComputeEngine::cpu; });

    Workspace w(store.source());
    w.anatomy.set(ball());
    w.focus(Pane::fused);
    const QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath("out.png");

    // Runs one save to its end. The given answer plays the user's choice in the file panel, and
    // nullopt means the panel was cancelled.
    const auto save = [&](std::optional<QString> answer, QString* suggested) {
        // The outer optional tells whether the completion has run, the inner one holds the error
        // text if there was one.
        std::optional<std::optional<QString>> result;
        QEventLoop loop;
        QObject receiver;
        saveActiveImageAsPNG(
            w,
            [&](const QString& name) {
                *suggested = name;
                return answer;
            },
            &receiver,
            [&](std::optional<QString> error) {
                result = error;
                loop.quit();
            });
        // The completion may already have run inside the call. Its quit would then have come
        // before exec, and the loop would wait forever.
        if (!result) loop.exec();
        return *result;
    };

    QString suggested;
    EXPECT_EQ(save(std::nullopt, &suggested), std::nullopt);  // cancelled: silent, nothing written
    EXPECT_EQ(suggested, "Fused PET-CT.png");
    EXPECT_FALSE(QFile::exists(path));

    // The fused slice pane is drawn by the GPU engine.
    EXPECT_EQ(save(path, &suggested), std::nullopt);
    EXPECT_EQ(QImage(path).size(), QSize(1024, 1024));
    // Without this the size check after the next save could pass on the old file.
    QFile::remove(path);

    // The solo MIP pane on the CPU engine: 1024 × 1024 pixels.
    w.layout().singlePane.set(Pane::mip);
    EXPECT_EQ(save(path, &suggested), std::nullopt);
    // The focus is still on the fused pane, so the name shows that the single pane takes
    // precedence.
    EXPECT_EQ(suggested, "3D MIP.png");
    const QImage written(path);
    EXPECT_EQ(written.size(), QSize(1024, 1024));
}

// Whatever pane is shown, the proposed name saves as it stands: written
// in a folder it makes one file directly inside it, under that name.
// A write the system refuses names the file and the system's reason.
TEST(ProjectionRendering, SaveAsPNGProposesANameThatSavesAndSaysWhyAWriteFailed)
{
    test::SettingsStore store;
    store.change([](StationConfiguration& s) { s.computeEngine = ComputeEngine::cpu; });
    Workspace w(store.source());
    w.anatomy.set(ball());
    const QTemporaryDir folder;

    const auto save = [&](const std::function<std::optional<QString>(const QString&)>& panel) {
        std::optional<std::optional<QString>> result;
        QEventLoop loop;
        QObject receiver;
        saveActiveImageAsPNG(w, panel, &receiver, [&](std::optional<QString> error) {
            result = error;
            loop.quit();
        });
        if (!result) loop.exec();
        return *result;
    };
    // The pointer is captured by value because the returned function outlives this call's
    // parameter. The folder lives in the test itself and can be captured by reference.
    const auto proposedInFolder = [&](QString* proposed) {
        return [&, proposed](const QString& name) -> std::optional<QString> {
            *proposed = name;
            return QDir(folder.path()).filePath(name);
        };
    };

    for (const bool solo : {false, true}) {
        for (const Pane pane : allCases<Pane>()) {
            const std::string shown = rawValue(pane).toStdString() + (solo ? " (solo)" : "");
            w.layout().singlePane.set(solo ? std::optional(pane) : std::nullopt);
            // In the solo round the focus stays on the axial pane, so a name or picture taken from
            // the focus would show as wrong for the other panes.
            w.focus(solo ? Pane::axial : pane);
            QString proposed;
            EXPECT_EQ(save(proposedInFolder(&proposed)), std::nullopt) << shown;
            EXPECT_EQ(proposed, pngFileName(pane)) << shown;
            EXPECT_TRUE(proposed.endsWith(".png")) << shown;
            // A slash would lead into another folder, and the other characters are refused or
            // treated specially in file names on some platforms.
            for (const QChar c : proposed) EXPECT_FALSE(c == u'/' || c == u'\\' || c == u':' || c.isNull()) << shown;
            // The listing holds exactly one name only because each round removes its file
            // afterwards.
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{proposed}) << shown;
            QFile::remove(QDir(folder.path()).filePath(proposed));
        }
    }
    EXPECT_EQ(pngFileName(Pane::fused), "Fused PET-CT.png");
    EXPECT_EQ(pngFileName(Pane::mip), "3D MIP.png");

    w.layout().singlePane.set(std::nullopt);
    w.focus(Pane::fused);
    // The folder "gone" is never made, so opening the file fails with ENOENT.
    const QString missing = QDir(folder.path()).filePath("gone/Fused PET-CT.png");
    EXPECT_EQ(save([&](const QString&) { return missing; }),
              fileWriteFailure(missing, QString::fromLocal8Bit(std::strerror(ENOENT))));
    const QString limited = QDir(folder.path()).filePath("limited.png");
    {
        // The limit is far below the size of a 1024 × 1024 PNG, so the write fails partway. The
        // braces confine it to this one save.
        const test::FileSizeLimit limit(1024);
        EXPECT_EQ(save([&](const QString&) { return limited; }), fileWriteFailure(limited, test::FileSizeLimit::reason()));
    }
    EXPECT_FALSE(QFile::exists(limited));
    // Hidden files are listed as well, so a partly written temporary file with a leading dot would
    // be noticed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

}  // namespace
}  // namespace cardenor
