#pragma once

#include <cerrno>
#include <string>
#include <utility>

#include "core/Failure.h"

namespace cardenor {

// A failure of reading or importing DICOM: a finished, user-facing sentence,
// in the reader's words; `detail()` may say exactly what the parser met, and
// where, for the log.
class ImportError : public Failure {
public:
    using Failure::Failure;
    ImportError(const std::string& sentence, std::string detail) : Failure(sentence), detail_(std::move(detail)) {}

    const std::string& detail() const { return detail_; }

private:
    std::string detail_;
};

// A failure of the system rather than of the file being read: it has run
// out of file descriptors (EMFILE, ENFILE) or memory (ENOMEM, or an
// allocation that failed). Every other file would fail the same way, so a
// read stops at it rather than noting each file as unreadable; `reason()`
// is the system's reason ("Too many open files").
class SystemShortage : public ImportError {
public:
    SystemShortage(const std::string& sentence, std::string reason) : ImportError(sentence), reason_(std::move(reason)) {}

    const std::string& reason() const { return reason_; }

    // Whether an errno value of a read or an open is one.
    static bool isShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

private:
    std::string reason_;
};

}  // namespace cardenor
