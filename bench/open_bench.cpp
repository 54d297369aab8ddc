// Opens a study folder the way the workspace does (StudyImport::readFolder:
// parse, group, decode, rescale, SUV) and prints the files read, the volumes
// and reference series made, the seconds taken and the peak resident memory.
//
//   usage: open_bench DIR [--threads N] [--repeat R]
//
// --threads N confines the process to N processors (as on an N-core
// machine); --repeat R reads the folder R times and also prints the best.
// Test data: make_open_bench_data.sh.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "ConfineThreads.h"
#include "core/Parallel.h"
#include "database/StudyImport.h"
#include "volume/Volume.h"

using namespace cardenor;

namespace {

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: open_bench DIR [--threads N] [--repeat R]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    int threads = 0, repeat = 1;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--threads") threads = std::atoi(argv[i + 1]);
        else if (option == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    // Before the first parallel loop, which sizes the worker pool.
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return 1;
    }
    std::printf("%s, %zu threads\n", argv[1], parallelThreadCount());

    double best = 0;
    for (int run = 0; run < repeat; ++run) {
        const auto start = bench::Clock::now();
        StudyImport study = StudyImport::readFolder(folder);
        const double seconds = bench::secondsSince(start);
        best = run == 0 ? seconds : std::min(best, seconds);

        std::size_t files = 0;
        for (const auto& [key, record] : study.catalog) files += record.files.size();
        std::printf("run %d: %zu files, %zu volumes, %zu reference series, %lld issues, %.3f s\n", run + 1, files,
                    study.volumes.size(), study.references.size(), static_cast<long long>(study.issues.size()),
                    seconds);
        if (run == 0) {
            for (const auto& volume : study.volumes)
                std::printf("  %s %s %lld x %lld x %lld %s, %zu metal slices\n", qPrintable(volume->modality()),
                            qPrintable(volume->name()), static_cast<long long>(volume->size().x),
                            static_cast<long long>(volume->size().y), static_cast<long long>(volume->size().z),
                            qPrintable(volume->unit()),
                            volume->metalSliceIndices() ? volume->metalSliceIndices()->size() : std::size_t(0));
            for (const QString& issue : study.issues) std::printf("  issue: %s\n", qPrintable(issue));
        }
    }
    std::printf("best %.3f s, peak resident %.0f MiB\n", best, peakResidentMiB());
    return 0;
}
