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
    int kept = 0;       // instances whose stored file stays
};

// For every incoming instance (by series and key) that `catalogued` holds
// under another file, decodes the incoming file in full, pixels included,
// and the stored one too. The instance moves to the incoming file only when
// that decodes and the stored file is gone, does not decode, or has the same
// pixels; otherwise the incoming file is taken out of the instance's
// incoming entry, so that the merge keeps the stored one, with a notice
// naming the file (it does not decode, or its pixels differ: a file with the
// same UID is not thereby the same image). The file itself stays in the
// record's files. The notices then say, per study, how many instances now
// point at the imported files and the study's folder before. Reads files,
// in parallel; any thread.
RepointedInstances checkRepointedInstances(std::map<QString, StudyRecord>& fresh,
                                           const std::vector<StudyRecord>& catalogued);

// Why the file does not decode in full (read, parse, every frame's
// pixels), or nothing when it does.
std::optional<QString> fullDecodeFailure(const std::filesystem::path& file);

// A file decoded in full: a digest of every frame's samples, or why it does
// not decode.
struct DecodedPixels {
    std::optional<QString> failure;
    QString digest;  // when it decodes
};
DecodedPixels decodePixels(const std::filesystem::path& file);

}  // namespace cardenor
