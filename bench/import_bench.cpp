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

#include "BenchSupport.h"
#include "ConfineThreads.h"
#include "core/Parallel.h"
#include "database/DatabaseImport.h"
#include "database/StudyDatabase.h"
#include "dicom/ElementEncoder.h"
#include "preferences/StationConfiguration.h"

using namespace cardenor;
namespace fs = std::filesystem;

namespace {

void text(std::vector<std::uint8_t>& out, Tag tag, std::string_view vr, const std::string& value)
{
    appendElement(out, tag, vr, value);
}

void us(std::vector<std::uint8_t>& out, Tag tag, std::uint16_t value)
{
    const std::uint8_t bytes[2] = {std::uint8_t(value & 0xFF), std::uint8_t(value >> 8)};
    appendElement(out, tag, "US", std::span<const std::uint8_t>(bytes, 2));
}

// One CT slice in explicit VR little endian, PS3.10 file form.
std::vector<std::uint8_t> ctSlice(int series, int k)
{
    const std::string sop = "2.25.9000." + std::to_string(series) + "." + std::to_string(k);
    const std::string sopClass = "1.2.840.10008.5.1.4.1.1.2";
    std::vector<std::uint8_t> meta;
    appendElement(meta, makeTag(0x0002, 0x0001), "OB", std::span<const std::uint8_t>((const std::uint8_t*)"\0\1", 2));
    text(meta, makeTag(0x0002, 0x0002), "UI", sopClass);
    text(meta, makeTag(0x0002, 0x0003), "UI", sop);
    text(meta, makeTag(0x0002, 0x0010), "UI", "1.2.840.10008.1.2.1");
    std::vector<std::uint8_t> file(132, 0);
    std::memcpy(file.data() + 128, "DICM", 4);
    const std::uint32_t length = std::uint32_t(meta.size());
    const std::uint8_t lengthBytes[4] = {std::uint8_t(length), std::uint8_t(length >> 8), std::uint8_t(length >> 16),
                                         std::uint8_t(length >> 24)};
    appendElement(file, makeTag(0x0002, 0x0000), "UL", std::span<const std::uint8_t>(lengthBytes, 4));
    file.insert(file.end(), meta.begin(), meta.end());

    text(file, makeTag(0x0008, 0x0016), "UI", sopClass);
    text(file, makeTag(0x0008, 0x0018), "UI", sop);
    text(file, makeTag(0x0008, 0x0020), "DA", "20240115");
    text(file, makeTag(0x0008, 0x0060), "CS", "CT");
    text(file, makeTag(0x0008, 0x1030), "LO", "Bench study");
    text(file, makeTag(0x0008, 0x103E), "LO", "Series " + std::to_string(series));
    text(file, makeTag(0x0010, 0x0010), "PN", "Bench^Phantom");
    text(file, makeTag(0x0010, 0x0020), "LO", "BENCH-1");
    text(file, makeTag(0x0020, 0x000D), "UI", "2.25.9000");
    text(file, makeTag(0x0020, 0x000E), "UI", "2.25.9000." + std::to_string(series));
    text(file, makeTag(0x0020, 0x0011), "IS", std::to_string(series));
    text(file, makeTag(0x0020, 0x0013), "IS", std::to_string(k + 1));
    text(file, makeTag(0x0020, 0x0032), "DS", "0\\0\\" + std::to_string(k));
    text(file, makeTag(0x0020, 0x0037), "DS", "1\\0\\0\\0\\1\\0");
    us(file, makeTag(0x0028, 0x0002), 1);
    text(file, makeTag(0x0028, 0x0004), "CS", "MONOCHROME2");
    us(file, makeTag(0x0028, 0x0010), 64);
    us(file, makeTag(0x0028, 0x0011), 64);
    text(file, makeTag(0x0028, 0x0030), "DS", "1\\1");
    us(file, makeTag(0x0028, 0x0100), 16);
    us(file, makeTag(0x0028, 0x0101), 16);
    us(file, makeTag(0x0028, 0x0102), 15);
    us(file, makeTag(0x0028, 0x0103), 0);
    std::vector<std::uint8_t> pixels(64 * 64 * 2);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t((i * 7 + std::size_t(k)) & 0xFF);
    appendElement(file, makeTag(0x7FE0, 0x0010), "OW", pixels);
    return file;
}

}  // namespace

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
