#pragma once

#include <QString>

#include <functional>
#include <map>
#include <vector>

#include "database/StudyRecord.h"

namespace cardenor {

class StudyDatabase;

// A pass over catalogue records, shared by the re-index and the
// classification pass: each record's files are read again (index only,
// files of other studies passed over) on a background thread of low
// priority, one record after another, and `apply` gets the fresh records
// by catalogue key on the main thread, where it may change the catalogue.
// The pass holds `indexing` from start to end and does nothing while it is
// set; `finished` runs on the main thread at the end (at once for no
// records). A pass whose database is destroyed stops.
using CataloguePassApply = std::function<void(const StudyRecord& before, std::map<QString, StudyRecord> fresh)>;
void runCataloguePass(StudyDatabase& database, std::vector<StudyRecord> records, CataloguePassApply apply,
                      std::function<void()> finished);

// The record's files read again for the catalogue only: the fresh records
// by catalogue key. Each instance of the record's series index stays on the
// file the index names while that file decodes; it moves to another copy
// among the files only when that copy decodes and the named file is gone or
// does not decode. Any thread; throws nothing.
std::map<QString, StudyRecord> rereadStudy(const StudyRecord& record);

}  // namespace cardenor
