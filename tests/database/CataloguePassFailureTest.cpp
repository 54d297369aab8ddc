// A catalogue pass whose read of a study fails outside the read of its
// files (memory, say): the pass task is guarded like every other.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "database/DatabaseFolderChange.h"
#include "database/DatabaseTesting.h"
#include "database/StudyDatabase.h"
#include "ImportTesting.h"
#include "platform/UserDefaults.h"
#include "support/CapturedLog.h"

namespace {

// An allocation of exactly this many bytes off the thread that set it
// fails once, as when memory runs out; 0: none.
std::atomic<std::size_t> failingAllocation{0};
std::atomic<std::thread::id> armingThread;

}  // namespace

void* operator new(std::size_t size)
{
    if (size != 0 && size == failingAllocation.load(std::memory_order_relaxed) &&
        std::this_thread::get_id() != armingThread.load() && failingAllocation.exchange(0) == size)
        throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace cardenor::test {
namespace {

TEST(CataloguePassFailure, AReadThatRunsOutOfMemoryKeepsItsStudyAndThePassGoesOn)
{
    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    put(root / "source/IM1", ctFile("1.2.3.1.1"));
    put(root / "source/other/IM3", ctFile("4.5.6.1.1", "4.5.6", "4.5.6.1"));
    UserDefaults defaults{dir.filePath("defaults.plist")};
    StudyDatabase::Services services;
    services.defaults = &defaults;
    StudyDatabase db(q(root / "db/Studies.json"), services);
    db.upsert(DatabaseFiles::importDICOM(q(root / "source"), importSettings(root / "db")).catalog);
    ASSERT_EQ(db.records().size(), 2u);

    // A catalogued path of a length nothing else allocates: turning it into
    // the read's path fails on the pass's thread, before its files are read.
    std::vector<StudyRecord> records = db.records();
    StudyRecord& failing = records[0].id == "1.2.3" ? records[0] : records[1];
    const QString odd = q(root / "source") + u'/' + QString(4999, u'x');
    failing.files.insert(odd);
    failing.series.reset();
    for (StudyRecord& record : records) record.title = "before";
    db.save(records);

    const CapturedLog log;
    armingThread = std::this_thread::get_id();
    failingAllocation = std::size_t(odd.toUtf8().size()) + 1;
    bool done = false;
    DatabaseFiles::reindex(db, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(failingAllocation.load(), 0u);  // it did fail

    EXPECT_EQ(db.error(), "A study could not be read. Its original index was kept (1.2.3).");
    for (const StudyRecord& record : db.records()) {
        // The other study was read again; the failed one stays as it was.
        EXPECT_EQ(record.title, record.id == "1.2.3" ? "before" : "") << record.id.toStdString();
        EXPECT_EQ(record.series.has_value(), record.id != "1.2.3") << record.id.toStdString();
    }
    const std::vector<QString> warnings = log.warnings(QStringLiteral("cardenor.database.catalogue"));
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), QStringLiteral("A catalogue pass's read of a study failed: std::bad_alloc")),
              warnings.end());
}

}  // namespace
}  // namespace cardenor::test
