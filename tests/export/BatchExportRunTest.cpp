/*
 * Runs one whole movie export on a phantom volume and then examines the file it leaves behind. A
 * workspace set to the CPU engine opens an export tab, and that tab's plan is set up for a
 * rotating projection. The run starts from copies of the tab's workspace and plan and reports
 * through callbacks while a local event loop waits. The finished movie is then probed, decoded and
 * searched for texts that must not appear in it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include "ExportPhantom.h"
#include "MovieTools.h"
#include "export/BatchPlan.h"
#include "exporting/BatchRun.h"
#include "preferences/SettingsSource.h"
#include "render/gpu/ProjectionRenderer.h"
#include "preferences/StationConfiguration.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTabs.h"

namespace cardenor {
namespace {

TEST(BatchExportRun, CpuMipMovieWithOverlays)
{
    StationConfiguration record;
    record.computeEngine = ComputeEngine::cpu;
    record.fps = 15;
    Workspace window{SettingsSource(record)};
    window.nuclear.set(test::phantomPET());
    window.focus(Pane::emission);
    window.exporting().openExportTab(window);
    const std::shared_ptr<Workspace> preview = window.tabs().exportTab();
    ASSERT_TRUE(preview);
    BatchPlan& plan = *preview->exporting().batchPlan;
    plan.target.set(Pane::mip);
    plan.format.set(BatchFormat::mp4);
    plan.rotationStep.set(10);
    plan.overlays.set(true);
    plan.namePattern.set(QStringLiteral("MIP"));
    // A full turn in steps of 10 degrees gives 360 / 10 = 36 frames.
    ASSERT_EQ(plan.frameCount(), 36);

    QTemporaryDir dir;
    QString result, failure;
    std::int64_t last = 0;
    // The callbacks below capture these locals by reference. They stay valid because the function
    // does not go on until the completion callback ends the loop.
    QEventLoop loop;
    ExportRun* run = startBatchExport(
        preview->exporting().frozenExportCopy(), std::shared_ptr<const BatchPlan>(plan.copy()), dir.path(), projectionFrames,
        [&](std::int64_t n) { last = n; },
        [&](const QString& path, std::exception_ptr error) {
            result = path;
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            }
            loop.quit();
        });
    loop.exec();
    // Deleted only after the loop has returned, not inside the completion callback.
    delete run;
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(last, 36);
    EXPECT_TRUE(result.endsWith(".mp4"));
    // Hidden entries are listed too, so a leftover temporary file would fail the count.
    const QStringList listing = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_EQ(listing.size(), 1);
    // "MIP-" and ".mp4" take four characters each, which leaves eight in between.
    EXPECT_TRUE(listing[0].startsWith("MIP-") && listing[0].size() == 16) << listing[0].toStdString();

    const auto probe = probeMovie(result);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->codec, "h264");
    EXPECT_EQ(probe->width, 512);
    EXPECT_EQ(probe->height, 512);
    EXPECT_EQ(probe->frames, 36);
    // 36 frames at 15 per second last 2.4 seconds; one frame of difference is allowed.
    EXPECT_NEAR(probe->duration, 2.4, 1.0 / 15);
    EXPECT_FALSE(probe->formatTags.contains("title") || probe->formatTags.contains("comment"));
    // Decodes the whole movie and discards the pictures. At this log level only errors are
    // printed, so any output is a failure.
    const ToolRun decode = runTool("ffmpeg", {"-v", "error", "-i", result, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_TRUE(decode.out.isEmpty() && decode.err.isEmpty()) << decode.err.toStdString();

    QFile movie(result);
    ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
    const QByteArray bytes = movie.readAll();
    // Searching the raw bytes also covers places in the file that the tag check above does not
    // look at.
    for (const char* text : {"ZZTEST", "SENTINEL-4711", "Sentinel Hospital"}) EXPECT_FALSE(bytes.contains(text)) << text;
}

}  // namespace
}  // namespace cardenor
