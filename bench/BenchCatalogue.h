/*
 * Builds the records in memory, writing no files itself, and returns them in the order
 * StudyDatabase::sortCatalogue leaves them. The fields that vary are computed from the record
 * number r, apart from one study UID component drawn from a generator with a fixed seed, so equal
 * arguments give an equal catalogue from run to run. Identifiers chain downwards: the study id
 * begins the series ids, a series id begins its instance ids, and hashes of study and instance ids
 * form the paths.
 */
#pragma once

// The synthetic catalogue of the catalogue and launcher benchmarks: records
// of one patient name pattern ("MÜLLER HANS <n>"), dates over a year, four
// study types, a third read, every tenth with a report, and six series of
// equal size with managed-copy paths as the import writes them.

#include <random>
#include <vector>

#include <QString>

#include "database/StudyDatabase.h"
#include "database/StudyRecord.h"
#include "platform/Sha256.h"

namespace cardenor {

inline std::vector<StudyRecord> makeCatalogue(int recordCount, int instanceCount)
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
        // The trailing r keeps the ids distinct even if the generator repeats a number.
        record.id = QStringLiteral("1.2.826.0.1.3680043.8.498.%1.%2").arg(random()).arg(r);
        record.patient = QStringLiteral("MÜLLER HANS %1").arg(r);
        // Ages run from 20 to 89 and are padded to three digits: r = 5 gives "025Y".
        record.age = QStringLiteral("%1Y").arg(20 + r % 70, 3, 10, QLatin1Char('0'));
        record.patientID = QStringLiteral("PID%1").arg(100000 + r);
        // Days stop at 28 so that the date exists in any month; r = 13 gives "2024-02-14".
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
            // Integer division drops the remainder: 100 instances give 16 per series, 96 in all.
            // Fewer than six leave the series in place but empty.
            for (int i = 0; i < instanceCount / seriesCount; ++i) {
                const QString sop = index.id + QStringLiteral(".%1").arg(i + 1);
                const QString content = sha256HexOfText(sop);
                // The first two hex digits of the instance hash name a subfolder, which spreads
                // the files of a study over up to 256 folders.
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

}  // namespace cardenor
