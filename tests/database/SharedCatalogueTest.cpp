// Two stores on one database folder, as two windows on one profile (or two
// profiles sharing a folder) are: each store acts on what it last read, and
// nothing either did may be lost.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "core/Failure.h"
#include "database/DatabaseTesting.h"
#include "database/StudyDatabase.h"

namespace cardenor {
namespace {

using test::record;

class SharedCatalogueTest : public ::testing::Test {
protected:
    QString file() const { return dir.filePath("db/Studies.json"); }
    std::unique_ptr<StudyDatabase> open() { return std::make_unique<StudyDatabase>(file()); }

    // One study of two series, as the import of one folder of it indexes it.
    static StudyRecord half(const QString& modality, int files)
    {
        std::set<QString> paths;
        std::map<QString, SeriesIndex::Instance> images;
        for (int i = 0; i < files; ++i) {
            const QString path = QStringLiteral("/db/DICOM/%1%2").arg(modality).arg(i);
            paths.insert(path);
            images.emplace(modality + QString::number(i), SeriesIndex::Instance{path, i + 1, 1});
        }
        StudyRecord r = record("1.2.3", paths, {modality});
        r.importedAt = Date{1000};
        r.series = SeriesMap{{modality, test::series(modality, images, modality)}};
        return r;
    }

    static std::set<QString> seriesOf(const StudyRecord& r)
    {
        std::set<QString> uids;
        for (const auto& [uid, series] : r.series.value_or(SeriesMap())) uids.insert(uid);
        return uids;
    }

    // Runs the event loop until `done` holds; false when it never did.
    [[nodiscard]] static bool waitFor(const std::function<bool()>& done)
    {
        const QDeadlineTimer deadline(10000);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        return true;
    }

    QTemporaryDir dir;
};

TEST_F(SharedCatalogueTest, ImportsOfTwoHalvesOfOneStudyAndAStaleEditKeepEverySeries)
{
    auto a = open();
    auto b = open();
    ASSERT_TRUE(a->upsert({{"1.2.3", half("CT", 3)}}));
    // B still lists nothing; its import adds its series to the record A wrote.
    ASSERT_TRUE(b->upsert({{"1.2.3", half("PT", 2)}}));
    const auto both = open()->records();
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].files.size(), 5u);
    EXPECT_EQ(seriesOf(both[0]), (std::set<QString>{"CT", "PT"}));
    EXPECT_EQ(b->records(), both);

    // A, which never read B's write, comments the study: the PET stays.
    a->setComment(QStringLiteral("seen"), QStringLiteral("1.2.3"));
    ASSERT_FALSE(a->error());
    const auto after = open()->records();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].files.size(), 5u);
    EXPECT_EQ(seriesOf(after[0]), (std::set<QString>{"CT", "PT"}));
    EXPECT_EQ(after[0].comment, QStringLiteral("seen"));
    EXPECT_EQ(a->records(), after);

    // A's stale status change keeps B's later type choice, and the reverse.
    b->setType(QStringLiteral("FDG"), QStringLiteral("1.2.3"));
    a->setStatus(QStringLiteral("Read"), std::vector<double>{1, 0, 0}, QStringLiteral("1.2.3"));
    const StudyRecord last = open()->records().at(0);
    EXPECT_EQ(last.typeOverride, QStringLiteral("FDG"));
    EXPECT_EQ(last.statusName, QStringLiteral("Read"));
    EXPECT_EQ(last.comment, QStringLiteral("seen"));
}

TEST_F(SharedCatalogueTest, ADeletedStudyStaysDeletedAndEditsOfItAreRefused)
{
    open()->save({half("CT", 2)});
    const QString removed = QStringLiteral("The study was removed from the database.");
    // Each edit from a store that still lists the study another one deleted.
    const std::vector<std::pair<const char*, std::function<void(StudyDatabase&)>>> edits{
        {"comment", [](StudyDatabase& db) { db.setComment(QStringLiteral("late"), QStringLiteral("1.2.3")); }},
        {"type", [](StudyDatabase& db) { db.setType(QStringLiteral("PSMA"), QStringLiteral("1.2.3")); }},
        {"status", [](StudyDatabase& db) { db.setStatus(QStringLiteral("Read"), std::nullopt, QStringLiteral("1.2.3")); }},
        {"series", [](StudyDatabase& db) { db.removeSeries(QStringLiteral("CT"), QStringLiteral("1.2.3")); }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        open()->save({half("CT", 2)});
        auto a = open();
        auto b = open();
        a->deleteStudies({QStringLiteral("1.2.3")});
        ASSERT_FALSE(a->error());
        edit(*b);
        ASSERT_TRUE(b->error());
        EXPECT_EQ(*b->error(), removed);
        EXPECT_TRUE(open()->records().empty());
        // The refusing store now lists what the file holds.
        EXPECT_TRUE(b->records().empty());
    }

    // The header correction and the report say so by throwing.
    open()->save({half("CT", 2)});
    auto a = open();
    auto b = open();
    a->deleteStudies({QStringLiteral("1.2.3")});
    StudyHeaderOverrides overrides;
    overrides.comment = QStringLiteral("late");
    try {
        b->editStudy(QStringLiteral("1.2.3"), overrides);
        ADD_FAILURE() << "the edit of a deleted study was written";
    } catch (const Failure& error) {
        EXPECT_EQ(QString::fromStdString(error.message()), removed);
    }
    EXPECT_TRUE(open()->records().empty());
}

TEST_F(SharedCatalogueTest, AlbumsOfTwoStoresAreBothKept)
{
    open()->save({half("CT", 1)});
    auto a = open();
    auto b = open();
    StudyAlbum fromA = StudyAlbum::makeNew();
    fromA.name = QStringLiteral("AlbumFromA");
    StudyAlbum fromB = StudyAlbum::makeNew();
    fromB.name = QStringLiteral("AlbumFromB");
    a->saveAlbum(fromA);
    b->saveAlbum(fromB);
    std::set<QString> names;
    const auto reopened = open();
    for (const StudyAlbum& album : reopened->albums()) names.insert(album.name);
    EXPECT_EQ(names, (std::set<QString>{"AlbumFromA", "AlbumFromB"}));
    EXPECT_EQ(b->albums().size(), 2u);

    // A study added by the store that never read the other's album keeps both.
    a->addStudies({QStringLiteral("1.2.3")}, fromA.id);
    EXPECT_EQ(open()->albums().size(), 2u);

    // An album one store deleted is not edited back by the other.
    b->deleteAlbum(fromA.id);
    EXPECT_THROW(a->removeStudies({QStringLiteral("1.2.3")}, fromA.id), Failure);
    ASSERT_EQ(open()->albums().size(), 1u);
    EXPECT_EQ(open()->albums()[0].name, QStringLiteral("AlbumFromB"));
}

TEST_F(SharedCatalogueTest, AnotherStoresWritesAreReadWithoutAWriteOfOurOwn)
{
    open()->save({half("CT", 1)});
    auto a = open();
    auto b = open();
    b->upsert({{"1.2.3", half("PT", 1)}});
    StudyAlbum album = StudyAlbum::makeNew();
    album.name = QStringLiteral("Shared");
    b->saveAlbum(album);
    EXPECT_TRUE(waitFor([&] { return !a->records().empty() && seriesOf(a->records()[0]).size() == 2u; }));
    EXPECT_TRUE(waitFor([&] { return a->albums().size() == 1u; }));

    b->deleteStudies({QStringLiteral("1.2.3")});
    EXPECT_TRUE(waitFor([&] { return a->records().empty() && a->worklist().empty(); }));
    EXPECT_FALSE(a->error());
}

TEST_F(SharedCatalogueTest, AHeldLockNeitherStopsTheStartNorLosesTheWritesMadeMeanwhile)
{
    open()->save({half("CT", 1)});
    // Another process holding the catalogue's and the albums' locks, as a
    // window stopped while writing does.
    std::vector<int> held;
    for (const char* name : {"db/.Studies.json.lock", "db/.Albums.json.lock"}) {
        const int fd = ::open(QFile::encodeName(dir.filePath(name)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        held.push_back(fd);
    }
    auto db = open();
    ASSERT_EQ(db->records().size(), 1u);
    EXPECT_FALSE(db->error());

    db->setComment(QStringLiteral("while held"), QStringLiteral("1.2.3"));
    ASSERT_TRUE(db->upsert({{"1.2.3", half("PT", 1)}}));
    StudyAlbum album = StudyAlbum::makeNew();
    db->saveAlbum(album);
    EXPECT_TRUE(db->writesPending());
    EXPECT_TRUE(open()->records().at(0).comment.isEmpty());
    EXPECT_TRUE(waitFor([&] { return db->waiting(); }));
    EXPECT_TRUE(db->writesPending());

    for (int fd : held) ::close(fd);
    EXPECT_TRUE(waitFor([&] { return !db->writesPending() && !db->waiting(); }));
    EXPECT_FALSE(db->error());
    const StudyRecord stored = open()->records().at(0);
    EXPECT_EQ(stored.comment, QStringLiteral("while held"));
    EXPECT_EQ(seriesOf(stored), (std::set<QString>{"CT", "PT"}));
    EXPECT_EQ(open()->albums().size(), 1u);
    EXPECT_EQ(db->records().at(0), stored);
}

}  // namespace
}  // namespace cardenor
