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

#include "core/Failure.h"
#include "core/Uuid.h"
#include "database/CatalogueFile.h"
#include "database/CataloguePass.h"
#include "database/DatabaseImport.h"
#include "database/StudyDatabase.h"
#include "platform/PlistJson.h"
#include "platform/ValueCoding.h"
#include "platform/WholeFile.h"

namespace cardenor::DatabaseFiles {

namespace {

namespace fs = std::filesystem;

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

// Carries the current catalogue, albums, reports and annotations into a
// folder that has no catalogue.
void carryOver(const fs::path& chosen, const fs::path& target, StudyDatabase& database)
{
    const fs::path oldFolder = fs::path(database.file().toStdString()).parent_path();
    Staging staging{chosen / (".catalog-" + makeUuidText())};
    makePrivateFolders(staging.path);
    std::error_code error;

    for (const char* name : {"Reports", "Annotations"}) {
        const fs::path from = oldFolder / name;
        if (!fs::exists(from, error)) continue;
        fs::copy(from, staging.path / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error) failOn("The folder could not be copied:", from, error.value());
        restrictCopiedTree(staging.path / name);
    }
    writeAtomically(staging.path / StudyDatabase::albumsFileName.toStdString(),
                    encoded([&] { return writeJson(toPlist(database.albums())); }));
    writeAtomically(staging.path / target.filename(), encoded([&] { return CatalogueFile::encode(database.records()); }));

    std::vector<fs::path> items;
    fs::directory_iterator it(staging.path, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) items.push_back(it->path().filename());
    if (error) failOn("The folder could not be listed:", staging.path, error.value());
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
        if (::renameat2(AT_FDCWD, (staging.path / name).c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
            const int cause = errno;
            for (const fs::path& done : moved) fs::remove_all(done, error);
            failOn("The database could not be moved: an item could not be put in place at", destination, cause);
        }
        moved.push_back(destination);
    }
}

}  // namespace

void changeDatabaseFolder(const QString& folder, StudyDatabase& database)
{
    if (database.indexing()) throw Failure("Wait for indexing to finish before changing folders.");
    const fs::path chosen = standardized(fs::path(folder.toStdString()));
    const fs::path target = standardized(chosen / StudyDatabase::catalogueFileName.toStdString());
    if (target == standardized(fs::path(database.file().toStdString()))) return;

    const QString targetText = QString::fromStdString(target.string());
    StudyDatabase candidate(targetText, database.services());
    if (candidate.error()) throw Failure(candidate.error()->toStdString());

    std::error_code error;
    if (!fs::exists(target, error)) {
        carryOver(chosen, target, database);
        database.setFile(targetText);
        return;
    }
    database.setRecords(candidate.records());
    database.setAlbums(candidate.albums());
    database.setFile(targetText);
}

// Re-index

void reindex(StudyDatabase& database, std::function<void()> finished)
{
    runCataloguePass(
        database, database.records(),
        [&database](const StudyRecord& before, std::map<QString, StudyRecord> catalog) {
            const QString unreadable = QStringLiteral("A study could not be read. Its original index was kept.");
            const auto fresh = catalog.find(before.id);
            if (fresh == catalog.end()) {
                database.setError(unreadable);
                return;
            }
            std::vector<StudyRecord> records = database.records();
            const auto current = std::find_if(records.begin(), records.end(),
                                              [&](const StudyRecord& r) { return r.id == before.id; });
            if (current == records.end()) {
                database.setError(unreadable);
                return;
            }
            // Changed while it was read: the change stands.
            if (current->files != before.files) return;
            if (fresh->second.files != before.files) {
                database.setError(QStringLiteral(
                    "Some source images are unavailable. The existing index was kept for the affected study."));
                return;
            }
            StudyRecord record = std::move(fresh->second);
            record.mergedInto = current->mergedInto;
            record.keyImageSeriesUID = current->keyImageSeriesUID;
            record.statusName = current->statusName;
            record.statusRGB = current->statusRGB;
            record.reports = current->reports;
            record.comment = current->comment;
            record.typeOverride = current->typeOverride;
            record.importedAt = current->importedAt;
            record.apply(current->metadataOverride);
            *current = std::move(record);
            database.save(std::move(records));
        },
        std::move(finished));
}

}  // namespace cardenor::DatabaseFiles
