#include "database/CataloguePass.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "database/RepointedInstances.h"
#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "dicom/Dataset.h"
#include "platform/GuardedWork.h"

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(catalogueLog, "cardenor.database.catalogue")

// Threads of this pool run niced, so that a pass over the whole catalogue
// does not slow what the reader is doing; a thread cannot raise its
// priority again by itself, so the pool keeps them apart from the shared ones.
Q_GLOBAL_STATIC(QThreadPool, utilityPool)

using Catalog = std::map<QString, StudyRecord>;

struct Pass : std::enable_shared_from_this<Pass> {
    QPointer<StudyDatabase> database;
    std::vector<StudyRecord> records;
    std::size_t next = 0;
    CataloguePassApply apply;
    std::function<void()> finished;

    void step()
    {
        if (next == records.size()) {
            database->setIndexing(false);
            if (finished) finished();
            return;
        }
        // Guarded like every task of the pool: a failure (memory, say) ends
        // the read of this study as one that read nothing, and the pass goes on.
        const auto self = shared_from_this();
        startGuardedWork(
            catalogueLog(), QStringLiteral("A catalogue pass's read of a study"),
            [self, record = records[next]] {
                // Linux takes the nice value per thread.
                ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 10);
                auto fresh = std::make_shared<Catalog>(rereadStudy(record));
                deliverToMainThread([self, fresh] { self->take(std::move(*fresh)); });
            },
            [self](const QString&) { self->take({}); },
            [](std::function<void()> work) { utilityPool()->start(std::move(work)); });
    }

    // Main thread.
    void take(Catalog fresh)
    {
        if (!database) return;
        // A pass that reads nothing of a study changes nothing of it, and may
        // say so to nobody (the classification pass): the log keeps it.
        if (!fresh.contains(records[next].id))
            qCWarning(catalogueLog) << "A catalogue pass read nothing of a study's files; its record stays as it was.";
        apply(records[next], std::move(fresh));
        ++next;
        step();
    }
};

// The catalogued instances that files the re-read passed over as other
// copies also carry: each stays on the file the index names while that file
// decodes, and moves to a copy (the first in path order that decodes) only
// as an import would move it: the named file is gone or does not decode.
// A copy listed in the study's files was judged to hold the named file's
// pixels when it was imported (a file judged otherwise is not listed);
// where the named file's header still reads, a copy must also agree with
// that header on the values and places of its pixels, its patient and its
// SUV inputs. Decodes only the files of instances that have other copies.
void keepIndexedFiles(const SeriesMap& catalogued, StudyRecord& fresh)
{
    std::set<QString> named;
    if (fresh.series)
        for (const auto& [uid, series] : *fresh.series)
            for (auto image = series.images.begin(); image != series.images.end(); ++image)
                named.insert(stringOf(image.file()));
    using Copies = std::vector<std::pair<QString, std::shared_ptr<const Dataset>>>;
    std::map<std::pair<QString, QString>, Copies> copies;
    for (const QString& file : fresh.files) {
        if (named.contains(file)) continue;
        // Gone or unreadable: no copy to move to.
        std::shared_ptr<const Dataset> header = readHeader(file.toStdString());
        if (!header) continue;
        const QString series = QString::fromStdString(header->string(tags::seriesInstanceUID));
        const QString sop = QString::fromStdString(header->string(tags::sopInstanceUID));
        const auto index = catalogued.find(series);
        if (sop.isEmpty() || index == catalogued.end() || !index->second.images.contains(sop)) continue;
        copies[{series, sop}].emplace_back(file, std::move(header));
    }
    for (const auto& [instance, candidates] : copies) {
        const QString stored = catalogued.find(instance.first)->second.images.at(instance.second).file;
        bool readThere = false;
        if (fresh.series)
            if (const auto series = fresh.series->find(instance.first); series != fresh.series->end())
                if (const auto image = series->second.images.find(instance.second); image != series->second.images.end())
                    readThere = stringOf(image.file()) == stored;
        if (readThere && !decodePixels(stored.toStdString()).failure) continue;
        // What the named file's header says, where it still reads.
        std::optional<std::pair<QString, std::vector<HeaderField>>> storedHeader;
        if (const std::shared_ptr<const Dataset> header = readHeader(stored.toStdString()))
            storedHeader.emplace(valuesAndPlaces(*header), patientAndSUVInputs(*header));
        for (const auto& [file, header] : candidates) {
            if (storedHeader && (valuesAndPlaces(*header) != storedHeader->first ||
                                 !headerDifferences(patientAndSUVInputs(*header), storedHeader->second).empty()))
                continue;
            if (decodePixels(file.toStdString()).failure) continue;
            // The file read for it does not decode: the copy takes its place.
            if (fresh.series)
                if (const auto series = fresh.series->find(instance.first); series != fresh.series->end())
                    series->second.images.erase(instance.second);
            fresh.addInstance(*header, file);
            break;
        }
    }
}

}  // namespace

void runCataloguePass(StudyDatabase& database, std::vector<StudyRecord> records, CataloguePassApply apply,
                      std::function<void()> finished)
{
    if (database.indexing()) return;
    database.setIndexing(true);
    auto pass = std::make_shared<Pass>();
    pass->database = &database;
    pass->records = std::move(records);
    pass->apply = std::move(apply);
    pass->finished = std::move(finished);
    pass->step();
}

std::map<QString, StudyRecord> rereadStudy(const StudyRecord& record)
{
    StudyImport::ReadOptions options;
    options.files = cataloguedPaths(record.files);
    options.studyUID = record.id;
    options.indexOnly = true;
    // Another copy of an indexed instance (one an import kept out) does not
    // take the instance's place by sorting after its file.
    if (record.series) addIndexedFiles(*record.series, options.indexed);
    try {
        std::map<QString, StudyRecord> catalog = StudyImport::readFolder(record.folder, options).catalog;
        if (const auto fresh = catalog.find(record.id); fresh != catalog.end() && record.series)
            keepIndexedFiles(*record.series, fresh->second);
        return catalog;
    } catch (const std::exception& error) {
        // No path or identifier: folder names often hold the patient's name.
        qCWarning(catalogueLog) << "A catalogue pass could not read a study again:" << error.what();
        return {};  // as a study that yields no record
    }
}

}  // namespace cardenor
