// Imports a folder into a fresh database folder the way the launcher does
// (DatabaseFiles::importDICOM: walk, index-only read, managed copies where
// asked) and prints the files catalogued, the seconds taken and files/s.
//
//   usage: import_bench [DIR] [--files N] [--threads N] [--copy] [--repeat R]
//
// Without DIR it writes N (default 2000) small CT slices of 64 x 64 pixels
// (about 8.6 KB each, one study, 100 slices per series) into a temporary
// folder first. --threads N confines the process to N processors (as on an
// N-core machine); --copy imports in copy mode instead of link mode;
// --repeat R imports R times into fresh database folders and also prints the
// best run. --known then imports the folder twice more into one catalogue
// (import and upsert, as a launcher run does) and prints how long the
// second, already known, medium keeps a launcher busy.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSlices.h"
#include "BenchSupport.h"
#include "ConfineThreads.h"
#include "core/Parallel.h"
#include "database/DatabaseImport.h"
#include "database/StudyDatabase.h"
#include "dicom/ElementEncoder.h"
#include "preferences/StationConfiguration.h"

using namespace cardenor;
using bench::ctSlice;
namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string folder;
    int files = 2000, threads = 0, repeat = 1;
    bool copy = false, known = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--copy") copy = true;
        else if (option == "--known") known = true;
        else if (option == "--files" && i + 1 < argc) files = std::atoi(argv[++i]);
        else if (option == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (option == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (!option.starts_with("--")) folder = option;
        else {
            std::fprintf(stderr, "usage: import_bench [DIR] [--files N] [--threads N] [--copy] [--repeat R] [--known]\n");
            return 2;
        }
    }
    // Before the first parallel loop, which sizes the worker pool.
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return 1;
    }

    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    if (folder.empty()) {
        folder = scratch.filePath("source").toStdString();
        for (int i = 0; i < files; ++i) {
            const int series = i / 100, k = i % 100;
            const fs::path path = fs::path(folder) / ("series" + std::to_string(series)) / ("IM" + std::to_string(k));
            fs::create_directories(path.parent_path());
            const std::vector<std::uint8_t> bytes = ctSlice(series, k);
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    std::printf("%s, %s mode, %zu threads\n", folder.c_str(), copy ? "copy" : "link", parallelThreadCount());

    double best = 0;
    for (int run = 0; run < repeat; ++run) {
        StationConfiguration settings;
        settings.databasePath = scratch.filePath("db" + QString::number(run));
        settings.importMode = copy ? DatabaseFiles::copyImportMode : QStringLiteral("Link Files in Place");
        const auto start = bench::Clock::now();
        const StudyImport result = DatabaseFiles::importDICOM(QString::fromStdString(folder), settings);
        const double seconds = bench::secondsSince(start);
        best = run == 0 ? seconds : std::min(best, seconds);
        std::size_t catalogued = 0;
        for (const auto& [key, record] : result.catalog) catalogued += record.files.size();
        std::printf("run %d: %zu files catalogued in %zu studies, %lld issues, %.3f s, %.0f files/s\n", run + 1,
                    catalogued, result.catalog.size(), static_cast<long long>(result.issues.size()), seconds,
                    double(catalogued) / seconds);
        if (run + 1 == repeat && repeat > 1)
            std::printf("best: %.3f s, %.0f files/s\n", best, double(catalogued) / best);
    }
    if (known) {
        StationConfiguration settings;
        settings.databasePath = scratch.filePath("known");
        settings.importMode = copy ? DatabaseFiles::copyImportMode : QStringLiteral("Link Files in Place");
        StudyDatabase catalogue(scratch.filePath("known/Studies.json"));
        for (int pass = 0; pass < 2; ++pass) {
            const auto start = bench::Clock::now();
            const StudyImport result = DatabaseFiles::importDICOM(QString::fromStdString(folder), settings);
            const bool wrote = catalogue.upsert(result.catalog);
            std::printf("%s medium: import and upsert %.3f s%s\n", pass == 0 ? "new" : "known",
                        bench::secondsSince(start), wrote ? "" : " (the catalogue write failed)");
        }
    }
    return 0;
}
