#include <QPointer>

#include <algorithm>
#include <memory>

#include "database/DatabaseFolderChange.h"
#include "database/StudyDatabase.h"
#include "database/UtilityTask.h"

namespace cardenor {

namespace {

using Catalog = std::map<QString, StudyRecord>;

bool classified(const StudyRecord& record)
{
    return record.series && record.classificationVersion == StudyRecord::currentClassificationVersion;
}

struct ClassificationPass : std::enable_shared_from_this<ClassificationPass> {
    QPointer<StudyDatabase> database;
    std::vector<StudyRecord> snapshot;
    std::size_t next = 0;
    std::function<void()> finished;

    void step()
    {
        while (next < snapshot.size() && classified(snapshot[next])) ++next;
        if (next == snapshot.size()) {
            database->setIndexing(false);
            if (finished) finished();
            return;
        }
        const StudyRecord record = snapshot[next];
        runUtilityTask<Catalog>(
            database, [record] { return DatabaseFiles::rereadStudy(record); },
            [self = shared_from_this()](Catalog catalog) {
                const QString& id = self->snapshot[self->next].id;
                const auto& records = self->database->records();
                // A study removed meanwhile is not brought back.
                if (std::any_of(records.begin(), records.end(), [&](const StudyRecord& r) { return r.id == id; }))
                    self->database->upsert(catalog);
                ++self->next;
                self->step();
            });
    }
};

}  // namespace

void StudyDatabase::classifyStudies(std::function<void()> finished)
{
    if (indexing_) return;
    setIndexing(true);
    auto pass = std::make_shared<ClassificationPass>();
    pass->database = this;
    pass->snapshot = records_;
    pass->finished = std::move(finished);
    pass->step();
}

}  // namespace cardenor
