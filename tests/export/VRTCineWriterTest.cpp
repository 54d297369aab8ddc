/*
 * Checks turning VRT exports from end to end: which cameras are asked for, what lands in the
 * destination folder, and what a refusal, a full disk or a cancel leaves behind. Most tests build
 * a small four-frame request around a fake renderer, start it through a helper that spins an event
 * loop until the run reports its end, and then compare the outcome and the folder listing. The
 * fake answers through zero-length timers, so a run makes progress only while that loop turns. The
 * last test swaps the fake for the CPU engine and decodes the resulting movies.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include "ExportPhantom.h"
#include "MovieTools.h"
#include "core/Failure.h"
#include "export/VRTCineWriter.h"
#include "exporting/VRTCineRun.h"
#include "preferences/SettingsSource.h"
#include "preferences/StationConfiguration.h"
#include "render/gpu/ProjectionRenderer.h"
#include "support/FileSizeLimit.h"
#include "support/VRTPhantoms.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {
namespace {

// The first eight characters become the suffix of a result whose plain name is taken. Keeping the
// value fixed makes that suffix predictable, and lets a test make it collide too.
const std::string fixedUuid = "1A2B3C4D-0000-4000-8000-00000000ABCD";

// A pane camera of `width` × `height` points looking along +y.
Camera paneCamera(double width, double height)
{
    Camera camera = test::frontCamera();
    camera.size = {width, height};
    camera.scale = 0.5f;
    return camera;
}

// Records the cameras; each frame is its index as a colour.
struct FakeRenderer {
    // One entry per requested frame, in request order, so the size also tells how many frames a
    // run asked for.
    std::vector<Camera> cameras;
    // Called while a frame is being requested, before its picture is delivered; the index counts
    // from 0.
    std::function<void(int frame)> during;

    // The returned function holds a pointer to this object, so the fake must outlive the run that
    // uses it.
    FrameRenderer renderer()
    {
        return [this](const Camera& camera, QObject* receiver, FrameDone done) {
            const int frame = int(cameras.size());
            cameras.push_back(camera);
            if (during) during(frame);
            // The picture arrives from the event loop, not inside the request. With `receiver` as
            // the timer's context, the call is dropped if that object is destroyed first.
            QTimer::singleShot(0, receiver, [frame, camera, done] {
                QImage image(int(camera.size.width), int(camera.size.height), QImage::Format_ARGB32);
                // The modulo keeps the red channel in range: frame 11 gives 220, and frame 12
                // starts again at 0.
                image.fill(QColor(20 * (frame % 12), 90, 200));
                done(image, nullptr);
            });
        };
    }
};

// A request that succeeds as it stands; each test then changes just what it is about. The 100 × 60
// pane with a size of 50 yields frames of 50 × 30.
VRTCineWriter::Request request(FakeRenderer& fake, const QString& destination, CineFormat format = CineFormat::png)
{
    VRTCineWriter::Request r;
    r.isVRT = true;
    r.pane = Pane::anatomy;
    r.volume = test::phantomCTBall();
    r.camera = paneCamera(100, 60);
    r.orbit.frames = 4;
    r.orbit.fps = 10;
    r.format = format;
    r.name = QStringLiteral("VRT rotation");
    r.destination = destination;
    r.size = 50;
    r.render = fake.renderer();
    r.makeUuid = [] { return fixedUuid; };
    return r;
}

// `error` stays empty on success. `progress` keeps the reported counts in order of arrival.
struct Outcome {
    QString result, error;
    std::vector<std::int64_t> progress;
};

// Rethrowing is the way to reach the message inside an exception_ptr. The pointer must not be
// null, which `finish` checks before calling.
QString what(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Runs an export to its end; `onProgress` may cancel it.
Outcome finish(const std::function<ExportRun*(ExportRun::Progress, ExportRun::Done)>& start,
               const std::function<void(ExportRun*, std::int64_t)>& onProgress = {})
{
    Outcome outcome;
    QEventLoop loop;
    bool ended = false;
    // Still null until `start` returns. The progress callback captures it by reference, so it sees
    // the run once frames arrive from the event loop.
    ExportRun* run = nullptr;
    run = start(
        [&](std::int64_t n) {
            outcome.progress.push_back(n);
            if (onProgress) onProgress(run, n);
        },
        [&](const QString& result, std::exception_ptr error) {
            outcome.result = result;
            if (error) outcome.error = what(error);
            ended = true;
            loop.quit();
        });
    // If the end was reported inside `start`, the quit came before the loop ran and had no effect;
    // entering the loop now would wait forever.
    if (!ended) loop.exec();
    // The run belongs to this helper and is deleted only after the loop has returned, never from
    // within its own callbacks. Pointers a test kept to it are dangling from here on.
    delete run;
    return outcome;
}

// Takes the request by value, so the caller's copy stays available for comparing names and cameras
// afterwards.
Outcome runExport(VRTCineWriter::Request r, const std::function<void(ExportRun*, std::int64_t)>& onProgress = {})
{
    return finish([&](auto progress, auto done) { return VRTCineWriter::run(r, progress, done); }, onProgress);
}

// Hidden entries are included so that a leftover dot-file or temporary folder also shows up.
// Sorting by name lets listings be compared directly.
QStringList listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(VRTCineWriter, NamesSizesAndCameras)
{
    // Each separator or tab becomes one dash, so two slashes give two dashes, and outer spaces
    // stay. The limit of 64 counts visible characters: an e with a combining accent is two UTF-16
    // units, so the last result is 128 units long and no accent is cut from its letter.
    const struct {
        QString typed, safe;
    } names[] = {
        {"a/b:c", "a-b-c"},
        {"a//b", "a--b"},
        {"x\\y\tz", "x-y-z"},
        {"  outer  ", "  outer  "},
        {QString(70, 'n'), QString(64, 'n')},
        {QString::fromUtf8("e\u0301").repeated(70), QString::fromUtf8("e\u0301").repeated(64)},
    };
    for (const auto& n : names) EXPECT_EQ(VRTCineWriter::safeName(n.typed), n.safe) << n.typed.toStdString();

    // The longer side takes the requested size and the other follows the aspect ratio: 600 × 768 /
    // 1000 = 460.8 gives 460. A very thin pane would come out at 0.768 and gets 2 instead.
    EXPECT_EQ(VRTCineWriter::outputSize({1000, 600}, 768), QSize(768, 460));
    EXPECT_EQ(VRTCineWriter::outputSize({1, 1000}, 768), QSize(2, 768));
    EXPECT_EQ(VRTCineWriter::outputSize({512, 512}, 768), QSize(768, 768));
    // The frame spans the pane's width of the patient.
    const Camera base = VRTCineWriter::baseCamera(paneCamera(1000, 600), QSize(768, 460));
    // 1000 points at 0.5 cover 500 units; 768 pixels must cover the same 500, so the scale grows
    // to about 0.651.
    EXPECT_FLOAT_EQ(base.scale, 0.5f * 1000 / 768);
    EXPECT_EQ(base.size, (Size{768, 460}));

    EXPECT_EQ(VRTCineWriter::derivationText(Pane::anatomy, false, 30),
              "Rendered CT Only rotation, horizontal, 30.0 degrees.");
    EXPECT_EQ(VRTCineWriter::derivationText(Pane::fused, true, 22.5), "Rendered Fused PET/CT rotation, vertical, 22.5 degrees.");
}

TEST(VRTCineWriter, FramesTurnTheBaseCameraByTheOrbit)
{
    QTemporaryDir dir;
    // A full turn divides 360 by the frame count, 360 / 36 = 10, and stops at 350 so that the
    // first view is not repeated. An arc includes both ends and divides by one less: 90 / (4 - 1)
    // = 30. An end below the start turns backwards.
    const struct {
        bool full;
        double start, end;
        int frames;
        bool vertical;
        std::vector<double> angles;
    } cases[] = {
        {true, 0, 0, 36, false, {}},  // 0, 10, … 350
        {false, 0, 90, 4, false, {0, 30, 60, 90}},
        {false, 90, 0, 4, true, {90, 60, 30, 0}},
    };
    int run = 0;
    for (const auto& c : cases) {
        FakeRenderer fake;
        VRTCineWriter::Request r = request(fake, dir.path());
        r.orbit.full = c.full;
        r.orbit.start = c.start;
        r.orbit.end = c.end;
        r.orbit.frames = c.frames;
        r.orbit.vertical = c.vertical;
        r.pivot = {3, -2};
        // The cases share one folder, so each needs its own name; a repeated one would get the
        // suffix and miss the expected path.
        r.name = QStringLiteral("turn %1").arg(++run);
        std::vector<double> angles = c.angles;
        // An empty list stands for the full turn, not for a run without frames.
        if (angles.empty())
            for (int i = 0; i < 36; ++i) angles.push_back(10.0 * i);
        const Outcome out = runExport(r);
        ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
        ASSERT_EQ(fake.cameras.size(), angles.size());
        EXPECT_EQ(out.progress.size(), angles.size());
        EXPECT_EQ(out.progress.back(), std::int64_t(angles.size()));
        // Expected cameras start from the base camera at output size, not from the pane's camera,
        // and each is turned from that base by its whole angle, so rounding does not build up from
        // frame to frame.
        const Camera base = VRTCineWriter::baseCamera(r.camera, QSize(50, 30));
        for (std::size_t i = 0; i < angles.size(); ++i)
            EXPECT_EQ(fake.cameras[i], base.rotated(angles[i], c.vertical, r.pivot)) << i;
        EXPECT_EQ(out.result, dir.filePath(r.name));
        EXPECT_EQ(QImage(out.result + "/IM00001.png").size(), QSize(50, 30));
    }
    EXPECT_EQ(listing(dir.path()), (QStringList{"turn 1", "turn 2", "turn 3"}));
}

TEST(VRTCineWriter, RefusalsCreateNothing)
{
    QTemporaryDir dir;
    // Each entry spoils one thing in a request that is otherwise valid, so a refusal can be traced
    // to that value.
    const std::function<void(VRTCineWriter::Request&)> refusals[] = {
        [](auto& r) { r.orbit.frames = 1; },
        [](auto& r) { r.orbit.frames = 3601; },
        [](auto& r) { r.orbit.fps = 0; },
        [](auto& r) { r.orbit.fps = 121; },
        [](auto& r) { r.orbit.start = 3600.5; },
        [](auto& r) {
            // An arc needs a sweep, so equal ends are refused. A full turn accepts them, which is
            // why `full` has to be off here.
            r.orbit.full = false;
            r.orbit.end = r.orbit.start;
        },
        [](auto& r) { r.isVRT = false; },
        [](auto& r) { r.volume = nullptr; },
        [](auto& r) { r.camera.size = {0, 300}; },
        [](auto& r) { r.camera.size = {300, 0}; },
    };
    for (const auto& refuse : refusals) {
        FakeRenderer fake;
        VRTCineWriter::Request r = request(fake, dir.path(), CineFormat::mp4);
        refuse(r);
        EXPECT_EQ(runExport(r).error, "Check the VRT source, frame count and rotation arc.");
        // The refusal comes before any rendering: no frame was requested.
        EXPECT_TRUE(fake.cameras.empty());
    }
    EXPECT_TRUE(listing(dir.path()).isEmpty());

    // A missing destination is not made.
    FakeRenderer fake;
    const Outcome lost = runExport(request(fake, dir.filePath("missing")));
    EXPECT_TRUE(lost.error.startsWith("The export folder could not be created:")) << lost.error.toStdString();
    EXPECT_TRUE(listing(dir.path()).isEmpty());
    // One that holds no files is not said to be missing.
    const Outcome procfs = runExport(request(fake, QStringLiteral("/proc/self")));
    // On Linux this folder exists, yet no file can be created in it, even by root, so the check
    // does not depend on who runs the test.
    EXPECT_TRUE(procfs.error.endsWith("(the folder “/proc/self” cannot hold files).")) << procfs.error.toStdString();
}

TEST(VRTCineWriter, TakenNamesGetTheRunsSuffixAndReplaceNothing)
{
    QTemporaryDir dir;
    // Made under the cleaned name, since "a/b" is looked for on disk as "a-b".
    ASSERT_TRUE(QDir(dir.path()).mkdir("a-b"));
    QFile marker(dir.filePath("a-b/kept.txt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("old");
    marker.close();

    FakeRenderer fake;
    VRTCineWriter::Request r = request(fake, dir.path());
    r.name = QStringLiteral("a/b");
    const Outcome second = runExport(r);
    ASSERT_TRUE(second.error.isEmpty()) << second.error.toStdString();
    EXPECT_EQ(second.result, dir.filePath("a-b-1A2B3C4D"));
    EXPECT_EQ(listing(dir.filePath("a-b")), QStringList{"kept.txt"});
    EXPECT_EQ(listing(second.result).size(), 4);

    // Both names taken: the run fails and the folder is as it was.
    const QStringList before = listing(dir.path());
    // The second request returns the same fixed UUID, so its suffixed name "a-b-1A2B3C4D" is
    // already taken as well.
    FakeRenderer again;
    VRTCineWriter::Request third = request(again, dir.path());
    third.name = QStringLiteral("a/b");
    const Outcome failed = runExport(third);
    EXPECT_TRUE(failed.error.startsWith("The export could not be put in place at")) << failed.error.toStdString();
    EXPECT_EQ(listing(dir.path()), before);
    EXPECT_EQ(listing(second.result).size(), 4);
}

TEST(VRTCineWriter, DicomTurnReadByOtherTools)
{
    QTemporaryDir dir;
    FakeRenderer fake;
    VRTCineWriter::Request r = request(fake, dir.path(), CineFormat::dicom);
    r.orbit.full = false;
    r.orbit.start = 0;
    r.orbit.end = 90;
    r.name = QStringLiteral("{plane} turn");
    const Outcome out = runExport(r);
    ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    // The file name keeps the name as typed; the description is its pattern.
    EXPECT_EQ(out.result, dir.filePath("{plane} turn"));
    ASSERT_EQ(listing(out.result), (QStringList{"IM00001.dcm", "IM00002.dcm", "IM00003.dcm", "IM00004.dcm"}));
    QStringList files;
    for (const QString& name : listing(out.result)) files << out.result + "/" + name;
    // Anything on the error stream counts as a failure, so the files must parse without even a
    // warning.
    const ToolRun dump = runTool("dcmdump", files);
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_TRUE(dump.err.isEmpty()) << dump.err.toStdString();
    // Prints four lines, checked one by one below. The files are read in name order, so `ds[1]` is
    // the second frame, at 90 / 3 = 30 degrees. The first line starts with the number of distinct
    // series UIDs, where 1 means that all frames share a series.
    const QString script = QStringLiteral(
        "import sys, glob, pydicom\n"
        "ds = [pydicom.dcmread(f) for f in sorted(glob.glob(sys.argv[1] + '/*.dcm'))]\n"
        "print(len({d.SeriesInstanceUID for d in ds}), ' '.join(str(d.InstanceNumber) for d in ds))\n"
        "print(ds[1].DerivationDescription)\n"
        "print(ds[0].SeriesDescription, '|', ds[0].BurnedInAnnotation, ds[0].pixel_array.shape)\n"
        "print('ImagePositionPatient' in ds[0], ds[0].StudyInstanceUID, ds[0].BodyPartExamined, ds[0].Laterality)\n");
    const ToolRun py = runTool("/usr/bin/python3", {"-c", script, out.result});
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    const QStringList lines = QString::fromUtf8(py.out).split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "1 1 2 3 4");
    EXPECT_EQ(lines[1], "Rendered CT Only rotation, horizontal, 30.0 degrees.");
    // The description has "{plane}" filled in with "3D MIP". The pixel array reads rows, columns,
    // channels, hence 30 before 50.
    EXPECT_EQ(lines[2], "3D MIP turn | NO (30, 50, 3)");
    EXPECT_EQ(lines[3], "False 1.2.3 KNEE R");  // the source series' body part and laterality
}

// A disk that refuses a frame: the sentence says why.
TEST(VRTCineWriter, ARefusedFrameSaysWhy)
{
    // The folder starts empty, so the final listing shows whether a half-written frame was left
    // behind.
    QTemporaryDir dir;
    FakeRenderer fake;
    Outcome out;
    {
        // The limit is confined to this block, so it covers the export and not the checks after
        // it.
        const test::FileSizeLimit limit(16);
        out = runExport(request(fake, dir.path()));
    }
    EXPECT_EQ(out.error, QStringLiteral("Failed to encode the rotational frame (%1).").arg(test::FileSizeLimit::reason()));
    EXPECT_TRUE(listing(dir.path()).isEmpty());
}

TEST(VRTCineWriter, CancelledRunsLeaveTheDestinationAsItWas)
{
    QTemporaryDir dir;
    // With an entry already present, the comparisons also catch a cleanup that removes too much.
    ASSERT_TRUE(QDir(dir.path()).mkdir("earlier"));
    const QStringList before = listing(dir.path());

    // During frame 5 of a DICOM turn: the frame under way completes.
    {
        FakeRenderer fake;
        // Filled in when the start call returns. Frame index 4 is requested later, from the event
        // loop, so the pointer is set by the time the hook uses it.
        ExportRun* current = nullptr;
        fake.during = [&](int frame) {
            if (frame == 4) current->cancel();
        };
        VRTCineWriter::Request r = request(fake, dir.path(), CineFormat::dicom);
        r.orbit.frames = 36;
        const Outcome out = finish([&](auto progress, auto done) {
            return current = VRTCineWriter::run(r, progress, done);
        });
        EXPECT_EQ(out.error, "The export was cancelled.");
        // Index 4 is the fifth frame. It is still delivered and counted after the cancel, and no
        // sixth camera is requested.
        EXPECT_EQ(out.progress.back(), 5);
        EXPECT_EQ(fake.cameras.size(), 5u);
        EXPECT_EQ(listing(dir.path()), before);
    }
    // After the last frame: the finished result is discarded.
    for (const CineFormat format : {CineFormat::png, CineFormat::mp4}) {
        FakeRenderer fake;
        VRTCineWriter::Request r = request(fake, dir.path(), format);
        // Progress counts from 1, so 4 is the last of the request's four frames. The cancel is
        // made inside the callback, before the run has reported its end, and still wins over the
        // completed work. PNG covers a result that is a folder, MP4 one that is a single file.
        const Outcome out = runExport(r, [](ExportRun* run, std::int64_t n) {
            if (n == 4) run->cancel();
        });
        EXPECT_EQ(out.error, "The export was cancelled.");
        EXPECT_EQ(fake.cameras.size(), 4u);
        EXPECT_EQ(listing(dir.path()), before);
    }
    // Overlays asked for but not drawable fail as the overlays do.
    FakeRenderer fake;
    VRTCineWriter::Request r = request(fake, dir.path());
    r.burn = true;
    EXPECT_EQ(runExport(r).error, "Cannot render the requested overlays.");
    EXPECT_EQ(listing(dir.path()), before);
}

// A VRT view of the CT ball on the CPU engine.
struct VRTView {
    // With `vrt` false the workspace holds the same volume but is not a VRT view, which leaves the
    // view type as the reason for a refusal.
    VRTView(bool vrt = true) : window(SettingsSource(settings()))
    {
        window.anatomy.set(test::phantomCTBall());
        window.isVRT.set(vrt);
        window.vrt().tissue.set(Tissue::bone);
    }
    // Static because the constructor calls it while `window` is still being built. The engine is
    // thereby chosen before the workspace exists.
    static StationConfiguration settings()
    {
        StationConfiguration record;
        record.computeEngine = ComputeEngine::cpu;
        return record;
    }
    Workspace window;
};

TEST(VRTCineWriter, MoviesOnTheCpuEngine)
{
    QTemporaryDir dir;
    VRTView view;
    // The 200 × 120 pane is exported with a size of 100, so the movies measure 100 × 60.
    const Camera camera = view.window.camera(Pane::anatomy, {200, 120}, false);
    CineOrbit orbit;
    orbit.frames = 6;
    orbit.fps = 4;
    for (const CineFormat format : {CineFormat::mp4, CineFormat::mov}) {
        const Outcome out = finish([&](auto progress, auto done) {
            return startVRTCineExport(view.window.exporting().frozenExportCopy(), Pane::anatomy, camera, orbit, format,
                                      QStringLiteral("Bone turn"), dir.path(), 100, projectionFrames, progress, done);
        });
        ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
        const QString extension = format == CineFormat::mp4 ? ".mp4" : ".mov";
        EXPECT_EQ(out.result, dir.filePath("Bone turn" + extension));
        const auto probe = probeMovie(out.result);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->codec, "h264");
        EXPECT_EQ(probe->width, 100);
        EXPECT_EQ(probe->height, 60);
        EXPECT_EQ(probe->frames, 6);
        // Six frames at 4 per second last 1.5 s; the tolerance is the length of one frame.
        EXPECT_NEAR(probe->duration, 6.0 / 4, 1.0 / 4);
        const QByteArray pixels = decodeMovie(out.result);
        // Three bytes per pixel, 108000 in all. The count below therefore runs over channel bytes,
        // and casts them because a plain char may be signed and would turn bright values negative.
        ASSERT_EQ(pixels.size(), 6 * 100 * 60 * 3);
        // The bone ball shows: not every pixel is black.
        EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](char c) { return std::uint8_t(c) > 40; }), 100);
    }
    EXPECT_EQ(listing(dir.path()), (QStringList{"Bone turn.mov", "Bone turn.mp4"}));

    // A workspace that is not a VRT view is refused.
    VRTView slices(false);
    // Same camera, orbit and folder as the accepted runs above; only the workspace differs. The
    // two movies must remain the only entries.
    const Outcome refused = finish([&](auto progress, auto done) {
        return startVRTCineExport(slices.window.exporting().frozenExportCopy(), Pane::anatomy, camera, orbit, CineFormat::mp4,
                                  QStringLiteral("Slices"), dir.path(), 100, projectionFrames, progress, done);
    });
    EXPECT_EQ(refused.error, "Check the VRT source, frame count and rotation arc.");
    EXPECT_EQ(listing(dir.path()).size(), 2);
}

}  // namespace
}  // namespace cardenor
