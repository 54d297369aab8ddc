// A re-import of damaged copies of a catalogued study, as the launcher runs
// it (DatabaseFiles::importDICOM, judgeRepointedInstances against the
// catalogue, StudyDatabase::upsertImport): N slices are imported in place, then a
// folder holding copies of 8 of them under the same instance UIDs: 4 whole,
// one with the middle third of its pixels zeroed, one cut before its pixel
// data element, one cut in half and one cut to 200 bytes. Prints how many
// instances moved to the copies, how many catalogued instances then name a
// file that does not decode in full, and the import's notices.
//
//   reimport_damaged [slices = 300]

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "BenchSlices.h"
#include "database/DatabaseImport.h"
#include "database/RepointedInstances.h"
#include "database/StudyDatabase.h"
#include "preferences/StationConfiguration.h"

using namespace cardenor;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Catalogued {
    int inCopies = 0;     // instances whose file is in the copies' folder
    int notDecoding = 0;  // instances whose file does not decode in full
};

Catalogued survey(const StudyDatabase& db, const fs::path& copies)
{
    Catalogued result;
    for (const StudyRecord& record : db.records())
        for (const auto& [uid, series] : record.series.value_or(SeriesMap()))
            for (const auto& [sop, instance] : series.images) {
                const fs::path file(instance.file.toStdString());
                if (file.parent_path() == copies) ++result.inCopies;
                if (fullDecodeFailure(file)) ++result.notDecoding;
            }
    return result;
}

// One launcher import of a folder: read, check against the catalogue, merge.
QStringList importFolder(const fs::path& folder, const StationConfiguration& settings, StudyDatabase& db)
{
    StudyImport study = DatabaseFiles::importDICOM(QString::fromStdString(folder.string()), settings);
    const RepointVerdicts verdicts = judgeRepointedInstances(study.catalog, db.records());
    db.upsertImport(study.catalog, verdicts, [&](const ImportMerge& merge) { study.issues.append(merge.notices); });
    return study.issues;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int slices = argc > 1 ? std::max(8, std::atoi(argv[1])) : 300;
    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    const fs::path original = root / "study", copies = root / "copies";
    fs::create_directories(original);
    fs::create_directories(copies);
    std::vector<std::vector<std::uint8_t>> files;
    for (int k = 0; k < slices; ++k) {
        files.push_back(bench::ctSlice(1, k));
        writeFile(original / ("IM" + std::to_string(k)), files.back());
    }

    StationConfiguration settings;
    settings.databasePath = QString::fromStdString((root / "db").string());
    settings.importMode = QStringLiteral("Link Files in Place");
    StudyDatabase db(QString::fromStdString((root / "db" / "Studies.json").string()));
    importFolder(original, settings, db);

    // The pixel data are the file's last 64 x 64 x 2 bytes.
    constexpr std::size_t pixelBytes = 64 * 64 * 2;
    const int step = slices / 8;
    for (int c = 0; c < 8; ++c) {
        std::vector<std::uint8_t> copy = files[std::size_t(c * step)];
        const std::size_t pixelStart = copy.size() - pixelBytes;
        if (c == 4) std::fill(copy.begin() + std::ptrdiff_t(pixelStart + pixelBytes / 3),
                              copy.begin() + std::ptrdiff_t(pixelStart + 2 * pixelBytes / 3), 0);
        if (c == 5) copy.resize(pixelStart - 12);  // before the pixel data element
        if (c == 6) copy.resize(copy.size() / 2);
        if (c == 7) copy.resize(200);
        writeFile(copies / ("IM" + std::to_string(c * step)), copy);
    }
    const QStringList notices = importFolder(copies, settings, db);

    const Catalogued after = survey(db, copies);
    std::printf("%d slices imported in place, then 8 copies (4 whole, 1 with a third of its pixels zeroed, 1 cut before "
                "its pixel data, 1 cut in half, 1 cut to 200 bytes)\n",
                slices);
    std::printf("instances now on the copies: %d; catalogued instances on a file that does not decode in full: %d\n",
                after.inCopies, after.notDecoding);
    std::printf("notices: %lld\n", static_cast<long long>(notices.size()));
    for (const QString& notice : notices) std::printf("  %s\n", qPrintable(notice));
    return after.notDecoding == 0 ? 0 : 1;
}
