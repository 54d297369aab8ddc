// Moving the database folder, the re-index and the classification pass.
#include <gtest/gtest.h>

#include <QFileSystemWatcher>
#include <QSignalBlocker>
#include <QTest>

#include <algorithm>
#include <memory>

#include "core/Failure.h"
#include "database/DatabaseFolderChange.h"
#include "database/DatabaseTesting.h"
#include "database/StudyDatabase.h"
#include "ImportTesting.h"
#include "platform/UserDefaults.h"
#include "support/CapturedLog.h"

namespace cardenor::test {
namespace {

using DatabaseFiles::changeDatabaseFolder;

// Each test gets a fresh fixture, so its own temporary directory and defaults file. The path
// helpers only build names under that directory; a folder exists once a database or a test file is
// written into it.
class DatabaseMaintenanceTest : public ::testing::Test {
protected:
    fs::path root() const { return fs::path(dir.path().toStdString()); }
    fs::path oldFolder() const { return root() / "old"; }
    fs::path source() const { return root() / "source"; }

    // Calling this again on the same folder gives a second, independent database over the same
    // Studies.json. Tests use that to check what really reached the disk, and to play another
    // window. The database holds a pointer to the fixture's defaults, so it must not outlive the
    // fixture.
    std::unique_ptr<StudyDatabase> open(const fs::path& folder)
    {
        StudyDatabase::Services services;
        services.defaults = &defaults;
        return std::make_unique<StudyDatabase>(q(folder / "Studies.json"), services);
    }

    // A database in the old folder with one album and one study.
    std::unique_ptr<StudyDatabase> populated()
    {
        auto db = open(oldFolder());
        StudyRecord study = record("1.2.3", {"/data/DICOM/x.dcm"});
        study.importedAt = Date{1000};
        db->save({study});
        StudyAlbum album;
        album.id = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
        album.name = "Lymphoma";
        db->writeAlbums({album});
        return db;
    }

    // Turns a refusal into its message so that tests can compare text. Only Failure is caught: any
    // other exception escapes and fails the test. A change that goes through yields "no error",
    // which shows up plainly in a failed comparison.
    std::string changeError(const fs::path& folder, StudyDatabase& db)
    {
        try {
            changeDatabaseFolder(q(folder), db);
        } catch (const Failure& error) {
            return error.message();
        }
        return "no error";
    }

    // Must stay above the defaults, whose initialiser asks it for a path: members are built in
    // declaration order and destroyed in reverse, so the directory is removed last.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
};

TEST_F(DatabaseMaintenanceTest, ChoosingTheCurrentFolderChangesNothing)
{
    auto db = populated();
    const QString file = db->file();
    const auto before = tree(oldFolder());
    // Nothing here creates "sub", so this path matches the current folder only once its dots are
    // resolved. The next call does the same with a trailing "/./". A plain string comparison would
    // take both for new folders.
    changeDatabaseFolder(q(oldFolder() / "sub/.."), *db);
    changeDatabaseFolder(q(oldFolder()) + "/./", *db);
    EXPECT_EQ(db->file(), file);
    EXPECT_EQ(tree(oldFolder()), before);
    EXPECT_FALSE(db->error());
}

TEST_F(DatabaseMaintenanceTest, AnEmptyFolderReceivesTheCatalogueAlbumsReportsAndAnnotations)
{
    auto db = populated();
    put(oldFolder() / "Reports/r.pdf", {'%', 'P'});
    put(oldFolder() / "Annotations/ab/cd/x.mark", {1, 2});
    // An image inside the old folder. It is missing from the names expected in the new folder
    // below: images stay where they are and the records go on pointing at them.
    put(oldFolder() / "DICOM/ab/cd.dcm", {1});
    // As an older version left them.
    fs::permissions(oldFolder() / "Reports/r.pdf", fs::perms(0644));
    fs::permissions(oldFolder() / "Annotations/ab", fs::perms(0755));
    const auto oldTree = tree(oldFolder());
    // A copy, not a reference, so that the comparisons after the change are against the list as it
    // was before.
    const std::vector<StudyRecord> records = db->records();
    const fs::path chosen = root() / "new";

    changeDatabaseFolder(q(chosen), *db);

    EXPECT_EQ(names(chosen), (std::set<std::string>{"Albums.json", "Annotations", "Reports", "Studies.json"}));
    EXPECT_EQ(fileBytes(q(chosen / "Reports/r.pdf")), QByteArray("%P"));
    EXPECT_TRUE(fs::exists(chosen / "Annotations/ab/cd/x.mark"));
    EXPECT_EQ(db->file(), q(chosen / "Studies.json"));
    EXPECT_EQ(db->records(), records);  // paths still into the old folder
    // The change copies and does not move: the old folder must still match its earlier snapshot.
    EXPECT_EQ(tree(oldFolder()), oldTree);

    // What was copied is private to the user, whatever the old modes.
    for (const fs::path& copied : {chosen / "Reports/r.pdf", chosen / "Annotations/ab/cd/x.mark"})
        EXPECT_EQ(fs::status(copied).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << copied;
    // Folders keep the owner's execute bit, without which they could not be entered:
    // Annotations/ab goes from 0755 to 0700, while the report above goes from 0644 to 0600.
    for (const fs::path& folder : {chosen / "Reports", chosen / "Annotations/ab"})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;

    // The new folder reads back as the same database.
    auto reopened = open(chosen);
    EXPECT_EQ(reopened->records(), records);
    ASSERT_EQ(reopened->albums().size(), 1u);
    EXPECT_EQ(reopened->albums()[0].name, "Lymphoma");
}

TEST_F(DatabaseMaintenanceTest, WithoutReportsOrAnnotationsOnlyTheTwoFilesArrive)
{
    auto db = populated();
    // Neither "deeper" nor "new" exists yet, so the change has to create the parent as well.
    const fs::path chosen = root() / "deeper/new";
    changeDatabaseFolder(q(chosen), *db);
    EXPECT_EQ(names(chosen), (std::set<std::string>{"Albums.json", "Studies.json"}));
    // A folder made for the database is the user's alone.
    EXPECT_EQ(fs::status(chosen).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(DatabaseMaintenanceTest, AFolderWithACatalogueIsShownAsItIs)
{
    const fs::path chosen = root() / "other";
    {
        // The inner scope closes this database before the folder is chosen, leaving just its files
        // on disk.
        auto other = open(chosen);
        StudyRecord study = record("9.9.9");
        study.importedAt = Date{5};
        other->save({study});
    }
    auto db = populated();
    const auto oldTree = tree(oldFolder());
    const auto chosenTree = tree(chosen);

    changeDatabaseFolder(q(chosen), *db);

    // The chosen catalogue replaces the current list and is not merged with it: 9.9.9 is there,
    // 1.2.3 is not, and the Lymphoma album stays behind with the old folder.
    ASSERT_EQ(db->records().size(), 1u);
    EXPECT_EQ(db->records()[0].id, "9.9.9");
    EXPECT_EQ(db->worklist().size(), 1u);
    EXPECT_TRUE(db->albums().empty());
    EXPECT_EQ(db->file(), q(chosen / "Studies.json"));
    EXPECT_EQ(tree(oldFolder()), oldTree);
    // Taking over an existing catalogue writes nothing into its folder, not even an albums file.
    EXPECT_EQ(tree(chosen), chosenTree);
}

TEST_F(DatabaseMaintenanceTest, AFailedMoveTakesBackWhatWasMoved)
{
    auto db = populated();
    put(oldFolder() / "Reports/old.pdf", {1});
    put(oldFolder() / "Annotations/a.mark", {1});
    const fs::path chosen = root() / "busy";
    // The folder has no catalogue, so the copy is attempted, but its Reports folder is already
    // taken and the change must fail on it.
    put(chosen / "Reports/mine.pdf", {2});
    const QString file = db->file();

    const std::string error = changeError(chosen, *db);

    EXPECT_NE(error.find("Reports"), std::string::npos) << error;
    // Whatever was copied before the collision has to be gone again, while the folder that was
    // there first keeps its own file and gains none from the old Reports.
    EXPECT_EQ(names(chosen), std::set<std::string>{"Reports"});
    EXPECT_EQ(names(chosen / "Reports"), std::set<std::string>{"mine.pdf"});
    EXPECT_EQ(db->file(), file);
}

TEST_F(DatabaseMaintenanceTest, RefusalsChangeNothing)
{
    auto db = populated();
    db->setIndexing(true);
    EXPECT_EQ(changeError(root() / "new", *db), "Wait for indexing to finish before changing folders.");
    // The refusal comes before the folder is created, so a refused change leaves no empty
    // directory behind.
    EXPECT_FALSE(fs::exists(root() / "new"));
    // Needed for the next case, which would otherwise be refused for indexing before the damaged
    // file is looked at.
    db->setIndexing(false);

    // A lone brace is not complete JSON. The file's presence makes this a folder to take over, and
    // it must parse before the database lets go of its current file and list.
    put(root() / "bad/Studies.json", {'{'});
    const std::string error = changeError(root() / "bad", *db);
    EXPECT_NE(error.find("could not be read"), std::string::npos) << error;
    EXPECT_EQ(db->file(), q(oldFolder() / "Studies.json"));
    EXPECT_EQ(db->records().size(), 1u);
}

TEST_F(DatabaseMaintenanceTest, TheCopyIsATaskThatCarriesTheListAsItIsWhenItEnds)
{
    // The copy runs when the test says, as a worker would.
    std::function<void()> queued;
    StudyDatabase::Services services;
    services.defaults = &defaults;
    // Keeps the work instead of running it, so the test decides what happens between the request
    // and the copy.
    services.startWork = [&](std::function<void()> work) { queued = std::move(work); };
    StudyDatabase db(q(oldFolder() / "Studies.json"), services);
    StudyRecord first = record("1.2.3", {"/data/DICOM/x.dcm"});
    first.importedAt = Date{1000};
    db.save({first});
    for (int i = 0; i < 4; ++i) put(oldFolder() / ("Reports/r" + std::to_string(i) + ".pdf"), {'%'});
    put(oldFolder() / "Annotations/a.mark", {1});
    const fs::path chosen = root() / "new";

    std::vector<double> shares;
    // Holds three states: no value means the callback has not run, a null pointer means success,
    // and a non-null pointer carries the failure. That is why the outcome is tested first by
    // itself and later through a dereference.
    std::optional<std::exception_ptr> outcome;
    DatabaseFiles::changeDatabaseFolderLater(
        q(chosen), db, [&](double share) { shares.push_back(share); },
        [&](std::exception_ptr failure) { outcome = failure; });
    ASSERT_TRUE(queued);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(db.file(), q(oldFolder() / "Studies.json"));

    // An import while the copy runs reaches the new folder.
    StudyRecord second = record("4.5.6", {"/data/DICOM/y.dcm"});
    second.importedAt = Date{2000};
    // The database still works on the old folder at this point. The new catalogue therefore has to
    // be written from the list as it stands at the end; one captured at the request would hold one
    // study, not the two expected below.
    ASSERT_TRUE(db.upsert({{"4.5.6", second}}));
    queued();
    // The copy ran on this thread in the line above. Waiting here processes events, so that a
    // completion delivered through the event loop can arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    EXPECT_FALSE(*outcome);
    ASSERT_FALSE(shares.empty());
    // Progress may repeat a value but must not go back, and it has to end on exactly 1.
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_EQ(shares.back(), 1.0);
    EXPECT_EQ(db.file(), q(chosen / "Studies.json"));
    EXPECT_EQ(names(chosen), (std::set<std::string>{"Albums.json", "Annotations", "Reports", "Studies.json"}));
    EXPECT_EQ(names(chosen / "Reports").size(), 4u);
    EXPECT_EQ(open(chosen)->records().size(), 2u);
}

TEST_F(DatabaseMaintenanceTest, AStoreThatGoesBeforeTheCopyRunsStopsItWithNothingLeftInTheChosenFolder)
{
    std::function<void()> queued;
    StudyDatabase::Services services;
    services.defaults = &defaults;
    services.startWork = [&](std::function<void()> work) { queued = std::move(work); };
    auto db = std::make_unique<StudyDatabase>(q(oldFolder() / "Studies.json"), services);
    db->save({record("1.2.3", {"/data/DICOM/x.dcm"})});
    for (int i = 0; i < 4; ++i) put(oldFolder() / ("Reports/r" + std::to_string(i) + ".pdf"), {'%'});
    const fs::path chosen = root() / "new";
    bool heard = false;
    DatabaseFiles::changeDatabaseFolderLater(q(chosen), *db, {}, [&](std::exception_ptr) { heard = true; });
    ASSERT_TRUE(queued);

    // The program ends while the copy waits for its worker.
    db.reset();
    // The task now runs with its store already destroyed, so it has to find that out without
    // touching the database.
    queued();
    std::size_t copied = 0;
    // Counts regular files only, each adding 1. A bare folder does not count as copied data, and
    // the chosen folder may not exist at all.
    if (fs::exists(chosen))
        for (const auto& entry : fs::recursive_directory_iterator(chosen)) copied += entry.is_regular_file();
    EXPECT_EQ(copied, 0u) << "the copy ran on after its store went";
    // Releasing the task also releases whatever it captured. Events posted by then are delivered
    // next, so a late completion would set the flag before it is checked.
    queued = nullptr;
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(heard);
    EXPECT_TRUE(!fs::exists(chosen) || fs::is_empty(chosen));
}

// Re-index and classification read real files.
class CataloguePassTest : public DatabaseMaintenanceTest {
protected:
    // A database in the old folder holding the link-mode import of the source.
    std::unique_ptr<StudyDatabase> imported()
    {
        put(source() / "IM1", ctFile("1.2.3.1.1"));
        put(source() / "IM2", ctFile("1.2.3.1.2", "1.2.3", "1.2.3.7"));
        put(source() / "other/IM3", ctFile("4.5.6.1.1", "4.5.6", "4.5.6.1"));
        auto db = open(oldFolder());
        db->upsert(DatabaseFiles::importDICOM(q(source()), importSettings(oldFolder())).catalog);
        EXPECT_EQ(db->records().size(), 2u);
        return db;
    }

    // Changes a copy of the list and saves it whole, since save replaces the list: a record left
    // out is removed, as the removal tests rely on. An unknown id saves the list unchanged.
    static void edit(StudyDatabase& db, const QString& id, const std::function<void(StudyRecord&)>& change)
    {
        std::vector<StudyRecord> records = db.records();
        for (StudyRecord& r : records)
            if (r.id == id) change(r);
        db.save(std::move(records));
    }

    // Returns a reference into the database's own list, so look a record up again after a save or
    // a pass. A missing id throws, which fails the test instead of handing back a wrong record.
    static const StudyRecord& find(const StudyDatabase& db, const QString& id)
    {
        for (const StudyRecord& r : db.records())
            if (r.id == id) return r;
        throw std::runtime_error("missing " + id.toStdString());
    }
};

TEST_F(CataloguePassTest, ReindexRefreshesTheIndexAndKeepsWhatTheReaderEntered)
{
    auto db = imported();
    StudyHeaderOverrides overrides;
    overrides.patient = "ROE^JANE";
    // Two kinds of value are set here. Status, comment, merge, key image, import date and
    // overrides must survive the pass; the series index, title and classification version are
    // spoiled so that the pass has to rebuild them.
    edit(*db, "1.2.3", [&](StudyRecord& r) {
        r.statusName = "Read";
        r.statusRGB = std::vector<double>{1, 0, 0};
        r.comment = "follow-up";
        r.typeOverride = "";
        r.mergedInto = "4.5.6";
        r.keyImageSeriesUID = "1.2.3.9";
        r.importedAt = Date{42};
        r.apply(overrides);
        r.series.reset();
        r.title = "stale";
        r.classificationVersion.reset();
    });
    bool done = false;
    DatabaseFiles::reindex(*db, [&] { done = true; });
    // The flag is up as soon as the call returns, while the work itself ends later, during the
    // wait.
    EXPECT_TRUE(db->indexing());
    ASSERT_TRUE(waitUntil([&] { return done; }));

    EXPECT_FALSE(db->indexing());
    EXPECT_FALSE(db->error());
    const StudyRecord& study = find(*db, "1.2.3");
    ASSERT_TRUE(study.series);
    EXPECT_EQ(study.series->size(), 2u);
    EXPECT_EQ(study.classificationVersion, StudyRecord::currentClassificationVersion);
    EXPECT_EQ(study.title, "");
    EXPECT_EQ(study.statusName, "Read");
    EXPECT_EQ(study.comment, "follow-up");
    EXPECT_EQ(study.typeOverride, "");
    EXPECT_EQ(study.mergedInto, "4.5.6");
    EXPECT_EQ(study.keyImageSeriesUID, "1.2.3.9");
    EXPECT_EQ(study.importedAt, Date{42});
    // The override is applied again over what the files say: "ROE^JANE" is shown as "ROE JANE",
    // and the override itself stays as entered.
    EXPECT_EQ(study.patient, "ROE JANE");
    EXPECT_EQ(study.metadataOverride, overrides);
    // And on disk.
    EXPECT_EQ(open(oldFolder())->records(), db->records());
}

// Each study kept is named by its patient and date.
TEST_F(CataloguePassTest, ReindexKeepsARecordWhoseFilesAreNotAllThere)
{
    auto db = imported();
    edit(*db, "1.2.3", [](StudyRecord& r) {
        r.title = "kept";
        r.patient = "DOE JANE";
        r.date = "2024-03-01";
    });
    edit(*db, "4.5.6", [](StudyRecord& r) { r.patient = "ROE RICHARD"; });
    // Study 1.2.3 loses one of its two files and 4.5.6 loses its only one. Both keep their old
    // record, but each case has its own sentence in the error.
    fs::remove(source() / "IM2");
    fs::remove(source() / "other/IM3");
    bool done = false;
    DatabaseFiles::reindex(*db, [&] { done = true; });
    // A second pass while one runs does nothing.
    bool second = false;
    // The callback of the refused call is dropped: it has not run when the first pass ends.
    DatabaseFiles::reindex(*db, [&] { second = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(second);
    EXPECT_EQ(find(*db, "1.2.3").title, "kept");
    EXPECT_EQ(db->error(), "A study could not be read. Its original index was kept (ROE RICHARD). Some source images "
                           "are unavailable. The existing index was kept for the affected study (DOE JANE, 2024-03-01).");
}

TEST_F(CataloguePassTest, ReindexOfARecordRemovedMeanwhileKeepsItOut)
{
    auto db = imported();
    bool done = false;
    DatabaseFiles::reindex(*db, [&] { done = true; });
    std::vector<StudyRecord> records = db->records();
    std::erase_if(records, [](const StudyRecord& r) { return r.id == "1.2.3"; });
    // Saved after the pass has started, so the pass ends with a result for a record that is no
    // longer listed. It must report this and not add the record again.
    db->save(records);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(db->records().size(), 1u);
    EXPECT_EQ(db->error(), "A study could not be read. Its original index was kept (1.2.3).");
}

// Another window on the same database folder adds a series to a study and
// imports another after this window read the list, before its re-index
// writes: both stand.
TEST_F(CataloguePassTest, ReindexKeepsWhatAnotherWindowAddedMeanwhile)
{
    auto db = imported();
    // A stale title marks records not yet re-indexed; the pass empties it, which is how the test
    // recognises its work.
    for (const char* id : {"1.2.3", "4.5.6"}) edit(*db, id, [](StudyRecord& r) { r.title = "stale"; });
    // This window has not heard of the other's writes yet (the watch reports after a pause).
    const QSignalBlocker unheard(QCoreApplication::instance()->findChild<QFileSystemWatcher*>());
    auto other = open(oldFolder());
    put(root() / "more/IM4", ctFile("1.2.3.2.1", "1.2.3", "1.2.3.8"));
    put(root() / "more/IM5", ctFile("7.8.9.1.1", "7.8.9", "7.8.9.1"));
    ASSERT_TRUE(other->upsert(DatabaseFiles::importDICOM(q(root() / "more"), importSettings(oldFolder())).catalog));

    bool done = false;
    DatabaseFiles::reindex(*db, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));

    const auto stored = open(oldFolder());
    ASSERT_EQ(stored->records().size(), 3u);
    const StudyRecord& study = find(*stored, "1.2.3");
    EXPECT_EQ(study.files.size(), 3u);
    ASSERT_TRUE(study.series);
    std::set<QString> series;
    for (const auto& [uid, index] : *study.series) series.insert(uid);
    EXPECT_EQ(series, (std::set<QString>{"1.2.3.1", "1.2.3.7", "1.2.3.8"}));
    EXPECT_EQ(find(*stored, "4.5.6").title, "");  // re-indexed
    // This window must also end up with the other's additions in memory, not just leave them
    // intact on disk.
    EXPECT_EQ(db->records(), stored->records());
}

TEST_F(CataloguePassTest, ReindexOfAnEmptyCatalogueEndsAtOnce)
{
    auto db = open(oldFolder());
    bool done = false;
    DatabaseFiles::reindex(*db, [&] { done = true; });
    // There is no wait here: with nothing to read, the callback runs before the call returns, so
    // callers must be ready for that.
    EXPECT_TRUE(done);
    EXPECT_FALSE(db->indexing());
}

TEST_F(CataloguePassTest, ClassificationReadsOnlyRecordsOfOlderRules)
{
    auto db = imported();
    // Classified by the current rules: skipped, whatever its files would say.
    edit(*db, "4.5.6", [](StudyRecord& r) {
        r.detectedType = "Bone";
        // Emptied, not reset. An index that is present but empty still counts as classified,
        // whereas the missing one set up below makes the pass read the study again.
        r.series->clear();
    });
    // Current version but no series index: read again.
    edit(*db, "1.2.3", [](StudyRecord& r) {
        r.series.reset();
        r.comment = "kept";
    });
    bool done = false;
    db->classifyStudies([&] { done = true; });
    // Classification raises the same flag as the re-index, so a folder change is refused during
    // either pass.
    EXPECT_TRUE(db->indexing());
    bool second = false;
    db->classifyStudies([&] { second = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(second);
    EXPECT_FALSE(db->indexing());

    const StudyRecord& read = find(*db, "1.2.3");
    ASSERT_TRUE(read.series);
    EXPECT_EQ(read.series->size(), 2u);
    EXPECT_EQ(read.comment, "kept");
    const StudyRecord& skipped = find(*db, "4.5.6");
    EXPECT_EQ(skipped.detectedType, "Bone");
    EXPECT_TRUE(skipped.series->empty());
}

TEST_F(CataloguePassTest, AStudyThatReadsNothingIsLoggedWithoutWhoItIs)
{
    auto db = imported();
    edit(*db, "1.2.3", [](StudyRecord& r) { r.series.reset(); });  // to be read again
    // Copied before the pass, so the identifying values compared below do not depend on what
    // happens to the list.
    const StudyRecord study = find(*db, "1.2.3");
    fs::remove(source() / "IM1");
    fs::remove(source() / "IM2");
    // Has to exist before the pass starts in order to catch its warnings.
    const CapturedLog log;
    bool done = false;
    db->classifyStudies([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(find(*db, "1.2.3").series);  // nothing changed
    const std::vector<QString> warnings = log.warnings(QStringLiteral("cardenor.database.catalogue"));
    // One warning for the study, although two of its files are missing.
    ASSERT_EQ(warnings.size(), 1u);
    // Empty fields are skipped because every string contains the empty string, so the check would
    // fail for no reason.
    for (const QString& who : {study.id, study.patient, study.patientID, study.folder})
        if (!who.isEmpty()) {
            EXPECT_FALSE(warnings[0].contains(who)) << who.toStdString();
        }
}

TEST_F(CataloguePassTest, ClassificationDoesNotBringBackARemovedStudy)
{
    auto db = imported();
    edit(*db, "1.2.3", [](StudyRecord& r) { r.classificationVersion = 1; });
    bool done = false;
    db->classifyStudies([&] { done = true; });
    std::vector<StudyRecord> records = db->records();
    std::erase_if(records, [](const StudyRecord& r) { return r.id == "1.2.3"; });
    // The study is removed while the pass is under way. Results must go into the list as it stands
    // at the end; writing back the list read at the start would restore 1.2.3.
    db->save(records);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(db->records().size(), 1u);
    EXPECT_EQ(db->records()[0].id, "4.5.6");
}

}  // namespace
}  // namespace cardenor::test
