// Save and load of a large study catalogue: 5,000 records of 300 instances
// each (6 series of 50), with managed-copy paths as the import writes them.
// Prints the file size, the save and load times and their throughput, and
// the share of the JSON coding alone.
//
//   catalogue_bench [records] [instances per record]

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

#include "BenchSupport.h"
#include "database/CatalogueFile.h"
#include "database/StudyDatabase.h"
#include "platform/Sha256.h"
#include "platform/UserDefaults.h"

using namespace cardenor;

namespace {

std::vector<StudyRecord> makeCatalogue(int recordCount, int instanceCount)
{
    std::mt19937 random(7);
    const QString root = QStringLiteral("/home/reader/.local/share/Cardenor/Database/DICOM/");
    const char* modalities[] = {"CT", "PT", "CT", "PT", "NM", "MR"};
    const char* types[] = {"FDG", "PSMA", "Bone", "Cardiac"};
    const int seriesCount = 6;
    std::vector<StudyRecord> records;
    records.reserve(std::size_t(recordCount));
    for (int r = 0; r < recordCount; ++r) {
        StudyRecord record;
        record.id = QStringLiteral("1.2.826.0.1.3680043.8.498.%1.%2").arg(random()).arg(r);
        record.patient = QStringLiteral("MÜLLER HANS %1").arg(r);
        record.age = QStringLiteral("%1Y").arg(20 + r % 70, 3, 10, QLatin1Char('0'));
        record.patientID = QStringLiteral("PID%1").arg(100000 + r);
        record.date = QStringLiteral("2024-%1-%2").arg(1 + r % 12, 2, 10, QLatin1Char('0')).arg(1 + r % 28, 2, 10, QLatin1Char('0'));
        record.title = QStringLiteral("PET/CT Ganzkörper FDG");
        record.folder = QStringLiteral("/media/reader/CDROM/DICOM/%1").arg(r);
        record.sex = r % 2 ? QStringLiteral("F") : QStringLiteral("M");
        record.comment = r % 5 ? QString() : QStringLiteral("Follow-up in 3 months");
        record.detectedType = QString::fromLatin1(types[r % 4]);
        record.importedAt = Date{7.5e8 + r * 61.25};
        record.classificationVersion = 2;
        if (r % 3 == 0) {
            record.statusName = QStringLiteral("Read");
            record.statusRGB = std::vector<double>{0.2, 0.6, 0.3};
        }
        if (r % 10 == 0) record.reports = std::vector<StudyReport>{{QStringLiteral("0F3C2A8E-6B1D-4C7A-9E55-2B8D4F1A7C90"), QStringLiteral("Report.docx")}};
        const QString studyFolder = root + sha256HexOfText(record.id) + u'/';
        SeriesMap series;
        for (int s = 0; s < seriesCount; ++s) {
            SeriesIndex index;
            index.id = record.id + QStringLiteral(".%1").arg(s + 1);
            index.name = QStringLiteral("Series %1").arg(s + 1);
            index.modality = QString::fromLatin1(modalities[s]);
            index.info.day = QStringLiteral("20240115");
            index.info.minute = 600 + s;
            record.modalities.insert(index.modality);
            for (int i = 0; i < instanceCount / seriesCount; ++i) {
                const QString sop = index.id + QStringLiteral(".%1").arg(i + 1);
                const QString content = sha256HexOfText(sop);
                const QString path = studyFolder + content.left(2) + u'/' + content + QStringLiteral(".dcm");
                index.images.emplace(sop, SeriesIndex::Instance{path, i + 1, 1});
                record.files.insert(path);
            }
            series.emplace(index.id, std::move(index));
        }
        record.series = std::move(series);
        records.push_back(std::move(record));
    }
    StudyDatabase::sortCatalogue(records);
    return records;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int recordCount = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int instanceCount = argc > 2 ? std::atoi(argv[2]) : 300;

    auto start = bench::Clock::now();
    const std::vector<StudyRecord> records = makeCatalogue(recordCount, instanceCount);
    std::printf("catalogue: %d records x %d instances, built in %.2f s\n", recordCount, instanceCount,
                bench::secondsSince(start));

    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    const QString file = folder.filePath(QStringLiteral("Database/Studies.json"));
    StudyDatabase::Services services;
    services.defaults = &defaults;

    StudyDatabase empty(file, services);
    start = bench::Clock::now();
    empty.save(records);
    const double save = bench::secondsSince(start);
    if (empty.error()) {
        std::printf("save failed: %s\n", qPrintable(*empty.error()));
        return 1;
    }
    const double megabytes = double(QFileInfo(file).size()) / 1e6;

    start = bench::Clock::now();
    StudyDatabase loaded(file, services);
    const double load = bench::secondsSince(start);
    if (loaded.error() || loaded.records() != records) {
        std::printf("load failed: %s\n", loaded.error() ? qPrintable(*loaded.error()) : "records differ");
        return 1;
    }

    start = bench::Clock::now();
    const QByteArray json = CatalogueFile::encode(records);
    const double encode = bench::secondsSince(start);
    start = bench::Clock::now();
    const auto decoded = CatalogueFile::decode(json);
    const double decode = bench::secondsSince(start);
    start = bench::Clock::now();
    const auto worklist = StudyDatabase::makeWorklist(records);
    const double worklistTime = bench::secondsSince(start);

    std::printf("Studies.json: %.1f MB\n", megabytes);
    std::printf("save: %.2f s (%.0f MB/s)   load: %.2f s (%.0f MB/s)\n", save, megabytes / save, load,
                megabytes / load);
    std::printf("of which JSON encode %.2f s, JSON decode %.2f s, worklist %.2f s\n", encode, decode, worklistTime);
    return 0;
}
