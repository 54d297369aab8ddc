#include "database/RetentionCleanup.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QLocale>

#include <filesystem>
#include <map>
#include <vector>

#include "core/Date.h"
#include "database/DatabaseImport.h"
#include "database/OpenStudyRegistry.h"
#include "database/StudyDatabase.h"
#include "preferences/SettingsSource.h"

namespace cardenor::DatabaseFiles {

namespace {

namespace fs = std::filesystem;

constexpr double secondsPerDay = 86400.0;

QString formattedSize(std::uint64_t bytes)
{
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .formattedDataSize(qint64(std::min<std::uint64_t>(bytes, std::uint64_t(INT64_MAX))), 1,
                           QLocale::DataSizeSIFormat);
}

}  // namespace

std::optional<int> retentionDays(const QString& cleanup)
{
    if (cleanup == QLatin1String("30 Days")) return 30;
    if (cleanup == QLatin1String("90 Days")) return 90;
    if (cleanup == QLatin1String("1 Year")) return 365;
    return std::nullopt;
}

void removeExpiredStudies(const std::set<QString>& keep, StudyDatabase& database, const SettingsSource& settings)
{
    removeExpiredStudies(keep, database, settings.current()->cleanup);
}

void removeExpiredStudies(const std::set<QString>& keepInWindow, StudyDatabase& database, const QString& cleanup)
{
    if (database.indexing()) return;
    const std::optional<int> days = retentionDays(cleanup);
    if (!days) return;
    const Date cutoff = Date::now() + -double(*days) * secondsPerDay;

    // What any window has open or is loading stays, not only this window's.
    std::set<QString> keep = OpenStudyRegistry::shared().studies();
    keep.insert(keepInWindow.begin(), keepInWindow.end());

    // A merged study and its sources expire together or not at all.
    std::map<QString, bool> groupExpires;
    for (const StudyRecord& record : database.records()) {
        const QString& group = record.mergedInto ? *record.mergedInto : record.id;
        const bool expired = !keep.contains(record.id) && record.importedAt && *record.importedAt < cutoff;
        auto [entry, added] = groupExpires.emplace(group, expired);
        if (!added) entry->second = entry->second && expired;
    }
    std::set<QString> expiredIDs;
    for (const StudyRecord& record : database.records())
        if (groupExpires[record.mergedInto ? *record.mergedInto : record.id]) expiredIDs.insert(record.id);
    if (expiredIDs.empty()) return;

    std::vector<StudyRecord> remaining;
    std::set<QString> expiredFiles;
    for (const StudyRecord& record : database.records()) {
        if (expiredIDs.contains(record.id)) expiredFiles.insert(record.files.begin(), record.files.end());
        else remaining.push_back(record);
    }
    database.save(std::move(remaining));

    // After a failed save the expired records are still there, and so
    // their files are still referenced.
    for (const StudyRecord& record : database.records())
        for (const QString& file : record.files) expiredFiles.erase(file);
    if (expiredFiles.empty()) return;

    std::error_code error;
    const fs::path databaseFolder = fs::path(database.file().toStdString()).parent_path();
    const fs::path managed = fs::canonical(databaseFolder / managedFolderName.toStdString(), error);
    if (error) return;  // no managed folder, so no managed copy
    const std::string managedRoot = managed.string() + "/";
    for (const QString& file : expiredFiles) {
        const fs::path candidate(file.toStdString());
        const fs::path resolved = fs::canonical(candidate, error);
        if (error || !resolved.string().starts_with(managedRoot)) continue;
        fs::remove(candidate, error);
    }
}

QString storageSummary(const QString& folder)
{
    const fs::path root(folder.toStdString());
    std::uint64_t used = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename().string().starts_with('.')) {
            if (it->is_directory(error) && !it->is_symlink(error)) it.disable_recursion_pending();
            error.clear();
            continue;
        }
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) used += std::uint64_t(info.st_blocks) * 512u;
    }
    std::uint64_t available = 0;
    struct statvfs volume {};
    if (::statvfs(root.c_str(), &volume) == 0) available = std::uint64_t(volume.f_bavail) * volume.f_frsize;
    return formattedSize(used) + QStringLiteral(" used \u00B7 ") + formattedSize(available) +
           QStringLiteral(" available");
}

}  // namespace cardenor::DatabaseFiles
