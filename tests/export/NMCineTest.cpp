// The dynamic NM cine: frames from a stand-in renderer into a real movie,
// probed and decoded with FFmpeg's tools.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "export/MovieTools.h"
#include "exporting/NMCineExport.h"
#include "measure/ImageMeasurement.h"
#include "volume/Volume.h"
#include "preferences/SettingsSource.h"
#include "preferences/StationConfiguration.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceTesting.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

// Settings at their defaults but for the frame rate and burn-in. A rate of 0 is a legal stored
// value, and the export then has to fall back to one frame per second.
StationConfiguration station(std::int64_t fps, bool burn)
{
    StationConfiguration record;
    record.fps = fps;
    record.burn = burn;
    return record;
}

// Frames of one colour per frame; `during` runs as frame `duringFrame` renders.
struct FakeRenderer {
    // Counts requests over the renderer's whole life and is not reset, so a second start() on one
    // Cine would carry on numbering where the first stopped.
    int frames = 0;
    // Frames count from 0, so -1 matches none and the hook stays off.
    int duringFrame = -1;
    std::function<void()> during;
    FrameRenderer renderer()
    {
        // Captures this, so the FakeRenderer has to outlive the export that uses the renderer.
        return [this](const Camera& camera, QObject* receiver, FrameDone done) {
            const int frame = frames++;
            // The hook runs while the frame is requested, before its image exists, so a cancel
            // made here finds that frame still pending.
            if (frame == duringFrame && during) during();
            // Answers on a later turn of the event loop. With receiver as the timer's context, the
            // answer is dropped if the receiver is destroyed first.
            QTimer::singleShot(0, receiver, [frame, camera, done] {
                QImage image(int(camera.size.width), int(camera.size.height), QImage::Format_ARGB32);
                // Red climbs by 60 a frame: 60, 120, 180, 240. A fifth frame would need 300,
                // outside QColor's range of 0 to 255.
                image.fill(QColor(60 * (frame + 1), 90, 30));
                done(image, nullptr);
            });
        };
    }
};

// One workspace and one output folder per export. The folder is declared first and so is removed
// last, after the workspace is gone.
struct Cine {
    QTemporaryDir home;
    Workspace model;
    FakeRenderer fake;
    QString to;
    ExportRun* run = nullptr;

    Cine(StationConfiguration settings, ReferenceSeries series) : model(SettingsSource(std::move(settings)))
    {
        model.loading().showPlanarSeries(series, 0);
        to = QDir(home.path()).filePath(QStringLiteral("Dynamic NM Cine.mp4"));
    }
    // Runs one export to its end and returns its error text, or an empty string on success. The
    // series exported is the argument, which may differ from the one the workspace shows.
    QString start(const ReferenceSeries& series, double width = 64, double height = 48)
    {
        std::optional<QString> failure;
        bool ended = false;
        run = exportDynamicNMCine(series, to, width, height, model, {},
                                  [&](const QString&, std::exception_ptr error) {
                                      ended = true;
                                      // A null exception pointer means success and leaves failure
                                      // unset.
                                      if (!error) return;
                                      try {
                                          std::rethrow_exception(error);
                                      } catch (const std::exception& e) {
                                          failure = QString::fromUtf8(e.what());
                                      }
                                  },
                                  [&](std::shared_ptr<Workspace>, Pane) { return fake.renderer(); });
        // Waiting here also turns the event loop, without which the fake renderer's timers would
        // not fire.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
        // The caller owns the run and deletes it only after the end callback was seen.
        delete run;
        run = nullptr;
        return failure.value_or(QString());
    }
    // The temporary names start with a dot, so without QDir::Hidden a listing on Unix would miss
    // them and the checks would pass whatever was left behind.
    QStringList leftovers() const
    {
        return QDir(home.path())
            .entryList({QStringLiteral(".nm-*")}, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // A missing file reads the same as an empty one, which is why the tests check QFile::exists
    // separately.
    QByteArray destination() const
    {
        QFile file(to);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Returns void because ASSERT_TRUE can only be used in a void function. The file closes at the
    // end of the scope, so the text is on disk before an export starts.
    void writeOld() const
    {
        QFile file(to);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old movie");
    }
};

// Every frame of the movie as 8-bit grey pixels.
QByteArray decodedFrames(const QString& path)
{
    // Grey raw video has one byte per pixel and no headers, so the output's size is frames × width
    // × height.
    const ToolRun run = runTool(QStringLiteral("ffmpeg"),
                                {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    return run.out;
}

// Each side is cut to a whole number, then down to an even one, and is at least 2: 301.5 gives
// 301, then 300; 7 gives 6; 0 and 1 both give 2.
TEST(NMCine, FrameSizes)
{
    EXPECT_EQ(nmCineFrameSize(301.5, 200), QSize(300, 200));
    EXPECT_EQ(nmCineFrameSize(1, 1), QSize(2, 2));
    EXPECT_EQ(nmCineFrameSize(3.9, 4), QSize(2, 4));
    EXPECT_EQ(nmCineFrameSize(0, 7), QSize(2, 6));
}

TEST(NMCine, WritesEveryFrameAtOneFramePerSecondAtLeast)
{
    const ReferenceSeries series = test::planarSeries(3, true);
    Cine f(station(0, false), series);
    f.writeOld();
    EXPECT_EQ(f.start(series, 301.5, 200), QString());
    const std::optional<MovieProbe> probe = probeMovie(f.to);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->codec, QStringLiteral("h264"));
    EXPECT_EQ(QSize(probe->width, probe->height), QSize(300, 200));
    EXPECT_EQ(probe->frames, 3);
    // Three frames in three seconds is one frame per second, though the stored rate is 0.
    EXPECT_NEAR(probe->duration, 3.0, 0.05);
    EXPECT_EQ(decodedFrames(f.to).size(), 3 * 300 * 200);
    EXPECT_TRUE(f.leftovers().isEmpty());
}

TEST(NMCine, FailuresLeaveTheDestinationAsItWas)
{
    // The third frame without its volume.
    const ReferenceSeries gap = test::planarSeries(3, true, 2);
    Cine absent(station(5, false), gap);
    // The gap is at index 2, and the message counts frames from 1.
    EXPECT_EQ(absent.start(gap), QStringLiteral("Missing NM frame 3"));
    EXPECT_FALSE(QFile::exists(absent.to));
    EXPECT_TRUE(absent.leftovers().isEmpty());

    Cine kept(station(5, false), gap);
    kept.writeOld();
    EXPECT_EQ(kept.start(gap), QStringLiteral("Missing NM frame 3"));
    EXPECT_EQ(kept.destination(), QByteArray("old movie"));
    EXPECT_TRUE(kept.leftovers().isEmpty());

    // A series without frames makes no empty movie.
    Cine empty(station(5, false), test::planarSeries(3, true));
    EXPECT_EQ(empty.start(ReferenceSeries()), QStringLiteral("Missing NM frame 1"));
    EXPECT_FALSE(QFile::exists(empty.to));
    EXPECT_TRUE(empty.leftovers().isEmpty());

    // Cancelled in the second frame.
    const ReferenceSeries series = test::planarSeries(4, true);
    Cine cancelled(station(5, false), series);
    cancelled.writeOld();
    cancelled.fake.duringFrame = 1;
    // The lambda reads run when it fires. At this point run is still null, as start() sets it.
    cancelled.fake.during = [&] { cancelled.run->cancel(); };
    EXPECT_EQ(cancelled.start(series), QString::fromLatin1(ExportRun::cancelledMessage()));
    EXPECT_EQ(cancelled.destination(), QByteArray("old movie"));
    EXPECT_TRUE(cancelled.leftovers().isEmpty());
}

TEST(NMCine, OverlaysNeedBurnAndTheOwnersText)
{
    const ReferenceSeries series = test::planarSeries(2, true);
    const auto frames = [&](bool burn, bool text) {
        Cine f(station(5, burn), series);
        f.model.viewportTextVisible.set(text);
        EXPECT_EQ(f.start(series, 120, 80), QString());
        return decodedFrames(f.to);
    };
    const QByteArray plain = frames(false, true);
    // 19200 bytes. Stops here on an empty decode, which would otherwise equal another empty decode
    // below.
    ASSERT_EQ(plain.size(), 2 * 120 * 80);
    EXPECT_EQ(frames(true, false), plain);
    EXPECT_NE(frames(true, true), plain);
}

TEST(NMCine, EachFrameBurnsInOnlyItsOwnMarks)
{
    // Two frames in frames of reference of their own; a distance drawn on
    // the first frame's volume.
    ReferenceSeries series = test::planarSeries(2, true);
    // Both volumes share size and spacing and differ in their frame of reference, 1.2.3.77.1 and
    // 1.2.3.77.2, so geometry alone would not keep the mark off the second frame.
    for (int i = 0; i < 2; ++i) {
        test::BoxRecipe recipe;
        recipe.modality = QStringLiteral("NM");
        recipe.size = {32, 32, 1};
        recipe.spacing = {2, 2, 2};
        recipe.frame = QStringLiteral("1.2.3.77.%1").arg(i + 1);
        series.frames[std::size_t(i)].planarVolume = test::box(recipe);
        series.frames[std::size_t(i)].planarVolume->setDetectorView(Volume::DetectorView{{}, {}, false, true});
    }
    const auto frames = [&](bool withMark) {
        Cine f(station(5, true), series);
        if (withMark) {
            ImageMeasurement mark;
            mark.tool = DrawTool::measure;
            mark.a = {-20, -10, 0};
            mark.b = {20, 10, 0};
            mark.normal = {0, 0, 1};
            // Ties the mark to the first frame's volume, the same object the exported series
            // holds.
            mark.targetVolume = series.frames[0].planarVolume;
            f.model.marks().measurements.set({mark});
        }
        EXPECT_EQ(f.start(series, 160, 120), QString());
        return decodedFrames(f.to);
    };
    const QByteArray without = frames(false), with = frames(true);
    const qsizetype frame = 160 * 120;
    // Both sizes have to be right before differing() indexes up to byte 38399.
    ASSERT_EQ(without.size(), 2 * frame);
    ASSERT_EQ(with.size(), 2 * frame);
    // Pixels far apart; the movie is lossy and frame 2 is coded from frame 1.
    const auto differing = [&](qsizetype start) {
        int count = 0;
        for (qsizetype i = start; i < start + frame; ++i)
            if (std::abs(int(quint8(with[i])) - int(quint8(without[i]))) > 48) ++count;
        return count;
    };
    EXPECT_GT(differing(0), 40);
    EXPECT_EQ(differing(frame), 0);
}

}  // namespace
}  // namespace cardenor
