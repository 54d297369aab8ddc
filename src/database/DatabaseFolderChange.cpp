#include "database/DatabaseFolderChange.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>

#include "core/Cancellation.h"
#include "core/Failure.h"
#include "core/Uuid.h"
#include "database/CatalogueFile.h"
#include "database/CataloguePass.h"
#include "database/DatabaseImport.h"
#include "database/StudyDatabase.h"
#include "platform/GuardedWork.h"
#include "platform/PlistJson.h"
#include "platform/ValueCoding.h"
#include "platform/WholeFile.h"

namespace cardenor::DatabaseFiles {

namespace {

namespace fs = std::filesystem;

Q_LOGGING_CATEGORY(folderChangeLog, "cardenor.database.folder")

[[noreturn]] void failOn(const std::string& what, const fs::path& path, int error)
{
    throw Failure(what + " \u201C" + path.string() + "\u201D (" + std::strerror(error) + ").");
}

fs::path standardized(const fs::path& path)
{
    std::error_code ignored;
    const fs::path absolute = fs::absolute(path, ignored);
    return (absolute.empty() ? path : absolute).lexically_normal();
}

void writeAtomically(const fs::path& path, const QByteArray& bytes)
{
    if (auto failure = writeWholeFileAtomically(QString::fromStdString(path.string()), bytes))
        throw Failure("The file \u201C" + path.string() + "\u201D could not be written (" +
                          failure->toStdString() + ").");
}

QByteArray encoded(const std::function<QByteArray()>& encode)
{
    try {
        return encode();
    } catch (const CodingError& error) {
        throw Failure("The catalogue could not be encoded: " + std::string(error.what()));
    }
}

// Removes the staging folder on every way out.
struct Staging {
    fs::path path;
    ~Staging()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Gives a copied tree the modes the workstation's own files have: files
// 0600, folders 0700 (a copy keeps the modes of files an older version or
// a wider umask wrote). Links are left as they are.
void restrictCopiedTree(const fs::path& root)
{
    std::error_code error;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, error);
    fs::recursive_directory_iterator it(root, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        if (fs::is_directory(status))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::replace, error);
        else if (fs::is_regular_file(status))
            fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
        if (error) break;
    }
    if (error) failOn("The copied folder could not be made private:", root, error.value());
}

// Copies the tree at `from` to `to` (links as links), counting each file
// copied in `copied`.
void copyTree(const fs::path& from, const fs::path& to, const std::function<void()>& copied)
{
    std::error_code error;
    fs::create_directories(to, error);
    if (error) failOn("The folder could not be copied:", from, error.value());
    fs::recursive_directory_iterator it(from, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path target = to / it->path().lexically_relative(from);
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        if (fs::is_symlink(status)) {
            fs::copy_symlink(it->path(), target, error);
        } else if (fs::is_directory(status)) {
            fs::create_directory(target, error);
        } else {
            fs::copy_file(it->path(), target, error);
            if (!error) copied();
        }
        if (error) break;
    }
    if (error) failOn("The folder could not be copied:", from, error.value());
}

// The files under `folder`, links not followed.
std::size_t countFiles(const fs::path& folder)
{
    std::size_t count = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (!it->is_directory(error) && !error) ++count;
    return count;
}

// A change into a folder without a catalogue: what it carries over, staged
// in a hidden folder inside it that goes with the job.
struct FolderChange {
    fs::path chosen, target, oldFolder;
    Staging staging;
    // Set when the store goes (the program ends): the copy stops at its next
    // file rather than run on unseen into a change no one will apply.
    CancellationToken stop;
    QMetaObject::Connection storeGone;
};

// The checks, on the main thread. None when nothing is left to copy: the
// folder was the current one, or held a catalogue and is shown now.
std::shared_ptr<FolderChange> prepare(const QString& folder, StudyDatabase& database)
{
    if (database.indexing()) throw Failure("Wait for indexing to finish before changing folders.");
    if (database.reading()) throw Failure("Wait for the study list to be read before changing folders.");
    if (database.writesPending())
        throw Failure("Wait for the study list to be saved before changing folders.");
    const fs::path chosen = standardized(fs::path(folder.toStdString()));
    const fs::path target = standardized(chosen / StudyDatabase::catalogueFileName.toStdString());
    if (target == standardized(fs::path(database.file().toStdString()))) return nullptr;

    const QString targetText = QString::fromStdString(target.string());
    // Read here and now: what it holds is shown at once.
    StudyDatabase::Services services = database.services();
    services.readLater = false;
    StudyDatabase candidate(targetText, services);
    if (candidate.error()) throw Failure(candidate.error()->toStdString());

    std::error_code error;
    if (fs::exists(target, error)) {
        database.setRecords(candidate.records());
        database.setAlbums(candidate.albums());
        database.setFile(targetText);
        return nullptr;
    }
    auto change = std::make_shared<FolderChange>();
    change->chosen = chosen;
    change->target = target;
    change->oldFolder = fs::path(database.file().toStdString()).parent_path();
    change->staging.path = chosen / (".catalog-" + makeUuidText());
    return change;
}

// The long part, on any thread: "Reports" and "Annotations" into the
// staging folder, with the share of files copied (0 … 1).
void copyFolders(FolderChange& change, const std::function<void(double)>& progress)
{
    change.stop.throwIfCancelled();
    makePrivateFolders(change.staging.path);
    std::size_t total = 0, done = 0;
    for (const char* name : {"Reports", "Annotations"}) total += countFiles(change.oldFolder / name);
    std::error_code error;
    for (const char* name : {"Reports", "Annotations"}) {
        const fs::path from = change.oldFolder / name;
        if (!fs::exists(from, error)) continue;
        copyTree(from, change.staging.path / name, [&] {
            change.stop.throwIfCancelled();
            ++done;
            if (progress && total > 0) progress(double(std::min(done, total)) / double(total));
        });
        restrictCopiedTree(change.staging.path / name);
    }
}

// Carries the current catalogue and albums into the staging folder and
// moves everything in; main thread.
void finish(FolderChange& change, StudyDatabase& database)
{
    const fs::path& chosen = change.chosen;
    const fs::path& target = change.target;
    writeAtomically(change.staging.path / StudyDatabase::albumsFileName.toStdString(),
                    encoded([&] { return writeJson(toPlist(database.albums())); }));
    writeAtomically(change.staging.path / target.filename(), encoded([&] { return CatalogueFile::encode(database.records()); }));

    std::error_code error;
    std::vector<fs::path> items;
    fs::directory_iterator it(change.staging.path, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) items.push_back(it->path().filename());
    if (error) failOn("The folder could not be listed:", change.staging.path, error.value());
    // The catalogue arrives last: the folder holds one only when all else is there.
    std::sort(items.begin(), items.end(), [&](const fs::path& a, const fs::path& b) {
        const bool aLast = a == target.filename(), bLast = b == target.filename();
        if (aLast != bLast) return bLast;
        return a.string() < b.string();
    });

    std::vector<fs::path> moved;
    for (const fs::path& name : items) {
        const fs::path destination = chosen / name;
        // A move never replaces or merges into what the folder already has.
        if (::renameat2(AT_FDCWD, (change.staging.path / name).c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
            const int cause = errno;
            for (const fs::path& done : moved) fs::remove_all(done, error);
            failOn("The database could not be moved: an item could not be put in place at", destination, cause);
        }
        moved.push_back(destination);
    }
    database.setFile(QString::fromStdString(target.string()));
}

// Whether `fresh` indexes every instance of the catalogued record (on
// whichever file); a record without an index cannot tell.
bool holdsEveryInstance(const StudyRecord& catalogued, const StudyRecord& fresh)
{
    if (!catalogued.series) return false;
    const SeriesMap none;
    const SeriesMap& read = fresh.series ? *fresh.series : none;
    for (const auto& [uid, series] : *catalogued.series) {
        const auto again = read.find(uid);
        for (auto image = series.images.begin(); image != series.images.end(); ++image)
            if (again == read.end() || !again->second.images.contains(stringOf(image.key()))) return false;
    }
    return true;
}

// The studies a re-index kept as they were, and its sentence, which names
// each of them by its patient and date.
struct KeptIndexes {
    std::vector<QString> unread, incomplete;

    static QString named(const StudyRecord& study)
    {
        QStringList parts;
        for (const QString& part : {study.patient.trimmed(), study.date.trimmed()})
            if (!part.isEmpty()) parts << part;
        return parts.isEmpty() ? study.id : parts.join(QStringLiteral(", "));
    }

    QString sentence() const
    {
        const auto studies = [](const std::vector<QString>& named) {
            return QStringLiteral(" (") + QStringList(named.begin(), named.end()).join(QStringLiteral("; ")) +
                   QStringLiteral(").");
        };
        QStringList sentences;
        if (unread.size() == 1)
            sentences << QStringLiteral("A study could not be read. Its original index was kept") + studies(unread);
        else if (!unread.empty())
            sentences << QStringLiteral("%1 studies could not be read. Their original indexes were kept").arg(unread.size()) +
                             studies(unread);
        if (!incomplete.empty())
            sentences << QStringLiteral("Some source images are unavailable. The existing index was kept for the affected ") +
                             (incomplete.size() == 1 ? QStringLiteral("study") : QStringLiteral("studies")) +
                             studies(incomplete);
        return sentences.join(u' ');
    }
};

}  // namespace

void changeDatabaseFolder(const QString& folder, StudyDatabase& database)
{
    const std::shared_ptr<FolderChange> change = prepare(folder, database);
    if (!change) return;
    copyFolders(*change, {});
    finish(*change, database);
}

void changeDatabaseFolderLater(const QString& folder, StudyDatabase& database, std::function<void(double)> progress,
                               std::function<void(std::exception_ptr)> done)
{
    std::shared_ptr<FolderChange> change;
    try {
        change = prepare(folder, database);
    } catch (...) {
        done(std::current_exception());
        return;
    }
    if (!change) {
        done(nullptr);
        return;
    }
    QPointer<StudyDatabase> target(&database);
    // The application object outlives the store; `target` says whether the
    // store is still there once back on its thread.
    change->storeGone = QObject::connect(&database, &QObject::destroyed, [stop = change->stop] { stop.cancel(); });
    const auto conclude = [change, target, done = std::move(done)](std::exception_ptr failure) {
        QObject::disconnect(change->storeGone);
        if (!target) return;
        if (!failure) {
            try {
                finish(*change, *target);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        // The staging folder goes before the reader hears, whoever still holds the job.
        std::error_code ignored;
        fs::remove_all(change->staging.path, ignored);
        done(failure);
    };
    auto work = [change, target, progress = std::move(progress), conclude] {
        std::exception_ptr failure;
        int shown = -1;
        try {
            copyFolders(*change, [&](double share) {
                // A step for each whole percent, not for each file.
                const int percent = int(share * 100);
                if (percent == shown || !progress) return;
                shown = percent;
                deliverToMainThread([progress, share, target] {
                    if (target) progress(share);
                });
            });
        } catch (...) {
            failure = std::current_exception();
        }
        deliverToMainThread([conclude, failure] { conclude(failure); });
    };
    // What the copy lets through still ends it as its failure.
    const auto failed = [conclude](const QString& sentence) {
        conclude(std::make_exception_ptr(Failure(sentence.toStdString())));
    };
    startGuardedWork(folderChangeLog(), QStringLiteral("The copy of the database folder"), std::move(work), failed,
                     database.services().startWork);
}

// Re-index

void reindex(StudyDatabase& database, std::function<void()> finished)
{
    // Every study the pass keeps is named, not only the last.
    const auto kept = std::make_shared<KeptIndexes>();
    runCataloguePass(
        database, database.records(),
        [&database, kept](const StudyRecord& before, std::map<QString, StudyRecord> catalog) {
            const auto keep = [&](std::vector<QString>& list) {
                list.push_back(KeptIndexes::named(before));
                database.setError(kept->sentence());
            };
            const auto fresh = catalog.find(before.id);
            if (fresh == catalog.end()) return keep(kept->unread);
            const std::vector<StudyRecord>& shown = database.records();
            const auto current =
                std::find_if(shown.begin(), shown.end(), [&](const StudyRecord& r) { return r.id == before.id; });
            if (current == shown.end()) return keep(kept->unread);
            // Changed while it was read: the change stands.
            if (current->files != before.files) return;
            // A file gone is no loss while another catalogued file holds each
            // of its instances (the read moved them there); the study keeps
            // naming the gone files, as the classification pass leaves them.
            if (fresh->second.files != before.files && !holdsEveryInstance(before, fresh->second))
                return keep(kept->incomplete);
            // Applied to the record as the file holds it then: another
            // window's change of the study since (a series added, say) stands,
            // and every other record is left as that file has it.
            database.change([read = before.files, fresh = std::move(fresh->second)](std::vector<StudyRecord>& records) {
                const auto current = std::find_if(records.begin(), records.end(),
                                                  [&](const StudyRecord& r) { return r.id == fresh.id; });
                if (current == records.end() || current->files != read) return false;
                StudyRecord record = fresh;
                record.files.insert(read);
                record.keepPatient(*current);  // not the patient of whichever file sorts first
                record.mergedInto = current->mergedInto;
                record.keyImageSeriesUID = current->keyImageSeriesUID;
                record.statusName = current->statusName;
                record.statusRGB = current->statusRGB;
                record.reports = current->reports;
                record.comment = current->comment;
                record.typeOverride = current->typeOverride;
                record.importedAt = current->importedAt;
                record.apply(current->metadataOverride);
                if (record == *current) return false;
                *current = std::move(record);
                return true;
            });
        },
        std::move(finished));
}

}  // namespace cardenor::DatabaseFiles
