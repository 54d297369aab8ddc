#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "database/StudyRecord.h"

namespace cardenor {

// What an import's records would do to instances the catalogue already
// holds under another file.
struct RepointedInstances {
    QStringList notices;
    int repointed = 0;  // instances that move to the imported file
    int kept = 0;       // instances whose stored file stays: the new one does not decode
};

// For every incoming instance (by series and key) that `catalogued` holds
// under another file, decodes the incoming file in full, pixels included.
// A file that does not decode is taken out of the instance's incoming entry,
// so that the merge keeps the stored one, with a notice naming the file;
// the file itself stays in the record's files. The notices then say, per
// study, how many instances now point at the imported files and the
// study's folder before. Reads files, in parallel; any thread.
RepointedInstances checkRepointedInstances(std::map<QString, StudyRecord>& fresh,
                                           const std::vector<StudyRecord>& catalogued);

// Why the file does not decode in full (read, parse, every frame's
// pixels), or nothing when it does.
std::optional<QString> fullDecodeFailure(const std::filesystem::path& file);

}  // namespace cardenor
