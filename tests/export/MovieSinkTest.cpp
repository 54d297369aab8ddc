/*
 * Writes short H.264 movies with MovieSink and judges them from outside, through ffprobe and
 * ffmpeg. The first test follows known colours from a drawn image through encoding and decoding
 * back to single pixels; the second covers frame sizes, rates, and failed or cancelled movies. A
 * sink is appended to frame by frame and then either finished or cancelled, and only a finished
 * file is expected to read back.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>

#include "MovieTools.h"
#include "core/Failure.h"
#include "export/MovieSink.h"

namespace cardenor {
namespace {

struct Rgb {
    int r, g, b;
};

// Rows run from the top and each pixel takes 3 bytes. In a 64 × 48 movie, frame 4 at (32, 24)
// starts at byte (4 × 3072 + 24 × 64 + 32) × 3 = 41568. Nothing checks the range, so callers
// confirm the buffer's size first.
Rgb pixel(const QByteArray& frames, int width, int height, int frame, int x, int y)
{
    const auto* p = reinterpret_cast<const unsigned char*>(frames.constData()) +
                    (std::size_t(frame) * width * height + std::size_t(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}

void expectNear(Rgb got, Rgb wanted, const char* what)
{
    // Wide enough for H.264 and limited range, narrow enough to catch red
    // and blue swapped.
    EXPECT_LE(std::abs(got.r - wanted.r), 40) << what;
    EXPECT_LE(std::abs(got.g - wanted.g), 40) << what;
    EXPECT_LE(std::abs(got.b - wanted.b), 40) << what;
}

TEST(MovieSink, QuickTimeMovieKeepsColoursPlacesAndTiming)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cine.mov");
    // 60 × 40 in a 64 × 48 movie: red, green, blue and white quadrants.
    QImage image(60, 40, QImage::Format_ARGB32);
    {
        QPainter p(&image);
        p.fillRect(0, 0, 30, 20, Qt::red);
        p.fillRect(30, 0, 30, 20, Qt::green);
        p.fillRect(0, 20, 30, 20, Qt::blue);
        p.fillRect(30, 20, 30, 20, Qt::white);
    }
    QImage clear(64, 48, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    {
        MovieSink sink(path, MovieFileType::quickTime, 64, 48, 15);
        for (int i = 0; i < 4; ++i) sink.append(image, i);
        sink.append(clear, 4);
        sink.finish();
        // Finishing is final: a later frame is refused, not dropped silently.
        EXPECT_THROW(sink.append(image, 5), Failure);
    }
    // Qt reports the owner's rights twice, as Owner and as User, when the process owns the file;
    // together they mean mode 0600.
    EXPECT_EQ(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    const auto probe = probeMovie(path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->codec, "h264");
    EXPECT_EQ(probe->brand, "qt  ");
    EXPECT_EQ(probe->width, 64);
    EXPECT_EQ(probe->height, 48);
    EXPECT_EQ(probe->frames, 5);
    // Five frames at 15 per second last 1/3 second; half a frame of tolerance still notices a
    // missing or extra one.
    EXPECT_NEAR(probe->duration, 1.0 / 3.0, 0.5 / 15);
    EXPECT_FALSE(probe->formatTags.contains("title"));
    EXPECT_FALSE(probe->formatTags.contains("comment"));

    const QByteArray frames = decodeMovie(path);
    ASSERT_EQ(frames.size(), 5 * 64 * 48 * 3);
    // Drawn from the lower-left corner: the top 8 rows and the right 4
    // columns stay black.
    expectNear(pixel(frames, 64, 48, 0, 15, 18), {255, 0, 0}, "red");
    // The image's top edge lies at row 48 − 40 = 8, so row 18 is image row 10, the middle of the
    // upper quadrants, and row 38 is the middle of the lower ones.
    expectNear(pixel(frames, 64, 48, 0, 45, 18), {0, 255, 0}, "green");
    expectNear(pixel(frames, 64, 48, 0, 15, 38), {0, 0, 255}, "blue");
    expectNear(pixel(frames, 64, 48, 0, 45, 38), {255, 255, 255}, "white");
    expectNear(pixel(frames, 64, 48, 0, 20, 2), {0, 0, 0}, "top rows");
    expectNear(pixel(frames, 64, 48, 0, 62, 30), {0, 0, 0}, "right columns");
    // Alpha is ignored: a transparent frame is black.
    expectNear(pixel(frames, 64, 48, 4, 32, 24), {0, 0, 0}, "transparent");
}

TEST(MovieSink, SizesRatesAndFailures)
{
    QTemporaryDir dir;
    try {
        MovieSink odd(dir.filePath("odd.mp4"), MovieFileType::mpeg4, 3, 3, 15);
        ADD_FAILURE() << "a 3 × 3 movie was accepted";
    } catch (const Failure& error) {
        EXPECT_STREQ(error.what(), "H.264 encoding is unavailable for this frame size.");
    }
    EXPECT_THROW(MovieSink(dir.filePath("missing/x.mp4"), MovieFileType::mpeg4, 16, 16, 15), Failure);

    // A rate below 1 counts as 1; 2 × 2 encodes.
    const QString path = dir.filePath("tiny.mp4");
    {
        MovieSink sink(path, MovieFileType::mpeg4, 2, 2, 0);
        EXPECT_EQ(sink.fps(), 1);
        QImage one(1, 1, QImage::Format_RGB32);
        one.fill(Qt::gray);
        sink.append(one, 0);
        sink.append(one, 1);
        sink.finish();
    }
    const auto probe = probeMovie(path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->brand, "isom");
    EXPECT_EQ(probe->width, 2);
    // Two frames at the corrected rate of 1 per second.
    EXPECT_NEAR(probe->duration, 2.0, 0.5);

    // Given up: no trailer, the caller removes the file.
    const QString abandoned = dir.filePath("abandoned.mp4");
    MovieSink sink(abandoned, MovieFileType::mpeg4, 16, 16, 15);
    sink.append(QImage(16, 16, QImage::Format_RGB32), 0);
    sink.cancel();
    EXPECT_THROW(sink.finish(), Failure);
    // The sink still exists here, so cancelling alone must leave a file that ffprobe cannot read.
    EXPECT_NE(runTool(QStringLiteral("ffprobe"), {"-v", "error", abandoned}).exitCode, 0);
}

}  // namespace
}  // namespace cardenor
