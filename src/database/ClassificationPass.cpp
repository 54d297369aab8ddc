#include <algorithm>

#include "database/CataloguePass.h"
#include "database/StudyDatabase.h"

namespace cardenor {

void StudyDatabase::classifyStudies(std::function<void()> finished)
{
    std::vector<StudyRecord> pending;
    for (const StudyRecord& record : records_)
        if (!record.series || record.classificationVersion != StudyRecord::currentClassificationVersion)
            pending.push_back(record);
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
