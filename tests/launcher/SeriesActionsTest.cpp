// The series actions: titles, reading a source file with its series check,
// and exporting a series as numbered images.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include "core/Failure.h"
#include "launcher/SeriesActions.h"
#include "platform/PrivateFiles.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinting.h"
#include "support/StackTesting.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// Handed to the exporter in place of a random id, which makes folder names predictable: the
// finished folder carries the first eight characters, the staging folder the whole text.
constexpr const char* uuidText = "ABCDEF12-3456-4789-8ABC-DEF012345678";

// A planar image of `columns` × 1 per frame, without Image Position: read
// as a projection.
ImageFile planar(const std::string& series, const std::string& sop, int frames, int columns,
                 const std::string& modality = "NM")
{
    // With one row per frame, the sample count is frames times columns. The value is the same
    // throughout, so tests tell images apart by width and not by content.
    std::vector<int> samples(std::size_t(frames * columns), 100);
    ImageFile file;
    file.text(tag32(tags::sopInstanceUID), sop)
        .text(tag32(tags::modality), modality)
        .text(tag32(tags::studyInstanceUID), "1.2.3")
        .text(tag32(tags::seriesInstanceUID), series)
        .text(tag32(tags::numberOfFrames), std::to_string(frames))
        .us(tag32(tags::samplesPerPixel), {1})
        .text(tag32(tags::photometricInterpretation), "MONOCHROME2")
        .us(tag32(tags::rows), {1})
        .us(tag32(tags::columns), {std::uint16_t(columns)})
        .us(tag32(tags::bitsAllocated), {16})
        .us(tag32(tags::bitsStored), {16})
        .us(tag32(tags::highBit), {15})
        .us(tag32(tags::pixelRepresentation), {0})
        .samples16(samples);
    return file;
}

// The temporary folder serves both as the place of the source files and as the export destination,
// so what an export leaves behind shows up beside its sources.
struct ExportFixture : ::testing::Test {
    QTemporaryDir dir;
    SeriesIndex series;

    // Matches the series UID that the tests pass to planar(); a file written with another UID
    // counts as foreign to this series.
    ExportFixture() { series.id = "1.2.5"; }
    // The order and frame count go into the index as given and are not read from the file, so a
    // multi-frame file needs its count passed here too. Adding the same name again replaces both
    // file and entry.
    void add(const QString& name, const ImageFile& file, std::int64_t order, std::int64_t frames = 1)
    {
        const QString path = dir.filePath(name);
        file.write(path.toStdString());
        series.images.insert_or_assign(path, SeriesIndex::Instance{path, order, frames});
    }
    QString run(bool png = true) { return exportSeriesImages(series, dir.path(), png, [] { return std::string(uuidText); }); }
    // Turns the outcome into text to compare. An export that unexpectedly succeeds yields "no
    // error", which matches no expected sentence; exceptions other than Failure pass through and
    // fail the test.
    std::string failure(bool png = true)
    {
        try {
            run(png);
        } catch (const Failure& error) {
            return error.message();
        }
        return "no error";
    }
    // Lists folders but not the source files. Hidden is needed because staging names start with a
    // dot and a leftover one would otherwise go unnoticed.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden); }
};

}  // namespace

TEST(SeriesPreviewAction, TitlesInMenuOrderAndExactLookup)
{
    QStringList titles;
    for (const SeriesPreviewAction action : allSeriesPreviewActions) {
        titles << seriesPreviewActionTitle(action);
        EXPECT_EQ(seriesPreviewAction(seriesPreviewActionTitle(action)), action);
    }
    EXPECT_EQ(titles, QStringList({"Open Series in Viewer", "Export Series to DICOM\u2026",
                                   "Export Series as PNG / JPEG\u2026", "View DICOM Tags / Info"}));
    // Lookup is exact: three full stops do not equal the single ellipsis character U+2026, and
    // neither an added ellipsis nor different case is forgiven.
    EXPECT_EQ(seriesPreviewAction("Export Series to DICOM..."), std::nullopt);
    EXPECT_EQ(seriesPreviewAction("Open Series in Viewer..."), std::nullopt);
    EXPECT_EQ(seriesPreviewAction("open series in viewer"), std::nullopt);
}

TEST_F(ExportFixture, SortsByOrderThenPathAndNumbersAcrossInstances)
{
    // Each instance is told apart by its width.
    add("c.dcm", planar("1.2.5", "3", 1, 3), 3);
    add("a.dcm", planar("1.2.5", "1", 1, 1), 1);
    add("b2.dcm", planar("1.2.5", "2b", 1, 5), 2);
    add("b1.dcm", planar("1.2.5", "2a", 1, 2), 2);
    // Under 022 a folder made with default permissions would be 0755 and a file 0644, so the
    // checks below pass only if the exporter narrows them itself. A stricter inherited umask could
    // hide that.
    const mode_t umask = ::umask(022);
    const QString folder = run();
    ::umask(umask);
    EXPECT_EQ(folder, dir.filePath("Series Images ABCDEF12"));
    // Images of a patient: the exporting user's alone.
    const auto mode = [](const QString& path) {
        // Zeroed first, so a failed stat gives mode 0 and the comparison fails.
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    };
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(folder + QStringLiteral("/Image 00001.png")), 0600u);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              QStringList({"Image 00001.png", "Image 00002.png", "Image 00003.png", "Image 00004.png"}));
    std::vector<int> widths;
    for (int i = 1; i <= 4; ++i) widths.push_back(QImage(folder + QStringLiteral("/Image 0000%1.png").arg(i)).width());
    // Order 1 gives width 1; b1 and b2 share order 2, so the path decides and gives 2 then 5;
    // order 3 gives 3. The files were added in a different sequence.
    EXPECT_EQ(widths, (std::vector<int>{1, 2, 5, 3}));
    EXPECT_EQ(entries(), QStringList({"Series Images ABCDEF12"}));
}

TEST_F(ExportFixture, MultiFrameThenSingleFrameAsJpeg)
{
    // Ten frames take numbers 1 to 10, so the single frame of the next instance becomes 11. Zero
    // padding makes the name order of the listing equal the numeric order.
    add("a.dcm", planar("1.2.5", "1", 10, 4), 1, 10);
    add("b.dcm", planar("1.2.5", "2", 1, 4), 2);
    const QString folder = run(false);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    // Must stop the test on a mismatch, since front() and back() are invalid on an empty list.
    ASSERT_EQ(files.size(), 11);
    EXPECT_EQ(files.front(), "Image 00001.jpg");
    EXPECT_EQ(files.back(), "Image 00011.jpg");
    EXPECT_FALSE(QImage(folder + "/Image 00011.jpg").isNull());
}

TEST_F(ExportFixture, SliceAndProjectionModes)
{
    // A CT slice with its position, and a CT image without one.
    add("a.dcm", slice("CT", "1", 0, {0, 100, 200, 300}, 2, 2, "1.2.5"), 1);
    add("b.dcm", planar("1.2.5", "2", 1, 3, "CT"), 2);
    add("c.dcm", planar("1.2.5", "3", 1, 3, "OT"), 3);
    const QString folder = run();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
    // The width shows which source landed at which number: the slice is 2 wide, the images without
    // a position are 3.
    EXPECT_EQ(QImage(folder + "/Image 00001.png").width(), 2);
    EXPECT_EQ(QImage(folder + "/Image 00002.png").width(), 3);
}

// The staging folder is named after this process, so that after a kill
// the next export here, or the next start, removes it; and an export
// removes what an ended process left.
TEST_F(ExportFixture, TheStagingFolderNamesItsProcessAndWhatAnEndedOneLeftGoes)
{
    const QString mark = QString::fromStdString(thisComputerMark());
    // Yields the id of a process that has certainly ended. The child leaves through _exit so that
    // it runs none of the parent's exit handlers, and waitpid reaps it, because an unreaped child
    // still holds its id.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const QString killed = dir.filePath(QStringLiteral(".nerith-0A0B0C0D.tmp%1-%2.Ab12Cd").arg(ended).arg(mark));
    // The leftover folder gets an image inside, so its removal has to cope with contents. Its id
    // also differs from uuidText, so it cannot be found by this export's own name.
    ASSERT_TRUE(QDir().mkpath(killed));
    QImage(2, 2, QImage::Format_RGB32).save(killed + QStringLiteral("/Image 00001.png"));

    // An export that stops at its second source, a pipe nothing writes yet.
    add("a.dcm", planar("1.2.5", "1", 1, 2), 1);
    // Opening a pipe for reading blocks until a writer appears. This holds the export after its
    // first image, with the staging folder still in place to be inspected.
    const QString pipe = dir.filePath(QStringLiteral("b.dcm"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    series.images.insert_or_assign(pipe, SeriesIndex::Instance{pipe, 2, 1});
    std::atomic<bool> finished{false};
    // The export blocks, so it runs on its own thread while the test watches the folder. The flag
    // is set after the call has ended, however it ended.
    std::thread exporter([&] {
        EXPECT_THROW(run(), Failure);
        finished = true;
    });
    QString staging;
    // Waits for a folder that already holds the first image, skipping the planted one, which holds
    // such a file too. An export that ends early stops the wait through the flag.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString& name : entries())
                if (name != QFileInfo(killed).fileName() &&
                    QFileInfo::exists(dir.filePath(name) + QStringLiteral("/Image 00001.png")))
                    staging = name;
            return !staging.isEmpty() || finished;
        },
        30000));
    // A prefix check, because the name goes on after the last dot with a part the test does not
    // fix.
    EXPECT_TRUE(staging.startsWith(QStringLiteral(".nerith-%1.tmp%2-%3.").arg(uuidText).arg(::getpid()).arg(mark)))
        << staging.toStdString();
    // Checked while the export is still held at the pipe, so the old folder must go before the
    // export finishes.
    EXPECT_FALSE(QFileInfo::exists(killed));

    // The pipe opened and closed: the source is not a file, the export fails
    // and removes its folder.
    while (!finished) {
        // A non-blocking open for writing fails while no reader has the pipe open, hence the
        // retries. Once it succeeds, the exporter's open returns, and the close leaves it with end
        // of file.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        else std::this_thread::yield();
    }
    // The thread uses locals of this test by reference, so it must end before they do.
    exporter.join();
    EXPECT_TRUE(entries().isEmpty()) << entries().join(u' ').toStdString();
}

TEST_F(ExportFixture, FailuresLeaveNothingBehind)
{
    EXPECT_EQ(failure(), "No source images are indexed for this series.");
    EXPECT_TRUE(entries().isEmpty());

    add("a.dcm", planar("1.2.5", "1", 1, 2), 1);
    // The index lists the file under 1.2.5 while its content says 9.9.9. A valid source sorts
    // before it, so the failure must also clear whatever was begun for that one.
    add("b.dcm", planar("9.9.9", "2", 1, 2), 2);  // now a file of another series
    // The sentence names the file.
    EXPECT_EQ(failure(), "A source file no longer matches the selected series: \u201C" +
                             dir.filePath(QStringLiteral("b.dcm")).toStdString() + "\u201D.");
    EXPECT_TRUE(entries().isEmpty());
}

// A disk that takes only part of an image (here a file size limit) gives
// the reason, for either format, and no image cut short is put in place;
// a folder that holds no files is said to be one, not to be missing.
TEST_F(ExportFixture, ARefusedWriteSaysWhy)
{
    add("a.dcm", planar("1.2.5", "1", 1, 64), 1);
    const QStringList sources = entries();
    for (const bool png : {true, false}) {
        std::string said;
        {
            // Scoped to the export alone: the source was written before the limit applies, and it
            // is lifted before the results are compared.
            const FileSizeLimit limit(48);
            said = failure(png);
        }
        EXPECT_EQ(said, "Could not write the image export (" + FileSizeLimit::reason().toStdString() + ").");
        EXPECT_EQ(entries(), sources);
    }
    try {
        // This folder exists, yet the proc file system refuses new entries even to root, so the
        // case does not depend on who runs the tests.
        exportSeriesImages(series, QStringLiteral("/proc/self"), true, [] { return std::string(uuidText); });
        ADD_FAILURE() << "no failure";
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), "The export folder could not be created at “/proc/self/.nerith-" + std::string(uuidText) +
                                       "” (the folder “/proc/self” cannot hold files).");
    }
}

TEST_F(ExportFixture, NeverReplacesAnEmptyFolderOfTheFinalName)
{
    add("a.dcm", planar("1.2.5", "1", 1, 2), 1);
    // An empty folder is the risky case, since a plain POSIX rename of a folder silently replaces
    // an empty target but refuses a filled one.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Series Images ABCDEF12"));
    EXPECT_NE(failure().find("could not be put in place"), std::string::npos);
    // The staging folder must be gone as well, leaving the existing folder alone and still empty.
    EXPECT_EQ(entries(), QStringList({"Series Images ABCDEF12"}));
    EXPECT_TRUE(QDir(dir.filePath("Series Images ABCDEF12")).isEmpty());
}

TEST_F(ExportFixture, ReadSeriesSourceChecksTheSeriesAndKeepsTheSyntax)
{
    add("a.dcm", planar("1.2.5", "1", 1, 2), 1);
    const SeriesSource source = readSeriesSource(dir.filePath("a.dcm"), "1.2.5");
    EXPECT_EQ(source.syntax.rawValue(), "1.2.840.10008.1.2.1");
    EXPECT_EQ(source.dataset->string(tags::sopInstanceUID), "1");
    // The requested UID merely begins with the file's own, so a prefix comparison would wrongly
    // accept it.
    EXPECT_THROW(readSeriesSource(dir.filePath("a.dcm"), "1.2.5.1"), Failure);
    EXPECT_THROW(readSeriesSource(dir.filePath("missing.dcm"), "1.2.5"), Failure);
}
