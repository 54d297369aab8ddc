// A store that reads its files off the main thread (as the application's
// does, so that the launcher paints first): whatever needs the catalogue
// while it is being read waits for it, and nothing done meanwhile is lost
// when the read is published.
#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <memory>
#include <thread>

#include "database/DatabaseTesting.h"
#include "database/StudyDatabase.h"

namespace cardenor {
namespace {

// A catalogued study: with its import time, so that the read writes nothing itself.
StudyRecord record(const char* id)
{
    StudyRecord r = test::record(QString::fromLatin1(id));
    r.importedAt = Date{1000};
    return r;
}

std::set<QString> idsOf(const std::vector<StudyRecord>& records)
{
    std::set<QString> ids;
    for (const StudyRecord& r : records) ids.insert(r.id);
    return ids;
}

std::set<QString> namesOf(const std::vector<StudyAlbum>& albums)
{
    std::set<QString> names;
    for (const StudyAlbum& a : albums) names.insert(a.name);
    return names;
}

StudyAlbum album(const QString& name)
{
    StudyAlbum a = StudyAlbum::makeNew();
    a.name = name;
    return a;
}

class CatalogueRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        StudyDatabase writer(file());
        ASSERT_TRUE(writer.save({record("1.1")}));
        writer.saveAlbum(album(QStringLiteral("Kept")));
    }
    QString file() const { return dir.filePath("db/Studies.json"); }

    // A store whose read is held until `read` runs it; it runs off the main
    // thread and its result is published by the event loop.
    std::unique_ptr<StudyDatabase> openReadLater()
    {
        StudyDatabase::Services services;
        services.readLater = true;
        services.readStarter = [this](std::function<void()> work) { heldRead = std::move(work); };
        return std::make_unique<StudyDatabase>(file(), services);
    }
    void read(StudyDatabase& db)
    {
        ASSERT_TRUE(heldRead);
        std::thread(std::exchange(heldRead, {})).join();
        // Read, not yet published.
        EXPECT_TRUE(db.reading());
    }
    static bool published(StudyDatabase& db) { return QTest::qWaitFor([&] { return !db.reading(); }, 5000); }

    QTemporaryDir dir;
    std::function<void()> heldRead;
};

TEST_F(CatalogueRead, WritesAndAlbumEditsMadeWhileReadingWaitForTheReadAndKeepWhatItRead)
{
    auto db = openReadLater();
    EXPECT_TRUE(db->reading());
    EXPECT_TRUE(db->records().empty());
    std::vector<QString> order;
    QObject context;
    db->whenRead(&context, [&] { order.push_back(QStringLiteral("first")); });

    // The file is read before these are made, and published after.
    read(*db);
    EXPECT_TRUE(db->upsert({{QStringLiteral("1.2"), record("1.2")}}));
    db->saveAlbum(album(QStringLiteral("Added")));
    db->whenRead(&context, [&] { order.push_back(QStringLiteral("second")); });
    {
        QObject gone;
        db->whenRead(&gone, [&] { order.push_back(QStringLiteral("gone")); });
    }
    EXPECT_TRUE(db->records().empty());
    EXPECT_TRUE(order.empty());

    ASSERT_TRUE(published(*db));
    EXPECT_EQ(idsOf(db->records()), (std::set<QString>{"1.1", "1.2"}));
    EXPECT_EQ(namesOf(db->albums()), (std::set<QString>{"Kept", "Added"}));
    EXPECT_EQ(order, (std::vector<QString>{"first", "second"}));
    EXPECT_FALSE(db->error());
    // On disk too.
    const StudyDatabase again(file());
    EXPECT_EQ(idsOf(again.records()), (std::set<QString>{"1.1", "1.2"}));
    EXPECT_EQ(namesOf(again.albums()), (std::set<QString>{"Kept", "Added"}));

    // Once read, a wait is no wait.
    bool ran = false;
    db->whenRead(&context, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(CatalogueRead, AnotherWindowsWriteSeenByTheWatchDuringTheReadIsReadAfterIt)
{
    auto db = openReadLater();
    read(*db);
    {
        StudyDatabase other(file());
        ASSERT_TRUE(other.upsert({{QStringLiteral("1.3"), record("1.3")}}));
    }
    // What the folder watch calls.
    db->refresh();
    ASSERT_TRUE(published(*db));
    EXPECT_EQ(idsOf(db->records()), (std::set<QString>{"1.1", "1.3"}));
}

TEST_F(CatalogueRead, TheClassificationStartsOnceTheCatalogueIsRead)
{
    StudyRecord unindexed = record("1.4");
    unindexed.series.reset();
    {
        StudyDatabase writer(file());
        ASSERT_TRUE(writer.save({unindexed}));
    }
    auto db = openReadLater();
    bool finished = false;
    db->classifyStudies([&] { finished = true; });
    // Over the empty list it would have finished at once.
    EXPECT_FALSE(finished);
    EXPECT_FALSE(db->indexing());
    bool indexed = false;
    QObject::connect(db.get(), &StudyDatabase::changed, [&] { indexed = indexed || db->indexing(); });
    read(*db);
    ASSERT_TRUE(published(*db));
    // It re-read the record read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
    EXPECT_TRUE(indexed);
}

}  // namespace
}  // namespace cardenor
