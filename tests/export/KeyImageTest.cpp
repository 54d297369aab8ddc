// Key images over a temporary database: the capture command of the window's
// workspace with a stand-in screen capture, the stored file, the catalogue,
// the browser and the status text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include "database/KeyImageStore.h"
#include "database/StudyDatabase.h"
#include "export/ExportPhantom.h"
#include "export/MovieTools.h"
#include "preferences/SettingsSource.h"
#include "preferences/StationConfiguration.h"
#include "workspace/KeyImageServices.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTesting.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

// The phantom's study, the catalogued record and the browser entry must all carry this id. The
// Python check below repeats it as the literal '1.2.3', so the two have to change together.
const QString study = QStringLiteral("1.2.3");

// Shows the PET phantom of study 1.2.3, open in the browser.
void showStudy(Workspace& window)
{
    window.nuclear.set(test::phantomPET());
    window.focus(Pane::emission);
    // A capture depends on this entry as well as on the volume: emptying the list while one runs
    // makes it fail, as the case "the study closed" shows.
    BrowserStudy open;
    open.id = study;
    window.study().browserStudies.set({open});
}

// A window showing the study, catalogued; the screen capture answers
// `image` on the next turn, after `during`, unless the pane is not
// `visible`. With `holdWorker`, the store's worker jobs wait in `held`
// until the test runs them.
struct KeyImageWindow {
    // Declared first so that it is destroyed last: the folder outlives the database and the
    // window, which are torn down before it in reverse order.
    QTemporaryDir home;
    std::unique_ptr<StudyDatabase> database;
    Workspace window{SettingsSource(StationConfiguration())};
    // Jobs stay in the list after they have run, so an index keeps naming the same job and the
    // size counts every job started so far.
    std::vector<std::function<void()>> held;
    QImage image{40, 30, QImage::Format_RGB32};
    // Runs after the capture was accepted and before its answer, which is the moment to change the
    // window or to look at its playback.
    std::function<void()> during;
    // When set, the answer carries this text and a null image instead of `image`.
    std::optional<QString> captureFailure;
    bool visible = true;
    // Counts accepted captures only; one refused through `visible` returns before the increment.
    int captures = 0;

    // The record is catalogued before the window shows the study, and the capture hook comes last.
    // The hooks are shared state and hold `this`, so only one of these objects may live at a time
    // and it must not be moved.
    explicit KeyImageWindow(const std::function<void(StudyRecord&)>& catalogued = {}, bool holdWorker = false)
    {
        StudyDatabase::Services services;
        // The job is only queued here. Nothing reaches the disk until a test calls the entry,
        // which lets it place other writes before or after the job.
        if (holdWorker) services.startWork = [this](std::function<void()> work) { held.push_back(std::move(work)); };
        database = std::make_unique<StudyDatabase>(QDir(home.path()).filePath(QStringLiteral("Studies.json")), services);
        StudyRecord record;
        record.id = study;
        record.patient = QStringLiteral("ZZTEST SENTINEL");
        // Lets a test alter the record before it is first stored, for example to plant a damaged
        // series UID.
        if (catalogued) catalogued(record);
        EXPECT_TRUE(database->upsert({{record.id, record}}));
        showStudy(window);
        image.fill(QColor(200, 40, 10));
        // The return value says whether a capture was started: after false no answer follows,
        // after true `done` is called once from the event loop.
        keyImageServices().capture = [this](Workspace&, Pane, PaneImageDone done) {
            if (!visible) return false;
            ++captures;
            // A zero timer fires only when the event loop runs again, so the capture command
            // returns while the window is still busy. The lambda holds `this`, so a test has to
            // let the timer fire before this object goes.
            QTimer::singleShot(0, QCoreApplication::instance(), [this, done] {
                if (during) during();
                done(captureFailure ? QImage() : image, captureFailure);
            });
            return true;
        };
        // Long enough that no status text expires while a test reads it. The test of the expiry
        // itself sets shorter times.
        keyImageServices().messageLifetime = std::chrono::hours(1);
    }
    // The capture hook points into this object, so it must not outlast it; clearing all hooks also
    // keeps them out of the next test.
    ~KeyImageWindow() { keyImageServices() = {}; }

    // The command always goes through the study of `window`, which therefore holds the busy flag
    // and the status text; `target` only supplies the pane to capture. startCapture instead uses
    // the study of `target` itself.
    void capture(Workspace& target)
    {
        window.study().captureKeyImage(target, *database);
        // Waiting runs the event loop, which delivers the capture's answer. A refused capture is
        // not busy and ends the wait at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.study().snapshotBusy(); }, 5000));
    }
    void capture() { capture(window); }
    // Starts a capture of `target` and waits until its store job is held.
    void startCapture(Workspace& target)
    {
        // Compared with the size afterwards rather than with zero, so that a second capture can be
        // started while the first job is still held.
        const std::size_t before = held.size();
        target.study().captureKeyImage(target, *database);
        EXPECT_TRUE(QTest::qWaitFor([&] { return held.size() > before; }, 5000));
    }
    // An unknown id gives an empty record, not an error, so callers have to check a field such as
    // the files or the id.
    static StudyRecord recordIn(const StudyDatabase& store, const QString& id = study)
    {
        for (const StudyRecord& r : store.records())
            if (r.id == id) return r;
        return {};
    }
    StudyRecord record() const { return recordIn(*database); }
    QString derived() const { return QDir(home.path()).filePath(QStringLiteral("Derived Series")); }
    // Looks exactly one folder deep and returns "series/name". A missing "Derived Series" gives an
    // empty list, and a file lying directly in it is not counted.
    QStringList files() const
    {
        QStringList found;
        QDir dir(derived());
        for (const QString& series : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& name : QDir(dir.filePath(series)).entryList(QDir::Files))
                found << series + QLatin1Char('/') + name;
        return found;
    }
    // No error reads as an empty string, so one comparison covers both success and an exact
    // failure text.
    QString error() const { return database->error().value_or(QString()); }
};

// Anchored at both ends: the number, then an upper-case UUID in groups of 8, 4, 4, 4 and 12
// digits. A wrong number or anything added to the name fails the match.
QString keyImageName(int number)
{
    return QStringLiteral("^Key Image %1 - [0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.dcm$").arg(number);
}

TEST(KeyImage, StoresTheNextImageOfTheStudysSeries)
{
    KeyImageWindow f;
    f.capture();
    ASSERT_EQ(f.error(), QString());
    // Kept from the first capture so that the second can be shown to reuse the series instead of
    // opening another.
    const std::optional<QString> uid = f.record().keyImageSeriesUID;
    ASSERT_TRUE(uid);
    // 2.25 is the DICOM root for UIDs made from a UUID, which needs no registered prefix.
    EXPECT_TRUE(uid->startsWith(QStringLiteral("2.25."))) << uid->toStdString();
    ASSERT_TRUE(f.window.study().lastSnapshot());
    const QFileInfo first(*f.window.study().lastSnapshot());
    // The series UID doubles as the folder's name, which is why a damaged UID in the catalogue
    // matters in a later test.
    EXPECT_EQ(first.absolutePath(), QDir(f.derived()).filePath(*uid));
    EXPECT_TRUE(first.fileName().contains(QRegularExpression(keyImageName(1)))) << first.fileName().toStdString();
    EXPECT_EQ(f.window.study().snapshotMessage(), QStringLiteral("Key image 1 saved"));

    f.capture();
    ASSERT_TRUE(f.window.study().lastSnapshot());
    const QFileInfo second(*f.window.study().lastSnapshot());
    EXPECT_EQ(second.absolutePath(), first.absolutePath());
    EXPECT_TRUE(second.fileName().contains(QRegularExpression(keyImageName(2)))) << second.fileName().toStdString();
    EXPECT_EQ(f.window.study().snapshotMessage(), QStringLiteral("Key image 2 saved"));
    EXPECT_EQ(f.record().keyImageSeriesUID, uid);
    EXPECT_EQ(f.record().files.size(), 2u);
    EXPECT_FALSE(f.window.study().snapshotBusy());

    // The browser shows the series with both frames.
    const auto& references = f.window.study().references();
    const auto shown = std::find_if(references.begin(), references.end(),
                                    [&](const ReferenceSeries& s) { return s.id == *uid; });
    // Has to stop the test here, since the iterator is dereferenced on the next line.
    ASSERT_NE(shown, references.end());
    ASSERT_EQ(shown->frames.size(), 2u);
    EXPECT_EQ(shown->frames[0].instance, 1);
    EXPECT_EQ(shown->frames[1].instance, 2);
    EXPECT_EQ(shown->name, QStringLiteral("Key Images / Film Print"));
    EXPECT_TRUE(f.window.study().browserVisible());

    // The file: a clean secondary capture with the pane's pixels and the
    // slice's patient text.
    const ToolRun dump = runTool(QStringLiteral("dcmdump"), {first.filePath(), second.filePath()});
    // dcmdump must both succeed and stay silent, because it can print warnings about a file it
    // still reads.
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_TRUE(dump.err.isEmpty()) << dump.err.toStdString();
    // Prints four lines for each file. The first gathers the numbers, flags, image shape and one
    // pixel, so that a single comparison covers them all.
    const QString script = QStringLiteral(
        "import sys, pydicom\n"
        "for f in sys.argv[1:]:\n"
        "    d = pydicom.dcmread(f)\n"
        "    print(d.SeriesNumber, d.InstanceNumber, d.Modality, d.BurnedInAnnotation, 'ImagePositionPatient' in d,\n"
        "          d.pixel_array.shape, tuple(int(v) for v in d.pixel_array[5, 5]))\n"
        "    print(d.SeriesDescription)\n"
        "    print(d.DerivationDescription)\n"
        "    print(d.PatientName, d.PatientID, d.StudyInstanceUID == '1.2.3', d.BodyPartExamined, 'Laterality' in d)\n");
    const ToolRun py = runTool(QStringLiteral("/usr/bin/python3"), {"-c", script, first.filePath(), second.filePath()});
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    const QStringList lines = QString::fromUtf8(py.out).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 8);
    // The shape is rows, columns, channels, so the 40 × 30 image reads as (30, 40, 3). The pixel
    // equals the fill colour exactly, which rules out both swapped channels and lossy storage. The
    // first False means that the file has no ImagePositionPatient.
    EXPECT_EQ(lines[0], QStringLiteral("99001 1 OT YES False (30, 40, 3) (200, 40, 10)"));
    EXPECT_EQ(lines[1], QStringLiteral("Key Images / Film Print"));
    EXPECT_EQ(lines[2], QStringLiteral("Workstation viewport key image for film printing."));
    // The fixture catalogued only an id and a patient text, so the patient ID and the body part
    // cannot stem from its record.
    EXPECT_EQ(lines[3], QStringLiteral("ZZTEST^SENTINEL SENTINEL-4711 True WHOLEBODY False"));
    EXPECT_EQ(lines[4], QStringLiteral("99001 2 OT YES False (30, 40, 3) (200, 40, 10)"));
}

// "Derived Series" and its series folders are the user's alone whatever the
// umask, and one an earlier version left open is closed again.
TEST(KeyImage, TheDerivedSeriesFoldersArePrivate)
{
    // lstat does not follow a link, so a link in the folder's place would show its own mode. The
    // mask drops the file type but keeps the special bits; a missing path gives 0, which never
    // equals 0700.
    const auto mode = [](const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    KeyImageWindow f;
    // With a umask of 0 nothing is taken from a requested mode, so a folder made with default
    // rights would show up as open. The umask belongs to the whole process and is put back after
    // the second capture.
    const mode_t previous = ::umask(0);
    f.capture();
    ASSERT_EQ(f.error(), QString());
    const QString series = QDir(f.derived()).filePath(f.record().keyImageSeriesUID.value_or(QString()));
    EXPECT_EQ(mode(f.derived()), 0700u);
    EXPECT_EQ(mode(series), 0700u);

    // Only the parent folder is opened again. The next capture finds it in place, so its mode has
    // to be corrected and not merely chosen at creation.
    ASSERT_EQ(::chmod(QFile::encodeName(f.derived()).constData(), 0777), 0);
    f.capture();
    ::umask(previous);
    EXPECT_EQ(mode(f.derived()), 0700u);
}

TEST(KeyImage, TheInstanceNumberComesFromTheCatalogue)
{
    // Builds a series whose images have the given instance numbers; order 5 becomes the image
    // "1.2.3.4.5.5". An empty list gives a series entry without images.
    const auto seriesOf = [](std::initializer_list<std::int64_t> orders) {
        SeriesIndex index;
        index.id = QStringLiteral("1.2.3.4.5");
        std::map<QString, SeriesInstance> images;
        for (const std::int64_t order : orders)
            images.emplace(QStringLiteral("1.2.3.4.5.%1").arg(order), SeriesInstance{QStringLiteral("/x"), order, 1});
        index.images = InstanceMap(images);
        return index;
    };
    struct Case {
        const char* what;
        std::optional<QString> uid;
        std::optional<SeriesIndex> series;
        int next;
        bool sameUID;
    };
    // The next number is the highest one plus 1: for 1, 2 and 5 it is 6, neither the count plus 1,
    // which would be 4, nor the gap at 3. Without instances it starts at 1.
    const std::vector<Case> cases = {
        {"instances 1, 2 and 5", QStringLiteral("1.2.3.4.5"), seriesOf({1, 2, 5}), 6, true},
        {"a UID without instances", QStringLiteral("1.2.3.4.5"), std::nullopt, 1, true},
        {"an entry without instances", QStringLiteral("1.2.3.4.5"), seriesOf({}), 1, true},
        // A damaged catalogue cannot lead the file out of "Derived Series".
        {"a path for a UID", QStringLiteral("../../x"), std::nullopt, 1, false},
        {"an empty component", QStringLiteral("1..2"), std::nullopt, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own folder and catalogue, so the single file counted at the end is the
        // one this case stored.
        KeyImageWindow f([&](StudyRecord& record) {
            record.keyImageSeriesUID = c.uid;
            if (c.series) record.series = SeriesMap{{c.series->id, *c.series}};
        });
        f.capture();
        ASSERT_EQ(f.error(), QString());
        const QFileInfo stored(*f.window.study().lastSnapshot());
        EXPECT_TRUE(stored.fileName().contains(QRegularExpression(keyImageName(c.next))));
        const QString uid = *f.record().keyImageSeriesUID;
        // A well-formed UID is kept. "../../x" and "1..2" must have been replaced by a new one
        // that passes isUID, and the folder then follows the new UID.
        EXPECT_EQ(uid == *c.uid, c.sameUID);
        EXPECT_TRUE(KeyImages::isUID(uid));
        EXPECT_EQ(stored.absolutePath(), QDir(f.derived()).filePath(uid));
        EXPECT_EQ(f.files().size(), 1);
    }
    // DICOM limits a UID to 64 characters, so 64 digits pass and 65 do not. A trailing dot leaves
    // an empty last component and is refused too.
    EXPECT_FALSE(KeyImages::isUID(QString(65, QLatin1Char('1'))));
    EXPECT_TRUE(KeyImages::isUID(QString(64, QLatin1Char('1'))));
    EXPECT_FALSE(KeyImages::isUID(QStringLiteral("1.2.")));
}

TEST(KeyImage, TheStatusTextKeepsItsOwnTime)
{
    KeyImageWindow f;
    struct Expiry {
        std::chrono::milliseconds after;
        std::function<void()> run;
    };
    std::vector<Expiry> expiries;
    // Records the expiry instead of starting a timer, so the test decides when each one runs and
    // never has to wait.
    keyImageServices().later = [&](std::chrono::milliseconds after, QObject*, std::function<void()> run) {
        expiries.push_back({after, std::move(run)});
    };
    // Changed between the two captures to show that each one hands over the lifetime in force when
    // it finished: 400 ms, then 1500 ms.
    keyImageServices().messageLifetime = std::chrono::milliseconds(400);
    f.capture();
    ASSERT_EQ(f.window.study().snapshotMessage(), QStringLiteral("Key image 1 saved"));
    keyImageServices().messageLifetime = std::chrono::milliseconds(1500);
    f.capture();
    ASSERT_EQ(f.window.study().snapshotMessage(), QStringLiteral("Key image 2 saved"));
    ASSERT_EQ(expiries.size(), 2u);
    EXPECT_EQ(expiries[0].after, std::chrono::milliseconds(400));
    EXPECT_EQ(expiries[1].after, std::chrono::milliseconds(1500));
    // The first capture's time ends; the second's text stays.
    expiries[0].run();
    EXPECT_EQ(f.window.study().snapshotMessage(), QStringLiteral("Key image 2 saved"));
    EXPECT_TRUE(f.window.study().lastSnapshot());
    // The expiry that belongs to the shown text clears it together with the last snapshot.
    expiries[1].run();
    EXPECT_TRUE(f.window.study().snapshotMessage().isEmpty());
    EXPECT_FALSE(f.window.study().lastSnapshot());
    // The hook refers to the local `expiries`, which is destroyed before `f`, so it is dropped
    // while the list still exists.
    keyImageServices().later = nullptr;
}

TEST(KeyImage, RefusalsAndChangesStoreNothing)
{
    KeyImageWindow f;
    // A press while busy changes nothing.
    f.window.study().captureKeyImage(f.window, *f.database);
    // The answer comes from the event loop, which has not run yet, so the first capture is certain
    // to be pending here.
    ASSERT_TRUE(f.window.study().snapshotBusy());
    // A marker text: if the second press wrote any status at all, this would be gone.
    f.window.study().snapshotMessage.set(QStringLiteral("kept"));
    f.window.study().captureKeyImage(f.window, *f.database);
    EXPECT_EQ(f.captures, 1);
    EXPECT_EQ(f.window.study().snapshotMessage(), QStringLiteral("kept"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.window.study().snapshotBusy(); }, 5000));
    // This one file is the baseline: every case below must leave the count at 1.
    EXPECT_EQ(f.files().size(), 1);

    struct Case {
        const char* what;
        std::function<void()> setUp;
        QString failure;
    };
    // All cases share one window, and each setUp introduces a single departure from a state that
    // would otherwise succeed. The first three act while the capture is running, the others before
    // it starts or through its answer.
    const std::vector<Case> cases = {
        {"another focused pane", [&] { f.during = [&] { f.window.focus(Pane::axial); }; },
         QStringLiteral("The selected study or viewport changed during capture.")},
        {"another series", [&] { f.during = [&] { f.window.nuclear.set(test::phantomPET()); }; },
         QStringLiteral("The selected study or viewport changed during capture.")},
        {"the study closed", [&] { f.during = [&] { f.window.study().browserStudies.set({}); }; },
         QStringLiteral("The selected study or viewport changed during capture.")},
        {"no visible pane", [&] { f.visible = false; }, QStringLiteral("Select a visible viewport first.")},
        {"a failed capture", [&] { f.captureFailure = QStringLiteral("Cannot crop the selected viewport."); },
         QStringLiteral("Cannot crop the selected viewport.")},
        {"no volume", [&] { f.window.nuclear.set(nullptr); }, QStringLiteral("Select a loaded viewport first.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores everything an earlier case may have altered, so the order of the cases does not
        // matter.
        f.window.focus(Pane::emission);
        f.window.nuclear.set(test::phantomPET());
        BrowserStudy open;
        open.id = study;
        f.window.study().browserStudies.set({open});
        f.during = nullptr;
        f.visible = true;
        f.captureFailure.reset();
        // An error left by the case before could otherwise pass for this one's.
        f.database->setError(std::nullopt);
        c.setUp();
        f.capture();
        EXPECT_EQ(f.error(), c.failure);
        EXPECT_EQ(f.files().size(), 1);
        // A failure also has to remove what a success left behind: before the first case the text
        // of the stored image was still showing.
        EXPECT_EQ(f.window.study().snapshotMessage(), QString());
        EXPECT_FALSE(f.window.study().lastSnapshot());
        EXPECT_FALSE(f.window.study().snapshotBusy());
    }
}

TEST(KeyImage, PlaybackOfADynamicPlanarPaneStopsDuringTheCapture)
{
    KeyImageWindow f;
    // A second workspace supplies the planar pane, while the command and its status text stay with
    // `f.window`.
    Workspace planar{SettingsSource(StationConfiguration())};
    planar.loading().showPlanarSeries(test::planarSeries(3, true), 0);
    const Pane pane = planar.focusedPane();
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        planar.cine().setPlaying(true, pane);
        ASSERT_TRUE(planar.cine().isPlaying(pane));
        // An optional tells "was not playing" from "was never asked": if the hook did not run, the
        // comparison with false fails as well.
        std::optional<bool> playingDuring;
        f.during = [&] { playingDuring = planar.cine().isPlaying(pane); };
        if (fails) f.captureFailure = QStringLiteral("Cannot crop the selected viewport.");
        f.capture(planar);
        EXPECT_EQ(playingDuring, false);
        // Playback resumes whether the capture succeeded or failed; a failure must not leave the
        // pane stopped.
        EXPECT_TRUE(planar.cine().isPlaying(pane));
        // The text is empty exactly when the capture failed, so `fails` itself is the expected
        // value.
        EXPECT_EQ(f.window.study().snapshotMessage().isEmpty(), fails);
    }

    // A playing slice pane plays on.
    f.captureFailure.reset();
    f.window.cine().setPlaying(true, Pane::emission);
    std::optional<bool> playingDuring;
    f.during = [&] { playingDuring = f.window.cine().isPlaying(Pane::emission); };
    f.capture();
    EXPECT_EQ(playingDuring, true);
}

TEST(KeyImage, AFailedCatalogueWriteLeavesNoFile)
{
    KeyImageWindow f;
    f.capture();
    ASSERT_EQ(f.files().size(), 1);
    // The catalogue cannot be written where a folder stands.
    const QString catalogue = f.database->file();
    ASSERT_TRUE(QFile::remove(catalogue));
    ASSERT_TRUE(QDir().mkpath(catalogue));
    f.capture();
    EXPECT_FALSE(f.error().isEmpty());
    // Still the first capture's file only: an image whose catalogue entry could not be written
    // must not stay on disk.
    EXPECT_EQ(f.files().size(), 1);
    // The first capture had set this, so the failed one must have cleared it.
    EXPECT_FALSE(f.window.study().lastSnapshot());
}

TEST(KeyImage, CatalogueWritesWhileAnImageIsStoredKeepBoth)
{
    // The main thread writes before the worker, and after it but before the
    // image is published.
    for (const bool workerFirst : {false, true}) {
        SCOPED_TRACE(workerFirst);
        KeyImageWindow f({}, true);
        f.startCapture(f.window);
        ASSERT_EQ(f.held.size(), 1u);
        StudyRecord other;
        other.id = QStringLiteral("1.2.4");
        // One write changes the very record the image is added to, the other adds a record. A
        // worker that wrote back an older copy of the catalogue would lose one of them.
        const auto mainWrites = [&] {
            f.database->setStatus(QStringLiteral("Read"), std::vector<double>{0, 1, 0}, study);
            EXPECT_TRUE(f.database->upsert({{other.id, other}}));
        };
        // The job runs here on the test's own thread, which fixes the order of the writes. Its
        // result is published later, when the wait below runs the event loop.
        if (workerFirst) f.held[0]();
        mainWrites();
        if (!workerFirst) f.held[0]();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.window.study().snapshotBusy(); }, 5000));
        EXPECT_EQ(f.error(), QString());
        EXPECT_EQ(f.window.study().snapshotMessage(), QStringLiteral("Key image 1 saved"));

        // Opened afresh from the file, so the loop compares what was written with what the running
        // store holds.
        const StudyDatabase reread(f.database->file());
        for (const StudyDatabase* store : {static_cast<const StudyDatabase*>(f.database.get()), &reread}) {
            const StudyRecord record = KeyImageWindow::recordIn(*store);
            EXPECT_EQ(record.statusName, QStringLiteral("Read"));
            EXPECT_TRUE(record.keyImageSeriesUID);
            EXPECT_EQ(record.files.size(), 1u);
            EXPECT_EQ(KeyImageWindow::recordIn(*store, other.id).id, other.id);
        }
    }
}

TEST(KeyImage, ImagesStoredTogetherTakeTheirOwnNumbers)
{
    KeyImageWindow f({}, true);
    Workspace second{SettingsSource(StationConfiguration())};
    showStudy(second);
    f.startCapture(f.window);
    f.startCapture(second);
    ASSERT_EQ(f.held.size(), 2u);
    // The synchronous form meanwhile takes the next number of the same series.
    const StoredKeyImage third = f.database->addKeyImage(f.image, study, ClinicalMetadata());
    EXPECT_EQ(third.frame.instance, 3);
    // The later one is written first.
    f.held[1]();
    f.held[0]();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.window.study().snapshotBusy() && !second.study().snapshotBusy(); }, 5000));
    EXPECT_EQ(f.error(), QString());
    EXPECT_EQ(f.window.study().snapshotMessage(), QStringLiteral("Key image 1 saved"));
    EXPECT_EQ(second.study().snapshotMessage(), QStringLiteral("Key image 2 saved"));

    const StudyDatabase reread(f.database->file());
    for (const StudyDatabase* store : {static_cast<const StudyDatabase*>(f.database.get()), &reread}) {
        const StudyRecord record = KeyImageWindow::recordIn(*store);
        // All three share one UID, although no series had been written when the second and third
        // image asked for theirs.
        EXPECT_EQ(record.keyImageSeriesUID, third.series.id);
        EXPECT_EQ(record.files.size(), 3u);
        ASSERT_TRUE(record.series);
        ASSERT_EQ(record.series->size(), 1u);
        std::vector<std::int64_t> instances;
        const InstanceMap& images = record.series->begin()->second.images;
        for (auto it = images.begin(); it != images.end(); ++it) instances.push_back(it.order());
        // The images need not come in instance order, so the numbers are sorted before they are
        // compared.
        std::sort(instances.begin(), instances.end());
        EXPECT_EQ(instances, (std::vector<std::int64_t>{1, 2, 3}));
    }
    EXPECT_EQ(f.files().size(), 3);
}

TEST(KeyImage, ClosingTheStoreOrTheWindowWhileAnImageIsStored)
{
    {
        // The store goes: the window is free again and shows nothing.
        KeyImageWindow f({}, true);
        f.startCapture(f.window);
        // The job is still held by the test, so it outlives the store that made it and then runs
        // without it.
        f.database.reset();
        f.held[0]();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.window.study().snapshotBusy(); }, 5000));
        EXPECT_EQ(f.window.study().snapshotMessage(), QString());
        EXPECT_FALSE(f.window.study().lastSnapshot());
    }
    {
        // The window goes: the store still lists what it catalogued.
        KeyImageWindow f({}, true);
        auto second = std::make_unique<Workspace>(SettingsSource(StationConfiguration()));
        showStudy(*second);
        f.startCapture(*second);
        // Destroyed while its job is held, so the answer finds no window to report to.
        second.reset();
        f.held[0]();
        // The busy flag went with the window, so the wait watches the catalogue instead.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.record().files.size() == 1; }, 5000));
        EXPECT_EQ(f.files().size(), 1);
        EXPECT_EQ(f.error(), QString());
    }
}

TEST(KeyImage, SaveCopy)
{
    KeyImageWindow f;
    f.capture();
    const QString stored = *f.window.study().lastSnapshot();
    QFile in(stored);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    in.close();
    // Empty stands for a cancelled panel. The hook reads it by reference, so each later assignment
    // sets the answer to the next call.
    std::optional<QString> answer;
    QString proposed;
    keyImageServices().savePanel = [&](const QString& name) {
        proposed = name;
        return answer;
    };

    // Cancelled, or onto the stored file itself: nothing happens.
    f.window.study().saveSnapshotCopy(stored);
    EXPECT_EQ(proposed, QFileInfo(stored).fileName());
    // Names the stored file by a detour, "series/../series/name", so comparing the two paths as
    // plain text would not notice that they are the same file.
    answer = QDir(QFileInfo(stored).absolutePath()).filePath(QStringLiteral("../") + QFileInfo(stored).dir().dirName() +
                                                             QLatin1Char('/') + QFileInfo(stored).fileName());
    f.window.study().saveSnapshotCopy(stored);
    EXPECT_EQ(f.window.study().snapshotMessage(), QStringLiteral("Key image 1 saved"));
    QFile same(stored);
    ASSERT_TRUE(same.open(QIODevice::ReadOnly));
    EXPECT_EQ(same.readAll(), bytes);

    // Onto another file: replaced whole.
    const QString other = QDir(f.home.path()).filePath(QStringLiteral("copy.dcm"));
    QFile old(other);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Far longer than the 40 × 30 × 3 = 3600 bytes of pixels, so a tail left over from the old
    // file would show in the comparison.
    old.write(QByteArray(100000, 'x'));
    old.close();
    answer = other;
    f.window.study().saveSnapshotCopy(stored);
    QFile copy(other);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), bytes);
    // Still the stored image: saving a copy does not make the copy the last snapshot.
    EXPECT_EQ(f.window.study().lastSnapshot(), stored);

    // A copy that cannot be written says why in the status text.
    answer = QDir(f.home.path()).filePath(QStringLiteral("missing/copy.dcm"));
    f.window.study().saveSnapshotCopy(stored);
    // The text names the chosen path and the system's reason. The folder "missing" is not created
    // on the way, hence ENOENT.
    EXPECT_EQ(f.window.study().snapshotMessage(), QStringLiteral("The file could not be written: \u201C%1\u201D (%2).")
                                              .arg(*answer, QString::fromLocal8Bit(std::strerror(ENOENT))));
    // A file where the folder should be.
    answer = other + QStringLiteral("/copy.dcm");
    f.window.study().saveSnapshotCopy(stored);
    // `other` is by now an ordinary file, so using it as a folder gives ENOTDIR, a different
    // reason from the missing folder above.
    EXPECT_EQ(f.window.study().snapshotMessage(), QStringLiteral("The file could not be written: \u201C%1\u201D (%2).")
                                              .arg(*answer, QString::fromLocal8Bit(std::strerror(ENOTDIR))));
}

}  // namespace
}  // namespace cardenor
