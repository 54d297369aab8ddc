// Save and load of a large study catalogue: 5,000 records of 300 instances
// each (6 series of 50), with managed-copy paths as the import writes them.
// Prints the file size, the save, worklist and load times (best of the
// repeats; for loading also the first), the encoding alone, and the peak
// resident memory of saving and of loading.
//
//   catalogue_bench [records] [instances per record] [--threads N] [--repeat R]
//   catalogue_bench [records] [instances per record] --write FILE
//   catalogue_bench --load FILE [--threads N] [--repeat R]
//
// --write only builds and saves the catalogue, and --load only loads a
// saved one: for profiling either side alone.
// --threads N confines the process to N processors (as on an N-core
// machine). The loads run in a fresh process, as the application loads
// the catalogue at start-up, so that their time and peak are those of a
// start-up; the loaded records are checked by encoding them again and
// comparing the text with the file.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "BenchCatalogue.h"
#include "BenchSupport.h"
#include "ConfineThreads.h"
#include "core/Parallel.h"
#include "database/CatalogueFile.h"
#include "database/StudyDatabase.h"
#include "platform/Sha256.h"
#include "platform/UserDefaults.h"

using namespace cardenor;

namespace {

// A device that takes any text, optionally hashing it: encoding timed
// without a file, and the check of a reload.
class SinkDevice : public QIODevice {
public:
    explicit SinkDevice(bool hashing) : hash_(QCryptographicHash::Sha256), hashing_(hashing) { open(WriteOnly); }
    QByteArray digest() const { return hash_.result(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (hashing_) hash_.addData(QByteArrayView(data, size));
        return size;
    }

private:
    QCryptographicHash hash_;
    bool hashing_;
};

// The process's peak resident memory. Read from /proc rather than
// getrusage(), which counts a started process's memory from before its
// exec (the bench's own catalogue, for the loads).
double peakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

// The loads, in a process of their own as at start-up: the first load
// pays for all the memory it touches, later ones reuse what the earlier
// ones freed. Checks the records by encoding them again against the file.
int loadOnly(const QString& file, int repeat)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    StudyDatabase::Services services;
    services.defaults = &defaults;
    QByteArray fileDigest;
    {
        QFile saved(file);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!saved.open(QIODevice::ReadOnly) || !hash.addData(&saved)) return 1;
        fileDigest = hash.result();
    }
    const double megabytes = double(QFileInfo(file).size()) / 1e6;
    double first = 0, best = 1e9, peak = 0;
    for (int r = 0; r < repeat; ++r) {
        const auto start = bench::Clock::now();
        StudyDatabase loaded(file, services);
        const double seconds = bench::secondsSince(start);
        if (r == 0) first = seconds, peak = peakResidentMiB();
        best = std::min(best, seconds);
        if (loaded.error()) {
            std::printf("load failed: %s\n", qPrintable(*loaded.error()));
            return 1;
        }
        if (r + 1 == repeat) {
            SinkDevice check(true);
            CatalogueFile::write(loaded.records(), check);
            if (check.digest() != fileDigest) {
                std::printf("load failed: the records read do not encode to the file\n");
                return 1;
            }
        }
    }
    std::printf("load: first %.2f s (%.0f MB/s), best %.2f s (%.0f MB/s); peak resident %.0f MiB after the first\n",
                first, megabytes / first, best, megabytes / best, peak);
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int recordCount = 5000, instanceCount = 300, threads = 0, repeat = 3;
    QString loadFile, writeFile;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (option == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (option == "--load" && i + 1 < argc) loadFile = QString::fromLocal8Bit(argv[++i]);
        else if (option == "--write" && i + 1 < argc) writeFile = QString::fromLocal8Bit(argv[++i]);
        else if (!option.empty() && option[0] != '-') counts.push_back(std::atoi(argv[i]));
        else {
            std::fprintf(stderr, "usage: catalogue_bench [records] [instances] [--threads N] [--repeat R] [--write FILE | --load FILE]\n");
            return 2;
        }
    }
    if (counts.size() > 0) recordCount = counts[0];
    if (counts.size() > 1) instanceCount = counts[1];
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return 2;
    }
    if (!loadFile.isEmpty()) return loadOnly(loadFile, repeat);

    auto start = bench::Clock::now();
    std::vector<StudyRecord> records = makeCatalogue(recordCount, instanceCount);
    std::printf("catalogue: %d records x %d instances, built in %.2f s; %zu threads\n", recordCount, instanceCount,
                bench::secondsSince(start), parallelThreadCount());

    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    const QString file = writeFile.isEmpty() ? folder.filePath(QStringLiteral("Database/Studies.json")) : writeFile;
    StudyDatabase::Services services;
    services.defaults = &defaults;

    double save = 1e9, encode = 1e9, worklist = 1e9;
    {
        StudyDatabase store(file, services);
        for (int r = 0; r < repeat; ++r) {
            start = bench::Clock::now();
            store.save(records);
            save = std::min(save, bench::secondsSince(start));
            if (store.error()) {
                std::printf("save failed: %s\n", qPrintable(*store.error()));
                return 1;
            }
            SinkDevice sink(false);
            start = bench::Clock::now();
            CatalogueFile::write(records, sink);
            encode = std::min(encode, bench::secondsSince(start));
            start = bench::Clock::now();
            const auto list = StudyDatabase::makeWorklist(records);
            worklist = std::min(worklist, bench::secondsSince(start));
        }
    }
    const double megabytes = double(QFileInfo(file).size()) / 1e6;
    std::printf("Studies.json: %.1f MB; best of %d\n", megabytes, repeat);
    std::printf("save: %.2f s (%.0f MB/s), of which JSON encode %.2f s   worklist: %.3f s\n", save, megabytes / save,
                encode, worklist);
    std::printf("peak resident building and saving: %.0f MiB\n", peakResidentMiB());
    std::fflush(stdout);
    records = {};
    if (!writeFile.isEmpty()) return 0;

    QProcess loads;
    loads.setProcessChannelMode(QProcess::ForwardedChannels);
    loads.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--load"), file, QStringLiteral("--repeat"), QString::number(repeat)});
    if (!loads.waitForFinished(-1) || loads.exitCode() != 0) return 1;
    return 0;
}
