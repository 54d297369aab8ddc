/*
 * Runs BatchWriter on small made-up series and checks the result names, the files, the progress,
 * the error sentences and what remains on disk. `ctVolume` and `axialPlan` make the input,
 * FakeRenderer delivers one plain colour per frame, and `runExport` starts a run and waits in an
 * event loop for its end callback. Frames arrive through zero-delay timers, so an export advances
 * only while an event loop is running. The caller owns the run object and deletes it after the end
 * callback. Exports with equal UUIDs and names collide in one folder, so tests that export
 * repeatedly into it vary the UUID or rely on the refusal.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTimer>

#include <set>

#include "MovieTools.h"
#include "core/Failure.h"
#include "export/BatchOverlays.h"
#include "export/BatchPlan.h"
#include "export/BatchWriter.h"
#include "platform/PrivateFiles.h"
#include "support/FileSizeLimit.h"
#include "volume/Volume.h"

namespace cardenor {
namespace {

// The first eight digits end the result's name, as in "PET-CT- WB-1A2B3C4D"; the name of the
// hidden staging folder carries the whole UUID.
const std::string fixedUuid = "1A2B3C4D-0000-4000-8000-00000000ABCD";

// A volume of 8 × 8 × 10 voxels of 1 mm, all zero, since the pictures come from the fake renderer.
// The voxel count has to match the size, and there is one metadata entry for each of the ten
// slices. The texts are unusual enough to be searched for in the written files.
std::shared_ptr<Volume> ctVolume()
{
    Volume::Parameters p;
    p.name = QStringLiteral("Body");
    p.modality = QStringLiteral("CT");
    p.size = {8, 8, 10};
    p.spacing = {1, 1, 1};
    p.unit = QStringLiteral("HU");
    p.voxels.assign(8 * 8 * 10, 0.0f);
    ClinicalMetadata info;
    info.patientPN = QStringLiteral("ZZTEST^SENTINEL");
    info.id = QStringLiteral("SENTINEL-4711");
    info.patient = QStringLiteral("ZZTEST SENTINEL");
    info.institution = QStringLiteral("Sentinel Hospital");
    info.bodyPart = QStringLiteral("WHOLEBODY");
    p.clinicalFrames.assign(10, info);
    return Volume::make(std::move(p));
}

// A plan of the axial pane, 4 frames at 3 mm; its export camera 512 × 512.
std::shared_ptr<BatchPlan> axialPlan(const Volume& volume, BatchFormat format, bool overlays = false)
{
    auto plan = std::make_shared<BatchPlan>();
    plan->configure(volume, QStringLiteral("CT"), nullptr, {}, nullptr);
    plan->format.set(format);
    plan->overlays.set(overlays);
    // The slices lie at levels 0 … 9, so steps of 3 mm give frames at 0, 3, 6 and 9.
    plan->thickness.set(3);
    // The slash and the colon cannot stay in the result's name; both become hyphens there.
    plan->namePattern.set(QStringLiteral("PET/CT: WB"));
    return plan;
}

// The frame index as a colour; records its cameras and fails at frame
// `failAt` (0-based) on request; calls `during` as frame `duringFrame` renders.
struct FakeRenderer {
    // The number of cameras so far is also the index of the next frame, so counting goes on if a
    // second run uses the same object.
    std::vector<Camera> cameras;
    int failAt = -1;
    int duringFrame = -1;
    std::function<void()> during;

    FrameRenderer renderer()
    {
        // The function keeps `this`: the FakeRenderer has to outlive the run that was given it.
        return [this](const Camera& camera, QObject* receiver, FrameDone done) {
            const int frame = int(cameras.size());
            cameras.push_back(camera);
            // Called before the frame is answered, so a cancel from here meets a frame that is
            // still under way.
            if (frame == duringFrame && during) during();
            // The answer comes later from the event loop, as from a real renderer. With `receiver`
            // as context, Qt drops the timer if that object is destroyed first. The camera is
            // captured by value because the reference need not last that long.
            QTimer::singleShot(0, receiver, [this, frame, camera, done] {
                // The failure is handed over as an exception pointer; throwing from a timer
                // callback would go into the event loop instead of the writer.
                if (frame == failAt) return done({}, std::make_exception_ptr(std::runtime_error("GPU lost")));
                QImage image(int(camera.size.width), int(camera.size.height), QImage::Format_ARGB32);
                image.fill(colour(frame));
                done(image, nullptr);
            });
        };
    }
    // Red tells the frames apart: 40, 80, 120, 160 for frames 0 … 3. It stays within 255 up to
    // frame 5 (240).
    static QColor colour(int frame) { return QColor(40 * (frame + 1), 10, 200); }
};

// An empty `error` means success; `progress` holds the reported counts in the order they came.
struct Outcome {
    QString result;
    QString error;
    std::vector<std::int64_t> progress;
};

// Takes the request by value, so a test can pass the same one again. The callbacks refer to locals
// of this function, which is sound because it does not return before the end callback has run.
Outcome runExport(BatchWriter::Request request, const std::function<void(ExportRun*, std::int64_t)>& onProgress = {})
{
    // Only fills a gap: a test that needs several results in one folder brings its own UUIDs.
    if (!request.makeUuid) request.makeUuid = [] { return fixedUuid; };
    Outcome outcome;
    QEventLoop loop;
    bool ended = false;
    ExportRun* run = nullptr;
    // `run` is captured by reference and is null until this call returns. Progress follows a
    // rendered frame, and frames arrive in the event loop below, so `onProgress` gets the finished
    // pointer.
    run = BatchWriter::run(
        std::move(request),
        [&](std::int64_t finished) {
            outcome.progress.push_back(finished);
            if (onProgress) onProgress(run, finished);
        },
        [&](const QString& result, std::exception_ptr error) {
            outcome.result = result;
            if (error) {
                try {
                    // Rethrowing is the way to reach the text inside an exception pointer. It is
                    // read as UTF-8 because the sentences contain curly quotation marks.
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    outcome.error = QString::fromUtf8(e.what());
                }
            }
            ended = true;
            loop.quit();
        });
    // A refused request may end before `run` returns. `quit` has no effect on a loop that has not
    // started, so `exec` would then wait for ever.
    if (!ended) loop.exec();
    // Deleted here and not in the end callback, which the run itself is still calling.
    delete run;
    return outcome;
}

// Hidden entries are included so that a leftover ".nerith-…" staging folder shows up. Sorting by
// name allows comparison with a fixed list.
QStringList listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(BatchWriter, ResultNames)
{
    const QString uuid = QString::fromStdString(fixedUuid);
    // Each forbidden character becomes one hyphen, without merging, while spaces stay, even at the
    // ends. The limit of 48 applies to the series part alone: 60 letters give 48 + 1 + 8 = 57
    // characters. In the last case the 48 characters take 96 code units, so the cut does not part
    // a letter from its accent.
    const struct {
        QString series, name;
    } cases[] = {
        {"PET/CT: WB", "PET-CT- WB-1A2B3C4D"},
        {"a\tb\nc\\d", "a-b-c-d-1A2B3C4D"},
        {QString::fromUtf8("x\u200By"), "x-y-1A2B3C4D"},  // a format character
        {"  lead and trail  ", "  lead and trail  -1A2B3C4D"},
        {QString(60, 'x'), QString(48, 'x') + "-1A2B3C4D"},
        // 48 user-perceived characters, each of two code units.
        {QString::fromUtf8("e\u0301").repeated(50), QString::fromUtf8("e\u0301").repeated(48) + "-1A2B3C4D"},
    };
    for (const auto& c : cases) EXPECT_EQ(BatchWriter::resultName(c.series, uuid), c.name) << c.series.toStdString();

    // Each side goes up to an even whole number, at least 2: 511.3 becomes 512 and 300.5 becomes
    // 302, while 512 stays.
    EXPECT_EQ(BatchWriter::movieSize({511.3, 300.5}), QSize(512, 302));
    EXPECT_EQ(BatchWriter::movieSize({512, 512}), QSize(512, 512));
    EXPECT_EQ(BatchWriter::movieSize({1, 1}), QSize(2, 2));
    EXPECT_EQ(BatchWriter::movieSize({0, 0}), QSize(2, 2));
}

TEST(BatchWriter, RefusedRequestsCreateNothing)
{
    QTemporaryDir dir;
    const auto volume = ctVolume();
    FakeRenderer fake;
    // All these requests share one renderer, so its camera list shows at the end whether any of
    // them got as far as a frame.
    const auto request = [&](std::shared_ptr<BatchPlan> plan, std::shared_ptr<Volume> v, QString destination) {
        BatchWriter::Request r;
        r.plan = plan;
        r.volume = v;
        r.destination = destination;
        r.render = fake.renderer();
        return r;
    };
    const QString check = QStringLiteral("Check the export geometry and series name.");
    EXPECT_EQ(runExport(request(axialPlan(*volume, BatchFormat::png), nullptr, dir.path())).error, check);
    auto unnamed = axialPlan(*volume, BatchFormat::png);
    // A name of spaces alone counts as no name.
    unnamed->namePattern.set(QStringLiteral("  "));
    EXPECT_EQ(runExport(request(unnamed, volume, dir.path())).error, check);
    auto empty = axialPlan(*volume, BatchFormat::png);
    // So thin a slab is turned down with the same sentence as a missing volume or name.
    empty->thickness.set(0.05f);
    EXPECT_EQ(runExport(request(empty, volume, dir.path())).error, check);
    // The checks come before the staging folder and before the first frame, so neither the disk
    // nor the renderer is touched.
    EXPECT_TRUE(listing(dir.path()).isEmpty());
    EXPECT_TRUE(fake.cameras.empty());

    // A missing destination is not made; a file in its place fails alike.
    const QString missing = dir.filePath("missing");
    const Outcome lost = runExport(request(axialPlan(*volume, BatchFormat::png), volume, missing));
    EXPECT_TRUE(lost.error.startsWith("The export folder could not be created: “" + missing + "/.nerith-1A2B3C4D"))
        << lost.error.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
    QFile file(dir.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The second half of the message is the system's own reason, here for a path that runs through
    // a plain file.
    EXPECT_TRUE(runExport(request(axialPlan(*volume, BatchFormat::png), volume, file.fileName()))
                    .error.contains("Not a directory"));
    EXPECT_EQ(listing(dir.path()), QStringList{"file"});
    // A folder that exists but holds no files (the kernel's process
    // information) is said to be one, not to be missing.
    EXPECT_EQ(runExport(request(axialPlan(*volume, BatchFormat::png), volume, "/proc/self")).error,
              "The export folder could not be created: “/proc/self/.nerith-" + QString::fromStdString(fixedUuid) +
                  "” (the folder “/proc/self” cannot hold files).");
}

TEST(BatchWriter, ImageFilesInPlanOrder)
{
    QTemporaryDir dir;
    const auto volume = ctVolume();
    // What a killed export left here: its staging folder names its ended
    // process, so the next export here removes it.
    const pid_t child = ::fork();
    // `_exit` ends the child without running the exit handlers and buffer flushes it inherited
    // from the test process. The parent then waits for it, because an ended child that has not
    // been collected still holds its process id.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The name carries the ended process and this computer's mark: a process id says nothing about
    // a process on another computer.
    const QString killed = dir.filePath(QStringLiteral(".nerith-0A0B0C0D.tmp%1-%2.Ab12Cd")
                                            .arg(child)
                                            .arg(QString::fromStdString(thisComputerMark())));
    ASSERT_TRUE(QDir().mkpath(killed));
    // A file inside makes sure that a folder with content is removed too, not just an empty one.
    QFile frame(killed + QStringLiteral("/IM00001.jpg"));
    ASSERT_TRUE(frame.open(QIODevice::WriteOnly));
    frame.close();
    for (const BatchFormat format : {BatchFormat::png, BatchFormat::jpeg}) {
        FakeRenderer fake;
        auto plan = axialPlan(*volume, format);
        // Slices 1 … 7 are levels 0 … 6, so the frames lie at 0, 3 and 6.
        plan->ranges.set({{Pane::axial, {1, 7}}});  // 3 frames
        ASSERT_EQ(plan->frameCount(), 3);
        BatchWriter::Request r;
        r.plan = plan;
        r.volume = volume;
        r.destination = dir.path();
        r.render = fake.renderer();
        // The plan has overlays switched off, so the function must not be called although the
        // request supplies one.
        int composed = 0;
        r.overlays = [&](const QImage& frame, const Camera&) {
            ++composed;
            return frame;
        };
        // Both formats export into the same folder under the same series name. Without different
        // UUIDs the second would be refused.
        r.makeUuid = [format] {
            return format == BatchFormat::png ? fixedUuid : std::string("99999999-0000-4000-8000-000000000000");
        };
        const Outcome out = runExport(r);
        ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
        EXPECT_EQ(out.progress, (std::vector<std::int64_t>{1, 2, 3}));
        EXPECT_EQ(composed, 0);
        const QString ext = format == BatchFormat::png ? "png" : "jpg";
        // File numbers start at 1 and have five digits, while frames and export cameras count from
        // 0: frame 0 is IM00001.
        EXPECT_EQ(listing(out.result), (QStringList{"IM00001." + ext, "IM00002." + ext, "IM00003." + ext}));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(fake.cameras[std::size_t(i)], plan->exportCamera(i));
            const QImage image(out.result + QStringLiteral("/IM%1.").arg(i + 1, 5, 10, QLatin1Char('0')) + ext);
            ASSERT_EQ(image.size(), QSize(512, 512));
            const QColor got = image.pixelColor(256, 256), wanted = FakeRenderer::colour(i);
            // PNG is lossless and has to match exactly; JPEG may shift a channel slightly.
            EXPECT_LE(std::abs(got.red() - wanted.red()), format == BatchFormat::png ? 0 : 4);
            EXPECT_LE(std::abs(got.blue() - wanted.blue()), format == BatchFormat::png ? 0 : 4);
            if (format == BatchFormat::png) {
                QImageReader reader(out.result + "/IM00001.png");
                EXPECT_TRUE(reader.textKeys().isEmpty());
            }
        }
    }
    // This list covers hidden entries, so it also shows that the killed export's folder and both
    // runs' own staging folders are gone.
    EXPECT_EQ(listing(dir.path()), (QStringList{"PET-CT- WB-1A2B3C4D", "PET-CT- WB-99999999"}));

    // Burnt-in overlays with the patient shown: the texts are pixels only,
    // never text in the files.
    BatchOverlays::Model overlays;
    overlays.paneVolume = overlays.anatomy = volume;
    for (const BatchFormat format : {BatchFormat::png, BatchFormat::jpeg}) {
        FakeRenderer fake;
        BatchWriter::Request r;
        r.plan = axialPlan(*volume, format, true);
        r.volume = volume;
        r.destination = dir.path();
        r.render = fake.renderer();
        // The real overlay code runs here with the volume's metadata, so the patient's texts do
        // pass through the export.
        r.overlays = [&](const QImage& frame, const Camera& camera) {
            return BatchOverlays::compose(frame, overlays, Pane::axial, camera);
        };
        r.makeUuid = [format] {
            return format == BatchFormat::png ? std::string("77777777-0000-4000-8000-000000000000")
                                              : std::string("88888888-0000-4000-8000-000000000000");
        };
        const Outcome out = runExport(r);
        ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
        for (const QString& name : listing(out.result)) {
            QFile file(out.result + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The raw bytes are searched, which covers metadata of any kind without having to know
            // where a format keeps it.
            const QByteArray bytes = file.readAll();
            for (const char* text : {"ZZTEST", "SENTINEL-4711", "Sentinel Hospital"})
                EXPECT_FALSE(bytes.contains(text)) << name.toStdString() << " " << text;
        }
    }
}

TEST(BatchWriter, DicomSeriesReadByOtherTools)
{
    QTemporaryDir dir;
    const auto volume = ctVolume();
    for (const bool overlays : {false, true}) {
        FakeRenderer fake;
        BatchWriter::Request r;
        r.plan = axialPlan(*volume, BatchFormat::dicom, overlays);
        r.volume = volume;
        r.destination = dir.path();
        r.render = fake.renderer();
        // The frame comes back unchanged, so the difference in BurnedInAnnotation below comes from
        // the plan's overlay setting and not from the pixels.
        r.overlays = [](const QImage& frame, const Camera&) { return frame; };
        r.makeUuid = [overlays] {
            return overlays ? fixedUuid : std::string("99999999-0000-4000-8000-000000000000");
        };
        const Outcome out = runExport(r);
        ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
        ASSERT_EQ(listing(out.result), (QStringList{"IM00001.dcm", "IM00002.dcm", "IM00003.dcm", "IM00004.dcm"}));
        QStringList files;
        for (const QString& name : listing(out.result)) files << out.result + "/" + name;
        // An independent parser has to accept the files without a word on its error output, so a
        // mere warning fails the test as well.
        const ToolRun dump = runTool("dcmdump", files);
        EXPECT_EQ(dump.exitCode, 0);
        EXPECT_TRUE(dump.err.isEmpty()) << dump.err.toStdString();
        // One series; instance i + 1 in file i + 1; read by pydicom.
        const QString script = QStringLiteral(
            "import sys, glob, pydicom\n"
            "files = sorted(glob.glob(sys.argv[1] + '/*.dcm'))\n"
            "ds = [pydicom.dcmread(f) for f in files]\n"
            "print(len({d.SeriesInstanceUID for d in ds}), len({d.SeriesNumber for d in ds}))\n"
            "print(' '.join(str(d.InstanceNumber) for d in ds))\n"
            "print(ds[0].SOPClassUID, ds[0].BurnedInAnnotation, ds[0].pixel_array.shape)\n"
            "print(ds[0].PatientName, ds[0].PatientID)\n"
            "print(ds[0].BodyPartExamined, 'Laterality' in ds[0])\n");
        // With `-c` the script text takes the place of the program name, so the folder arrives as
        // `sys.argv[1]`.
        const ToolRun py = runTool("/usr/bin/python3", {"-c", script, out.result});
        ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
        const QStringList lines = QString::fromUtf8(py.out).split('\n');
        ASSERT_GE(lines.size(), 5);
        EXPECT_EQ(lines[0], "1 1");
        EXPECT_EQ(lines[1], "1 2 3 4");
        // The UID is that of Secondary Capture Image Storage. The shape is rows, columns and three
        // colour samples, and the annotation flag follows the overlay setting.
        EXPECT_EQ(lines[2], QStringLiteral("1.2.840.10008.5.1.4.1.1.7 %1 (512, 512, 3)").arg(overlays ? "YES" : "NO"));
        // The patient's name and ID are in the data set with overlays on or off, unlike in the
        // picture formats.
        EXPECT_EQ(lines[3], "ZZTEST^SENTINEL SENTINEL-4711");
        EXPECT_EQ(lines[4], "WHOLEBODY False");  // the source's body part; it has no laterality
    }
}

TEST(BatchWriter, CancelledOrFailedRunsLeaveNothing)
{
    QTemporaryDir dir;
    const auto volume = ctVolume();
    const QStringList before = listing(dir.path());
    for (const BatchFormat format : {BatchFormat::dicom, BatchFormat::mp4}) {
        FakeRenderer fake;
        ExportRun* current = nullptr;
        // Index 1 is the second of four frames, so the cancel falls in the middle of the run.
        fake.duringFrame = 1;
        // `current` is captured by reference because the run does not exist yet. The second frame
        // is requested only after the first was answered in the event loop, and by then the
        // pointer is set.
        fake.during = [&] { current->cancel(); };
        BatchWriter::Request r;
        r.plan = axialPlan(*volume, format);
        r.volume = volume;
        r.destination = dir.path();
        r.render = fake.renderer();
        r.makeUuid = [] { return fixedUuid; };
        Outcome out;
        QEventLoop loop;
        // Started directly instead of through `runExport`, because the renderer needs the run
        // object and not just the progress callback.
        current = BatchWriter::run(
            r, [&](std::int64_t n) { out.progress.push_back(n); },
            [&](const QString&, std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    out.error = e.what();
                }
                loop.quit();
            });
        loop.exec();
        delete current;
        EXPECT_EQ(out.error, "The export was cancelled.");
        EXPECT_EQ(out.progress, (std::vector<std::int64_t>{1, 2}));  // the frame under way completes
        // No third frame is requested after the cancel, although the second is still counted as
        // finished.
        EXPECT_EQ(fake.cameras.size(), 2u);
        EXPECT_EQ(listing(dir.path()), before);
    }

    // A render or overlay failure at frame 2 reaches the caller unchanged.
    for (const bool overlayFails : {false, true}) {
        FakeRenderer fake;
        // Just one of the two failures is armed per pass. With `failAt` set, the plan has overlays
        // off and the throwing function below is not reached.
        if (!overlayFails) fake.failAt = 1;
        BatchWriter::Request r;
        r.plan = axialPlan(*volume, BatchFormat::png, overlayFails);
        r.volume = volume;
        r.destination = dir.path();
        r.render = fake.renderer();
        int frames = 0;
        r.overlays = [&](const QImage& frame, const Camera&) {
            // Counts its own calls, so 2 is the second frame, the same one that `failAt = 1` hits
            // with its index from 0.
            if (++frames == 2) throw Failure("Cannot render the requested overlays.");
            return frame;
        };
        const Outcome out = runExport(r);
        EXPECT_EQ(out.error, overlayFails ? "Cannot render the requested overlays." : "GPU lost");
        EXPECT_EQ(listing(dir.path()), before);
    }

    // A cancel after the last frame, before the move, still places the result.
    FakeRenderer fake;
    BatchWriter::Request r;
    r.plan = axialPlan(*volume, BatchFormat::png);
    r.volume = volume;
    r.destination = dir.path();
    r.render = fake.renderer();
    const Outcome late = runExport(r, [](ExportRun* run, std::int64_t n) {
        // 4 is the last of the four frames, so all of them are finished when the cancel arrives.
        if (n == 4) run->cancel();
    });
    EXPECT_TRUE(late.error.isEmpty());
    EXPECT_EQ(listing(dir.path()), QStringList{"PET-CT- WB-1A2B3C4D"});
    // The same name again is never replaced.
    const Outcome again = runExport(r);
    EXPECT_TRUE(again.error.startsWith("The export could not be put in place at")) << again.error.toStdString();
    EXPECT_EQ(listing(dir.path()), QStringList{"PET-CT- WB-1A2B3C4D"});
}

// A disk that refuses the frames: each format keeps its sentence and says
// why after it, and leaves nothing behind.
TEST(BatchWriter, ARefusedWriteSaysWhy)
{
    QTemporaryDir dir;
    const auto volume = ctVolume();
    const QString why = QStringLiteral(" (") + test::FileSizeLimit::reason() + QStringLiteral(").");
    // The sentences are compared at their start and the reason at the end, because a path can
    // stand between them: the DICOM one breaks off at its opening quotation mark.
    const struct {
        BatchFormat format;
        QString sentence;
    } cases[] = {{BatchFormat::png, "Failed to write the rendered image"},
                 {BatchFormat::mp4, "Movie could not be finalized"},
                 {BatchFormat::dicom, "The file could not be written: \u201C"}};
    for (const auto& c : cases) {
        FakeRenderer fake;
        BatchWriter::Request r;
        r.plan = axialPlan(*volume, c.format);
        r.volume = volume;
        r.destination = dir.path();
        r.render = fake.renderer();
        Outcome out;
        {
            // The limit lasts as long as this object. The inner block ends it before the results
            // are checked and before the next format sets its own.
            const test::FileSizeLimit limit(64);
            out = runExport(r);
        }
        EXPECT_TRUE(out.error.startsWith(c.sentence) && out.error.endsWith(why)) << out.error.toStdString();
        // The clean-up has to work even though the export failed while writing.
        EXPECT_TRUE(listing(dir.path()).isEmpty());
    }
}

TEST(BatchWriter, MovieOfTheFrames)
{
    QTemporaryDir dir;
    const auto volume = ctVolume();
    FakeRenderer fake;
    BatchWriter::Request r;
    r.plan = axialPlan(*volume, BatchFormat::mp4);
    r.volume = volume;
    r.destination = dir.path();
    r.render = fake.renderer();
    r.fps = 0;  // counts as 1
    const Outcome out = runExport(r);
    ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    // A movie is placed as a single file with its extension, where the other formats give a folder
    // of numbered files.
    EXPECT_EQ(out.result, dir.filePath("PET-CT- WB-1A2B3C4D.mp4"));
    EXPECT_EQ(listing(dir.path()), QStringList{"PET-CT- WB-1A2B3C4D.mp4"});
    EXPECT_EQ(out.progress, (std::vector<std::int64_t>{1, 2, 3, 4}));
    // The file is read back by a separate probe, which shows that the movie was finished and can
    // be opened, not merely that a file exists.
    const auto probe = probeMovie(out.result);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->frames, 4);
    EXPECT_EQ(probe->width, 512);
    // Four frames at one per second last 4 seconds; the tolerance leaves room for how the file
    // states its duration.
    EXPECT_NEAR(probe->duration, 4.0, 0.5);
}

}  // namespace
}  // namespace cardenor
