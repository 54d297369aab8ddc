#pragma once

#include <csignal>
#include <cstring>

#include <QString>

#include <sys/resource.h>

namespace cardenor::test {

// Lowers the process's file size limit while alive, so that a write beyond
// it fails part way, as on a full disk, with the system's reason for EFBIG.
struct FileSizeLimit {
    rlimit previous{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &previous); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // What the system says of a write past the limit.
    static QString reason() { return QString::fromLocal8Bit(std::strerror(EFBIG)); }
};

}  // namespace cardenor::test
