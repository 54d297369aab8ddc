// Saving a study's workspace and restoring it over a temporary database
// folder with the real annotation store.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <functional>
#include <limits>
#include <sys/resource.h>

#include "SessionTesting.h"
#include "WorkspaceTesting.h"
#include "core/Failure.h"
#include "database/StudyAnnotations.h"
#include "database/StudyImport.h"
#include "mar/MetalReduction.h"
#include "measure/PatientNotes.h"
#include "platform/PropertyList.h"
#include "platform/WholeFile.h"
#include "support/MarkTesting.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceSaving.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;

// Saves a window's workspace into a temporary database folder, then alters the file, the marks or
// the database and restores into the same window or a second one. The fixture supplies the window,
// the paths and a snapshot of what a restore could change; a refused restore must leave that
// snapshot as it was. Studies are built in memory, and reading a comparison study goes through a
// replaceable hook, which lets tests count the reads, make them fail or hold them back. Restores
// answer through a callback, so the tests process events until it has come.
const QString current = QStringLiteral("1.2.3");
const QString prior = QStringLiteral("4.5.6");
// Compared as the start of the failure text, like the other sentences here, because some failures
// add a reason after it.
const QString otherStudyMessage = QStringLiteral("This workspace belongs to another study or version.");
const QString unavailableMessage = QStringLiteral("A series used by this saved workspace is unavailable.");

std::shared_ptr<Volume> volumeOf(const char* modality, const QString& study)
{
    BoxRecipe recipe;
    recipe.modality = QString::fromLatin1(modality);
    recipe.study = study;
    recipe.frame = study + QStringLiteral(".9");
    // Study and modality form the stack key, such as 1.2.3/CT. The saved file names volumes by it,
    // and the tests below edit exactly this text.
    recipe.sourceStack = study + u'/' + recipe.modality;
    recipe.size = {4, 4, 6};
    return box(recipe);
}

// A CT and a PET of one study, with a planar series of two frames.
StudyImport studyOf(const QString& study, bool withCT = true)
{
    StudyImport read;
    // Without the CT the study has no stack with a reduction switch, and the file's list of them
    // is empty.
    if (withCT) read.volumes.push_back(volumeOf("CT", study));
    read.volumes.push_back(volumeOf("PT", study));
    ReferenceSeries planar = test::planarSeries(2, false);
    planar.id = study + QStringLiteral(".77");
    planar.study = study;
    read.references.push_back(planar);
    return read;
}

// Pass a hexadecimal digit to keep the form of a UUID. The letters also set the order where marks
// share a number.
QString uuid(char first) { return QString(first) + QStringLiteral("0000000-0000-4000-8000-000000000000"); }

// A length mark drawn on the volume.
ImageMeasurement markOn(const Workspace::VolumePtr& volume, const QString& id, std::int64_t number = 1)
{
    ImageMeasurement mark = test::sampleMark(DrawTool::measure, number);
    mark.id = id;
    // With the sample's source series cleared, the drawing volume decides in which series folder
    // the mark is saved.
    mark.ctSourceID.reset();
    mark.emissionSourceID.reset();
    mark.drawingVolumeID = volume->id();
    return mark;
}

// Keeps the order of the marks, so comparing the ids checks the order as well.
std::vector<QString> idsOf(const std::vector<ImageMeasurement>& marks)
{
    std::vector<QString> ids;
    for (const ImageMeasurement& mark : marks) ids.push_back(mark.id);
    return ids;
}

// Every file below a folder, relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden and system files are included so that a temporary file left by a failed save is
    // noticed. The walk has no fixed order, hence the sort.
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) files.append(QDir(folder).relativeFilePath(walk.next()));
    files.sort();
    return files;
}

// A window over a temporary database folder showing the current study.
class WorkspaceSessionStore : public ::testing::Test {
protected:
    // The order of these members matters: the catalogue path and the window need the folder, and w
    // refers to the window. Destruction runs the other way, so the window is gone before the
    // folder is deleted.
    QTemporaryDir database;
    StudyDatabase db{database.filePath(QStringLiteral("Studies.json"))};
    std::unique_ptr<Workspace> window = openWindow();
    Workspace& w = *window;

    std::unique_ptr<Workspace> openWindow(bool withCT = true)
    {
        auto opened = std::make_unique<Workspace>();
        // The lambda holds the fixture, so a window made here must not outlive the test.
        opened->marks().patientNotes->annotationFiles().setDatabaseFolder([this] { return database.path(); });
        opened->study().installStudyImport(studyOf(current, withCT), QStringLiteral("/data/Current"), false);
        return opened;
    }

    Workspace::VolumePtr volume(const Workspace& in, const char* modality, const QString& study = current) const
    {
        for (const auto& v : in.volumes())
            if (v->modality() == QLatin1String(modality) && v->study() == study) return v;
        return nullptr;
    }

    QString file() const { return w.marks().patientNotes->annotationFiles().workspaceFile(current); }
    QString markFile(const Workspace::VolumePtr& on, const QString& id) const
    {
        // seriesFolder gives an optional that is read unchecked, so the volume must be one that
        // has a folder in the store.
        return *w.marks().patientNotes->annotationFiles().seriesFolder(*on) + u'/' + id + QStringLiteral(".mark");
    }

    // The database lists the prior study; reading it gives a fresh import.
    void catalogPrior(Workspace& into, std::shared_ptr<std::atomic<int>> reads = nullptr)
    {
        StudyRecord record;
        record.id = prior;
        record.folder = QStringLiteral("/data/Prior");
        // Replaces the catalogue's records, so the prior is the one study listed afterwards. The
        // current study is not needed there because the window has it open already.
        db.setRecords({record});
        // The read runs beside the main thread, so the counter is atomic, and it is shared so that
        // it lives as long as the hook does.
        into.saving().readComparisonStudy = [reads](const StudyRecord& r) {
            if (reads) ++*reads;
            return studyOf(r.id);
        };
    }

    // What a restore could change.
    struct Snapshot {
        WorkspaceSaving::SavedPane tree;
        std::vector<QString> studies;
        bool browserVisible;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    // Takes the pane tree from the same capture that a save uses for its root, so two equal
    // snapshots mean equal saved panes.
    static Snapshot snapshot(const Workspace& of)
    {
        std::vector<QString> studies;
        for (const BrowserStudy& study : of.study().browserStudies()) studies.push_back(study.id);
        return {of.saving().captureSavedPane(), studies, of.study().browserVisible()};
    }

    // The saved file decoded, edited and written back.
    void editFile(const std::function<void(PlistValue&)>& edit)
    {
        PlistValue stored = PropertyList::read(readWholeFile(file()).bytes);
        edit(stored);
        // The writer returns a failure if there is one, so false means that the file was written.
        EXPECT_FALSE(writeWholeFileAtomically(file(), PropertyList::writeBinary(stored)));
    }
};

// Follows the keys through nested dictionaries and returns the last one by reference, so an
// assignment to its entries changes the value in place. Each key on the path must exist and lead
// to a dictionary.
PlistDict& at(PlistValue& value, std::initializer_list<const char*> path)
{
    PlistValue* node = &value;
    for (const char* key : path) node = &node->dictValue().at(QString::fromLatin1(key));
    return node->dictValue();
}

TEST_F(WorkspaceSessionStore, SavingWithoutAStudyWritesNothing)
{
    Workspace empty;
    // The folder is set, so the missing study is what stops the save.
    empty.marks().patientNotes->annotationFiles().setDatabaseFolder([this] { return database.path(); });
    try {
        empty.saving().storeSession();
        FAIL();
    } catch (const Failure& error) {
        EXPECT_STREQ(error.what(), "Open a study before saving the workspace.");
    }
    EXPECT_TRUE(filesBelow(database.path()).isEmpty());
}

TEST_F(WorkspaceSessionStore, MarksAreWrittenOnceAndTheFileEachTime)
{
    const auto ct = volume(w, "CT");
    const auto pet = volume(w, "PT");
    // The same mark stands in the main window and in a slot, with one id and hence one file.
    const ImageMeasurement shared = markOn(ct, uuid('A'));
    w.marks().replaceMeasurements({shared, markOn(pet, uuid('B'), 2)});
    w.makeSlot(0, ct)->marks().replaceMeasurements({shared});
    w.exporting().openExportTab(w);
    ASSERT_TRUE(w.tabs().exportTab());
    std::vector<ImageMeasurement> previewMarks = w.tabs().exportTab()->marks().measurements();
    previewMarks.push_back(markOn(pet, uuid('C'), 3));  // only in the export preview
    w.tabs().exportTab()->marks().replaceMeasurements(previewMarks);

    w.saving().storeSession();
    for (const auto& [on, id] : {std::pair{ct, uuid('A')}, {pet, uuid('B')}, {pet, uuid('C')}})
        EXPECT_TRUE(QFile::exists(markFile(on, id))) << id.toStdString();
    ASSERT_TRUE(QFile::exists(file()));

    // Again: the marks are written already, the workspace file is not.
    ASSERT_TRUE(QFile::remove(markFile(ct, uuid('A'))));
    ASSERT_TRUE(QFile::remove(file()));
    w.saving().storeSession();
    EXPECT_FALSE(QFile::exists(markFile(ct, uuid('A'))));
    EXPECT_TRUE(QFile::exists(file()));

    // Saving an unchanged window writes the same bytes.
    const QByteArray first = readWholeFile(file()).bytes;
    w.saving().storeSession();
    EXPECT_EQ(readWholeFile(file()).bytes, first);
}

TEST_F(WorkspaceSessionStore, FileFormReadWithPlistlib)
{
    const auto ct = volume(w, "CT");
    w.makeSlot(0, ct);
    w.makeSlot(1, volume(w, "PT"));
    // 2 and 1.5 are exact as floats, so the script can compare them with plain equality.
    w.zoom.set({{Pane::axial, 2}, {Pane::fused, 1.5f}});
    // A value that is not set is left out of the file, and the script checks that the cursor key
    // is absent. Workspaces may have a cursor from being opened, so it is cleared in each of them.
    for (Workspace* each : w.allWorkspaces()) each->sharedCursor.set(std::nullopt);
    w.saving().storeSession();
    auto petOnly = openWindow(false);
    // Both windows show the study 1.2.3 and would write to the same path, so the second gets a
    // folder of its own.
    petOnly->marks().patientNotes->annotationFiles().setDatabaseFolder([this] { return database.path() + "/other"; });
    petOnly->saving().storeSession();

    // Python's reader shares no code with PropertyList, so a mistake made alike in its reading and
    // writing cannot hide here. The zoom is a flat list of pane and value in turn, and either
    // order of the pairs is accepted.
    const QString script = QStringLiteral(R"(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
assert set(d) == {'version', 'studies', 'browserVisible', 'metal', 'root'}, sorted(d)
assert d['version'] == 1 and d['studies'] == ['1.2.3'], d['studies']
assert d['metal'] == [{'stack': {'study': '1.2.3', 'stack': '1.2.3/CT'}, 'enabled': False, 'strength': 'Med'}], d['metal']
root = d['root']
assert sorted(root['assigned']) == ['0', '1'], sorted(root['assigned'])
slot = root['assigned']['0']
assert slot['tabs'] == {} and slot['activeTab'] == 'main'
for key in ('cursor', 'inspected', 'maximized', 'vrt', 'batch'):
    assert key not in slot and key not in root, key
assert root['view']['zoom'] in (['Axial', 2.0, 'Fused PET/CT', 1.5], ['Fused PET/CT', 1.5, 'Axial', 2.0])
assert len(root['rotation']) == 4 and 'tool' in root['view'] and 'singlePane' not in root['view']
other = plistlib.load(open(sys.argv[2], 'rb'))
assert other['metal'] == [], other['metal']
)");
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"), script, file(),
                   petOnly->marks().patientNotes->annotationFiles().workspaceFile(current)});
    ASSERT_TRUE(process.waitForFinished(30000));
    // A failed assert ends Python with a code other than 0 and prints the key or value to standard
    // error, which becomes the message.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

TEST_F(WorkspaceSessionStore, AMarkWithoutSourceSeriesEndsTheSaveAfterTheOrdinaryOnes)
{
    const auto ct = volume(w, "CT");
    // The oblique tab's export preview comes before the VRT tab in the
    // tree, yet its marks are written after those of every ordinary pane.
    auto oblique = std::make_shared<Workspace>();
    auto preview = std::make_shared<Workspace>();
    // Marks the workspace as an export preview, which puts its marks after those of the ordinary
    // panes.
    preview->exporting().isBatchPreview = true;
    ImageMeasurement lost = markOn(ct, uuid('E'));
    // No volume has this id, so the save cannot tell which series the mark belongs to.
    lost.drawingVolumeID = QStringLiteral("gone");
    preview->marks().replaceMeasurements({lost});
    oblique->tabs().exportOverOblique.set(preview);
    w.tabs().obliqueTab.set(oblique);
    auto vrt = std::make_shared<Workspace>();
    vrt->isVRT.set(true);
    vrt->anatomy.set(ct);
    vrt->marks().replaceMeasurements({markOn(ct, uuid('F'))});
    w.tabs().vrtTab.set(vrt);

    try {
        w.saving().storeSession();
        FAIL();
    } catch (const Failure& error) {
        EXPECT_STREQ(error.what(), "A measurement is missing its source series.");
    }
    // The VRT mark has been written and stays, although the save failed. The workspace file is
    // written after the marks, so none exists.
    EXPECT_TRUE(QFile::exists(markFile(ct, uuid('F'))));
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(WorkspaceSessionStore, ARefusedFileChangesNothing)
{
    // Slot 0 gives the cases below an entry in the saved grid to copy or damage.
    w.makeSlot(0, volume(w, "CT"));
    w.saving().storeSession();
    // What a wrongly applied file would undo.
    w.zoom.set({{Pane::axial, 3}});
    w.assignedPanes.set({});
    w.study().browserVisible.set(false);
    // The untouched bytes from the save above. The changes made to the window since then are in
    // the snapshot, not in the file.
    const QByteArray saved = readWholeFile(file()).bytes;
    const Snapshot before = snapshot(w);

    using Edit = std::function<void(PlistValue&)>;
    const auto view = [](PlistValue& v) -> PlistDict& { return at(v, {"root", "view"}); };
    // Each case damages one thing in a good file. The expected text tells the stages apart: a file
    // for another study or version, a file that cannot be decoded, and a readable file whose
    // series or studies are not there.
    const struct {
        const char* name;
        Edit edit;
        QString expected;  // the sentence, or its start
    } cases[] = {
        {"version 2", [](PlistValue& v) { v.dictValue()["version"] = PlistValue(2); }, otherStudyMessage},
        {"another first study", [](PlistValue& v) { v.dictValue()["studies"] = PlistValue(PlistArray{PlistValue("7.7")}); },
         otherStudyMessage},
        {"no studies", [](PlistValue& v) { v.dictValue()["studies"] = PlistValue(PlistArray{}); }, otherStudyMessage},
        {"no tool", [&](PlistValue& v) { view(v).erase("tool"); }, "The saved workspace of this study cannot be read ("},
        {"NaN zoom", [&](PlistValue& v) {
             view(v)["zoom"] = PlistValue(PlistArray{PlistValue("Axial"), PlistValue(std::numeric_limits<double>::quiet_NaN())});
         }, "The saved workspace of this study cannot be read ("},
        {"scanScale 0", [&](PlistValue& v) { view(v)["scanScale"] = PlistValue(0.0); },
         "The saved workspace of this study cannot be read ("},
        {"paneOrder with a repeat", [&](PlistValue& v) {
             // Pane 0 appears twice, so the list is no order of distinct panes.
             view(v)["paneOrder"] = PlistValue(PlistArray{PlistValue(0), PlistValue(0)});
         }, "The saved workspace of this study cannot be read ("},
        {"three row sources", [&](PlistValue& v) {
             view(v)["rowSources"] = PlistValue(PlistArray{PlistValue(""), PlistValue(""), PlistValue("")});
         }, "The saved workspace of this study cannot be read ("},
        {"slot key 13", [](PlistValue& v) {
             // The entry is a copy of the good slot 0, so the key alone is at fault.
             PlistDict& grid = at(v, {"root", "assigned"});
             grid["13"] = grid.at("0");
         }, "The saved workspace of this study cannot be read ("},
        {"mask of 15 pixels", [](PlistValue& v) {
             // A 4 by 4 mask has 16 pixels; with the last one taken off, 15 are left and the size
             // no longer fits.
             PlistDict mask = test::cutMask(4, 4).encode().dictValue();
             mask["pixels"].arrayValue().pop_back();
             Workspace vrt;
             // The saved root has no VRT state, so a complete one is captured from a fresh window
             // and differs from a good one just in its mask.
             PlistDict state = vrt.vrt().captureVRTState().encode().dictValue();
             state["sculptCuts"] = PlistValue(PlistArray{PlistValue(mask)});
             at(v, {"root"})["vrt"] = PlistValue(state);
         }, "The saved workspace of this study cannot be read ("},
        {"pixel of 256", [](PlistValue& v) {
             PlistDict mask = test::cutMask(2, 2).encode().dictValue();
             // A pixel is a byte from 0 to 255, so 256 is the first value too large.
             mask["pixels"].arrayValue()[1] = PlistValue(256);
             Workspace vrt;
             PlistDict state = vrt.vrt().captureVRTState().encode().dictValue();
             state["sculptCuts"] = PlistValue(PlistArray{PlistValue(mask)});
             at(v, {"root"})["vrt"] = PlistValue(state);
         }, "The saved workspace of this study cannot be read ("},
        {"frame equal to the frame count", [](PlistValue& v) {
             at(v, {"root"})["reference"] = PlistValue("1.2.3.77");
             // The series has two frames, numbered 0 and 1, so 2 is one past the end.
             at(v, {"root"})["frame"] = PlistValue(2);
         }, unavailableMessage},
        {"frame -1", [](PlistValue& v) {
             at(v, {"root"})["reference"] = PlistValue("1.2.3.77");
             at(v, {"root"})["frame"] = PlistValue(-1);
         }, unavailableMessage},
        {"unknown stack", [](PlistValue& v) {
             at(v, {"root", "assigned", "0", "anatomy"})["stack"] = PlistValue("1.2.3/XR");
         }, unavailableMessage},
        {"deleted comparison study", [](PlistValue& v) {
             // No record has been put in the catalogue in this test, so the added study cannot be
             // found.
             v.dictValue()["studies"].arrayValue().push_back(PlistValue("9.9.9"));
         }, "A comparison study is missing from the database."},
        {"not a property list", [&](PlistValue&) {}, "The saved workspace of this study cannot be read ("},
    };
    for (const auto& c : cases) {
        // Puts the good file back first, so that the edits do not add up from case to case.
        EXPECT_FALSE(writeWholeFileAtomically(file(), saved));
        if (std::string_view(c.name) == "not a property list")
            EXPECT_FALSE(writeWholeFileAtomically(file(), "nothing"));
        else
            editFile(c.edit);
        // A quiet restore still reports a file it refuses. It keeps silent about a missing one, as
        // the next test shows.
        for (const bool quietly : {false, true}) {
            const test::RestoreResult result = test::restoreAndWait(w, db, quietly);
            ASSERT_TRUE(result.answered) << c.name;
            ASSERT_TRUE(result.failure) << c.name;
            EXPECT_TRUE(result.failure->startsWith(c.expected)) << c.name << ": " << result.failure->toStdString();
            EXPECT_TRUE(snapshot(w) == before) << c.name;
        }
    }

    // A file above 1 GiB is refused unread.
    {
        QFile huge(file());
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // Sets the length to 1073741825 bytes, one above the limit, without writing them. The
        // block then closes the file before the restore looks at it.
        ASSERT_TRUE(huge.resize((qint64(1) << 30) + 1));
    }
    const test::RestoreResult huge = test::restoreAndWait(w, db, true);
    ASSERT_TRUE(huge.failure);
    EXPECT_EQ(*huge.failure,
              QStringLiteral("The saved workspace of this study cannot be read (the file is larger than 1 GiB)."));
    EXPECT_TRUE(snapshot(w) == before);
}

TEST_F(WorkspaceSessionStore, WithoutAFileOrAStudy)
{
    // Nothing has been saved yet. Asked for openly, the restore says so; the quiet one below
    // answers without a failure and changes nothing.
    test::RestoreResult result = test::restoreAndWait(w, db, false);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(*result.failure, QStringLiteral("This study has no saved workspace yet."));
    const Snapshot before = snapshot(w);
    result = test::restoreAndWait(w, db, true);
    EXPECT_TRUE(result.answered);
    EXPECT_FALSE(result.failure);
    EXPECT_TRUE(snapshot(w) == before);

    // No study is open here, so there is no id to look up a file by, and the message differs.
    Workspace empty;
    result = test::restoreAndWait(empty, db, false);
    EXPECT_EQ(result.failure, QStringLiteral("Open a study first."));
}

TEST_F(WorkspaceSessionStore, ComparisonStudiesAreReadFromTheDatabase)
{
    catalogPrior(w);
    w.study().installStudyImport(studyOf(prior), QStringLiteral("/data/Prior"), true);
    w.makeSlot(0, volume(w, "CT"));
    w.makeSlot(1, volume(w, "CT", prior));
    w.saving().storeSession();
    const Snapshot saved = snapshot(w);

    auto reads = std::make_shared<std::atomic<int>>(0);
    auto reopened = openWindow();
    // Gives the new window its own hook with the counter. The hook belongs to a window, so the one
    // set on w does not serve this one.
    catalogPrior(*reopened, reads);
    const test::RestoreResult result = test::restoreAndWait(*reopened, db, true);
    ASSERT_TRUE(result.answered);
    EXPECT_FALSE(result.failure) << result.failure->toStdString();
    EXPECT_EQ(*reads, 1);
    EXPECT_TRUE(snapshot(*reopened) == saved);
    // Compares pointers: the slot must show the very volume in the window's list, not an equal
    // copy.
    EXPECT_EQ(reopened->assignedPanes().at(1)->anatomy(), volume(*reopened, "CT", prior));

    // A second restore finds the prior study open and reads nothing.
    const test::RestoreResult again = test::restoreAndWait(*reopened, db, false);
    EXPECT_TRUE(again.answered);
    EXPECT_FALSE(again.failure);
    EXPECT_EQ(*reads, 1);

    // A prior study whose files are gone reads no series: the failure says
    // what its read found.
    auto bare = openWindow();
    // Lists the prior in the catalogue; the hook that this call sets is replaced just below.
    catalogPrior(*bare);
    bare->saving().readComparisonStudy = [](const StudyRecord&) {
        StudyImport read;
        read.issues = {QStringLiteral("1.dcm \u00B7 The file could not be opened."), QStringLiteral("2.dcm \u00B7 gone")};
        return read;
    };
    const test::RestoreResult gone = test::restoreAndWait(*bare, db, true);
    ASSERT_TRUE(gone.failure);
    // Two issues were found: the first is quoted and the rest are counted, 2 - 1 = 1 more.
    EXPECT_EQ(*gone.failure, QStringLiteral("A series used by this saved workspace is unavailable. A comparison study "
                                            "could not be read. 1.dcm \u00B7 The file could not be opened. 1 more "
                                            "problem was found."));
}

// A comparison read that the test lets go.
struct HeldRead {
    // Both semaphores are shared with the reader's lambda, so a read still running keeps them
    // alive after this object is gone.
    std::shared_ptr<QSemaphore> entered = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> release = std::make_shared<QSemaphore>();

    std::function<StudyImport(const StudyRecord&)> reader() const
    {
        // Signals that the read has begun, then blocks until the test releases it. A test that
        // forgets the release leaves the reading thread waiting.
        return [entered = entered, release = release](const StudyRecord& record) {
            entered->release();
            release->acquire();
            return studyOf(record.id);
        };
    }
    // Keeps processing events between tries of 10 ms, so that work the restore posts to the main
    // thread can go on until the read begins.
    void waitUntilEntered() const
    {
        while (!entered->tryAcquire(1, 10)) QCoreApplication::processEvents();
    }
};

// Saved with the prior beside the current study, and a second window whose
// restore will wait in the prior's read.
class WorkspaceSessionHeldRestore : public WorkspaceSessionStore {
protected:
    // Saves through w with both studies open, then returns a window with the current study alone,
    // so that its restore must read the prior. The held reader is set last because catalogPrior
    // sets a hook too.
    std::unique_ptr<Workspace> reopenWithHeldRead(const HeldRead& held)
    {
        catalogPrior(w);
        w.study().installStudyImport(studyOf(prior), QStringLiteral("/data/Prior"), true);
        w.saving().storeSession();
        auto reopened = openWindow();
        catalogPrior(*reopened);
        reopened->saving().readComparisonStudy = held.reader();
        return reopened;
    }
};

TEST_F(WorkspaceSessionHeldRestore, AnotherStudyOpenedMeanwhileEndsTheRestore)
{
    const HeldRead held;
    auto reopened = reopenWithHeldRead(held);
    // Shared with the callback, which may still be kept by the window after this function has
    // returned.
    auto answer = std::make_shared<test::RestoreResult>();
    reopened->saving().restoreSession(db, true, [answer](const std::optional<QString>& failure) {
        answer->answered = true;
        answer->failure = failure;
    });
    held.waitUntilEntered();
    // Opened while the read is blocked, which fixes the order: the restore finds another study in
    // the window when the read returns.
    reopened->study().installStudyImport(studyOf(QStringLiteral("7.8.9")), QStringLiteral("/data/Other"), false);
    const Snapshot opened = snapshot(*reopened);
    held.release->release();
    while (!answer->answered) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(answer->failure, QStringLiteral("The restore stopped because another study was opened."));
    // The snapshot was taken after the other study opened, so this shows that the late result
    // touched nothing in it.
    EXPECT_TRUE(snapshot(*reopened) == opened);
    EXPECT_EQ(reopened->study().browserStudies().size(), 1u);
}

TEST_F(WorkspaceSessionHeldRestore, AWindowClosedMeanwhileEndsTheRestoreSilently)
{
    const HeldRead held;
    auto reopened = reopenWithHeldRead(held);
    bool answered = false;
    reopened->saving().restoreSession(db, false, [&](const std::optional<QString>&) { answered = true; });
    held.waitUntilEntered();
    // Destroys the window while its read is still blocked. The release has to follow, or the wait
    // for the thread pool would not end.
    reopened.reset();
    held.release->release();
    QThreadPool::globalInstance()->waitForDone();
    // Delivers what the finished read may have queued for the main thread. Without this the check
    // below would pass before a late answer could arrive.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST_F(WorkspaceSessionStore, MeasurementsSelectionAndReductionComeBack)
{
    const auto ct = volume(w, "CT");
    const auto pet = volume(w, "PT");
    StudyAnnotations& store = w.marks().patientNotes->annotationFiles();
    // Two marks of one number come back in the order of their ids.
    w.marks().replaceMeasurements({markOn(ct, uuid('B'), 2), markOn(ct, uuid('A'), 2), markOn(pet, uuid('C'), 1)});
    w.marks().selectedIDs.set({uuid('C'), uuid('A')});
    w.marks().inspectedID.set(uuid('C'));
    w.makeSlot(0, ct);
    // Switched on in the saved window; the new window starts with it off, so the setting can come
    // from the file alone.
    ct->metalReduction().update(true, MARStrength::high, ct, SettingsSource());
    w.saving().storeSession();

    // A mark saved beside the study that no pane lists, and a listed one
    // whose file is gone.
    store.writeMeasurement(markOn(ct, uuid('D'), 4), *ct, true);
    ASSERT_TRUE(QFile::remove(markFile(pet, uuid('C'))));
    // A strength no one knows and a stack no longer there are skipped.
    editFile([&](PlistValue& v) {
        PlistArray& metal = v.dictValue()["metal"].arrayValue();
        // Both additions are copies of the good entry and stand after it. If the one with the
        // unknown strength were applied, it would switch the reduction off again.
        PlistValue unknown = metal.at(0);
        at(unknown, {"stack"})["stack"] = PlistValue("1.2.3/CT2");
        PlistValue extreme = metal.at(0);
        extreme.dictValue()["strength"] = PlistValue("Extreme");
        extreme.dictValue()["enabled"] = PlistValue(false);
        metal.push_back(unknown);
        metal.push_back(extreme);
    });

    auto reopened = openWindow();
    const auto ctAgain = volume(*reopened, "CT");
    ASSERT_FALSE(ctAgain->metalReduction().enabled());
    // The restored selection starts a reconstruction, which may fail (and
    // switch off) while the restore is waited for: what the restore set is
    // its last announced selection.
    QSignalSpy selection(&ctAgain->metalReduction(), &MetalReduction::selectionChanged);
    const test::RestoreResult result = test::restoreAndWait(*reopened, db, true);
    ASSERT_TRUE(result.answered);
    ASSERT_FALSE(result.failure) << result.failure->toStdString();
    // Number 2 comes before 4, and A before B within number 2. D is found in the series folder
    // although the file does not list it; C is missing because its file was removed.
    EXPECT_EQ(idsOf(reopened->marks().measurements()), (std::vector<QString>{uuid('A'), uuid('B'), uuid('D')}));
    EXPECT_TRUE(reopened->assignedPanes().at(0)->marks().measurements().empty());  // D lands once
    // C was selected as well but has no mark any more, so it is dropped. The inspected id below is
    // kept even so.
    EXPECT_EQ(reopened->marks().selectedIDs(), std::vector<QString>{uuid('A')});
    EXPECT_EQ(reopened->marks().inspectedID(), uuid('C'));  // as saved
    ASSERT_FALSE(selection.isEmpty());
    EXPECT_TRUE(selection.last().at(0).toBool());
    EXPECT_EQ(selection.last().at(1).value<MARStrength>(), MARStrength::high);
    EXPECT_EQ(ctAgain->metalReduction().strength(), MARStrength::high);
}

TEST_F(WorkspaceSessionStore, AFailedSaveKeepsTheOldFile)
{
    w.saving().storeSession();
    const QByteArray old = readWholeFile(file()).bytes;
    const QStringList files = filesBelow(database.path());
    w.zoom.set({{Pane::axial, 2.5f}});
    // The new slot and the zoom make the file to be written differ from the old one.
    w.makeSlot(3, volume(w, "PT"));

    // The write fails: the file size limit of the process is below the new file.
    std::signal(SIGXFSZ, SIG_IGN);
    // Going over the limit raises SIGXFSZ, which would end the process by default. Ignored, it
    // lets the write return an error that the save can report.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit previous = limit;
    // Lowers the soft limit alone, to 64 bytes. The hard limit stays, so the process may raise it
    // again without special rights.
    limit.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::optional<QString> failure;
    // The exception is caught here so that the limit is put back before a check can leave the
    // test. Later writes of this process would fail otherwise.
    try {
        w.saving().storeSession();
    } catch (const Failure& error) {
        failure = QString::fromUtf8(error.what());
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith(QStringLiteral("The workspace cannot be saved ("))) << failure->toStdString();
    EXPECT_EQ(readWholeFile(file()).bytes, old);
    // The list includes hidden files, so it also shows that the failed save left no temporary file
    // behind.
    EXPECT_EQ(filesBelow(database.path()), files);

    // A value that a restore would refuse is never written.
    w.zoom.set({{Pane::axial, 0}});
    EXPECT_THROW(w.saving().storeSession(), Failure);
    EXPECT_EQ(readWholeFile(file()).bytes, old);

    // Nor is a file written where the study's folder cannot be made.
    const QString folder = QFileInfo(file()).path();
    // Takes the workspace file away with the folder. A plain file then gets the folder's name, so
    // the folder cannot be made again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(writeWholeFileAtomically(folder, "in the way"));
    // Back to a valid zoom, so that the failure comes from the blocked folder and not from the
    // value refused above.
    w.zoom.set({});
    EXPECT_THROW(w.saving().storeSession(), Failure);
}

}  // namespace
}  // namespace cardenor
