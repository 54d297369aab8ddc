// The retention clean-up, the open-study registry it reads, and the storage summary.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <chrono>
#include <map>
#include <memory>

#include "database/DatabaseImport.h"
#include "database/DatabaseTesting.h"
#include "database/OpenStudyRegistry.h"
#include "database/RetentionCleanup.h"
#include "database/StudyDatabase.h"
#include "ImportTesting.h"
#include "platform/UserDefaults.h"
#include "preferences/SettingsSource.h"
#include "preferences/StationPreferences.h"

namespace cardenor::test {
namespace {

using DatabaseFiles::removeExpiredStudies;

constexpr double day = 86400;

// A managed copy is written when its study is imported.
void writtenDaysAgo(const fs::path& file, double age)
{
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(std::int64_t(age * day)));
}

class RetentionCleanupTest : public ::testing::Test {
protected:
    fs::path root() const { return fs::path(dir.path().toStdString()); }
    fs::path folder() const { return root() / "db"; }

    void SetUp() override
    {
        StudyDatabase::Services services;
        services.defaults = &defaults;
        db = std::make_unique<StudyDatabase>(q(folder() / "Studies.json"), services);
    }
    void TearDown() override { OpenStudyRegistry::shared().unregister(this); }

    // A study imported `age` days ago with a managed copy and a linked file.
    StudyRecord study(const QString& id, double age, std::optional<QString> mergedInto = std::nullopt)
    {
        const fs::path copy = folder() / "DICOM" / id.toStdString() / "ab/copy.dcm";
        const fs::path linked = root() / "linked" / (id.toStdString() + ".dcm");
        put(copy, {1});
        writtenDaysAgo(copy, age);
        put(linked, {2});
        StudyRecord r = record(id, {q(copy), q(linked)});
        r.importedAt = Date::now() + -age * day;
        r.mergedInto = std::move(mergedInto);
        return r;
    }

    std::vector<StudyRecord> reopened()
    {
        StudyDatabase::Services services;
        services.defaults = &defaults;
        return StudyDatabase(q(folder() / "Studies.json"), services).records();
    }

    std::set<QString> ids() const
    {
        std::set<QString> ids;
        for (const StudyRecord& r : db->records()) ids.insert(r.id);
        return ids;
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
    std::unique_ptr<StudyDatabase> db;
};

TEST_F(RetentionCleanupTest, ExpiredStudiesGoWithTheirManagedCopiesOnly)
{
    StudyRecord noTime = study("no-time", 400);
    noTime.importedAt.reset();
    db->save({study("old", 31), study("recent", 29), study("open-elsewhere", 31), study("source", 40, "merged"),
              study("merged", 35), study("open-here", 100), noTime});
    // Other windows have studies open or loading; the clean-up keeps them
    // whichever window runs it, merge groups included.
    int otherWorkspace = 0, closedWorkspace = 0;
    OpenStudyRegistry::shared().setStudies(&closedWorkspace, {"old"});
    OpenStudyRegistry::shared().unregister(&closedWorkspace);
    OpenStudyRegistry::shared().setStudies(&otherWorkspace, {"merged"});
    OpenStudyRegistry::shared().setStudies(this, {"open-elsewhere"});
    EXPECT_EQ(OpenStudyRegistry::shared().studies(), (std::set<QString>{"merged", "open-elsewhere"}));

    removeExpiredStudies({"open-here"}, *db, "30 Days");
    OpenStudyRegistry::shared().setStudies(&otherWorkspace, {});

    EXPECT_EQ(ids(), (std::set<QString>{"merged", "no-time", "open-elsewhere", "open-here", "recent", "source"}));
    EXPECT_FALSE(fs::exists(folder() / "DICOM/old/ab/copy.dcm"));
    EXPECT_TRUE(fs::exists(folder() / "DICOM/old/ab"));  // folders stay
    EXPECT_TRUE(fs::exists(root() / "linked/old.dcm"));
    for (const char* kept : {"recent", "open-elsewhere", "source", "merged", "open-here", "no-time"})
        EXPECT_TRUE(fs::exists(folder() / "DICOM" / kept / "ab/copy.dcm")) << kept;
    // Written: the catalogue on disk has the same studies.
    std::set<QString> stored;
    for (const StudyRecord& r : reopened()) stored.insert(r.id);
    EXPECT_EQ(stored, ids());
}

TEST_F(RetentionCleanupTest, AMergeGroupExpiresWhole)
{
    db->save({study("source-a", 400, "merged"), study("source-b", 400, "merged"), study("merged", 10),
              study("gone-a", 400, "gone"), study("gone", 400)});
    removeExpiredStudies({}, *db, "1 Year");
    EXPECT_EQ(ids(), (std::set<QString>{"merged", "source-a", "source-b"}));
}

TEST_F(RetentionCleanupTest, NothingHappensWithoutAPeriodOrWhileIndexing)
{
    db->save({study("old", 1000)});
    const auto before = tree(folder());
    for (const char* value : {"Never", "30 days", ""}) removeExpiredStudies({}, *db, value);
    db->setIndexing(true);
    removeExpiredStudies({}, *db, "90 Days");
    EXPECT_EQ(ids(), std::set<QString>{"old"});
    EXPECT_EQ(tree(folder()), before);
}

TEST_F(RetentionCleanupTest, ACopySharedWithAKeptStudyStays)
{
    StudyRecord old = study("old", 100), kept = study("kept", 1);
    const QString shared = q(folder() / "DICOM/shared.dcm");
    put(folder() / "DICOM/shared.dcm", {3});
    writtenDaysAgo(folder() / "DICOM/shared.dcm", 100);
    old.files.insert(shared);
    kept.files.insert(shared);
    db->save({old, kept});
    removeExpiredStudies({}, *db, "30 Days");
    EXPECT_EQ(ids(), std::set<QString>{"kept"});
    EXPECT_TRUE(fs::exists(shared.toStdString()));
}

TEST_F(RetentionCleanupTest, ManagedCopiesAreRecognisedThroughALinkedDatabaseFolder)
{
    // The catalogue names the copy through a link to the database folder.
    fs::create_directory_symlink(folder(), root() / "alias");
    put(folder() / "DICOM/x/ab/c.dcm", {1});
    writtenDaysAgo(folder() / "DICOM/x/ab/c.dcm", 40);
    // A file outside "DICOM" that an expired study names is left alone.
    put(folder() / "Reports/r.pdf", {1});
    StudyRecord old = record("old", {q(root() / "alias/DICOM/x/ab/c.dcm"), q(folder() / "Reports/r.pdf")});
    old.importedAt = Date::now() + -40 * day;
    db->save({old});
    removeExpiredStudies({}, *db, "30 Days");
    EXPECT_TRUE(db->records().empty());
    EXPECT_FALSE(fs::exists(folder() / "DICOM/x/ab/c.dcm"));
    EXPECT_TRUE(fs::exists(folder() / "Reports/r.pdf"));
}

TEST_F(RetentionCleanupTest, TheStationSettingIsReadOnEveryRun)
{
    db->save({study("old", 31)});
    StationPreferences store(defaults);
    const SettingsSource settings(store);
    removeExpiredStudies({}, *db, settings);  // "Never"
    EXPECT_EQ(db->records().size(), 1u);
    // A change of the store reaches the next run.
    StationConfiguration changed = store.configuration();
    changed.cleanup = "30 Days";
    ASSERT_FALSE(store.update(changed));
    removeExpiredStudies({}, *db, settings);
    EXPECT_TRUE(db->records().empty());
    EXPECT_EQ(DatabaseFiles::retentionDays("1 Year"), 365);
    EXPECT_EQ(DatabaseFiles::retentionDays("Never"), std::nullopt);
}

// Another window on the same database folder imports after this window
// read the list: its imports stand, whatever this window's list says.
TEST_F(RetentionCleanupTest, StudiesAnotherWindowImportedSinceStay)
{
    db->save({study("old", 40), study("kept", 1)});
    StudyDatabase::Services services;
    services.defaults = &defaults;
    StudyDatabase other(q(folder() / "Studies.json"), services);
    // "old" deleted there and imported again (its copy written anew), and a new study.
    other.deleteStudies({"old"});
    ASSERT_TRUE(other.upsert({{"old", study("old", 0)}, {"new", study("new", 0)}}));

    removeExpiredStudies({}, *db, "30 Days");

    std::map<QString, StudyRecord> stored;
    for (const StudyRecord& r : reopened()) stored.emplace(r.id, r);
    EXPECT_EQ(stored.size(), 3u);
    ASSERT_TRUE(stored.contains("old"));
    EXPECT_GT(*stored.at("old").importedAt, Date::now() + -day);
    for (const char* id : {"old", "new", "kept"}) EXPECT_TRUE(fs::exists(folder() / "DICOM" / id / "ab/copy.dcm")) << id;
    EXPECT_EQ(ids(), (std::set<QString>{"kept", "new", "old"}));
}

// An import that finds the managed copy of an expired study in place uses
// it: the clean-up that runs before the import is catalogued leaves the
// study and its copy to it.
TEST_F(RetentionCleanupTest, ACopyAnImportFoundInPlaceStaysForIt)
{
    put(root() / "source/IM1", ctFile("1.2.3.1.1"));
    put(root() / "source/IM2", ctFile("1.2.3.1.2"));
    const StationConfiguration settings = importSettings(folder(), true);
    StudyRecord first = DatabaseFiles::importDICOM(q(root() / "source"), settings).catalog.at("1.2.3");
    first.importedAt = Date::now() + -40 * day;
    for (const QString& copy : first.files) writtenDaysAgo(copy.toStdString(), 40);
    db->save({first});

    // Another window imports the folder again; this window cleans up before
    // that import reaches the catalogue.
    const StudyImport again = DatabaseFiles::importDICOM(q(root() / "source"), settings);
    removeExpiredStudies({}, *db, "30 Days");
    EXPECT_EQ(ids(), std::set<QString>{"1.2.3"});
    StudyDatabase::Services services;
    services.defaults = &defaults;
    StudyDatabase other(q(folder() / "Studies.json"), services);
    ASSERT_TRUE(other.upsert(again.catalog));

    const std::vector<StudyRecord> stored = reopened();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].files, first.files);
    for (const QString& copy : stored[0].files)
        EXPECT_TRUE(fs::is_regular_file(copy.toStdString())) << copy.toStdString();
}

TEST(StorageSummary, CountsVisibleFilesAndTheSpaceLeft)
{
    QTemporaryDir dir;
    const QString empty = DatabaseFiles::storageSummary(dir.path());
    const QRegularExpression form(QStringLiteral("^0 bytes used \u00B7 [0-9.]+ [kMGTPE]?B available$"));
    EXPECT_TRUE(form.match(empty).hasMatch()) << empty.toStdString();

    const fs::path root(dir.path().toStdString());
    put(root / ".catalog-x/big", Bytes(200000, 1));  // hidden: not counted
    put(root / "DICOM/a.dcm", Bytes(50000, 1));
    const QString summary = DatabaseFiles::storageSummary(dir.path());
    EXPECT_TRUE(summary.startsWith("5")) << summary.toStdString();  // about 53 kB allocated
    EXPECT_TRUE(summary.contains(" kB used \u00B7 ")) << summary.toStdString();

    EXPECT_TRUE(DatabaseFiles::storageSummary(dir.filePath("missing")).startsWith("0 bytes used \u00B7 "));
}

}  // namespace
}  // namespace cardenor::test
