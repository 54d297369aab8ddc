#include <algorithm>

#include "database/CataloguePass.h"
#include "database/StudyDatabase.h"

namespace cardenor {

void StudyDatabase::classifyStudies(std::function<void()> finished)
{
    if (reading_) return whenRead(this, [this, finished = std::move(finished)]() mutable { classifyStudies(std::move(finished)); });
    std::vector<StudyRecord> pending;
    for (const StudyRecord& record : records_)
        if (!record.series || record.classificationVersion != StudyRecord::currentClassificationVersion)
            pending.push_back(record);
    // Nothing to re-read: `indexing` is left alone, so that the launcher
    // does not lay out its rows twice for nothing at every appearance.
    if (pending.empty() && !indexing_) {
        if (finished) finished();
        return;
    }
    runCataloguePass(
        *this, std::move(pending),
        [this](const StudyRecord& before, std::map<QString, StudyRecord> fresh) {
            // A study removed meanwhile, here or by another window, is not brought back.
            if (std::any_of(records_.begin(), records_.end(), [&](const StudyRecord& r) { return r.id == before.id; }))
                upsert(fresh, true);
        },
        std::move(finished));
}

}  // namespace cardenor
