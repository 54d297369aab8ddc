#include "database/RetentionCleanup.h"

#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QLocale>
#include <QLoggingCategory>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "core/Date.h"
#include "core/Failure.h"
#include "database/DatabaseImport.h"
#include "database/OpenStudyRegistry.h"
#include "database/StudyDatabase.h"
#include "preferences/SettingsSource.h"

namespace cardenor::DatabaseFiles {

namespace {

namespace fs = std::filesystem;

Q_LOGGING_CATEGORY(retentionLog, "cardenor.database.retention")

constexpr double secondsPerDay = 86400.0;

const QString& groupOf(const StudyRecord& record) { return record.mergedInto ? *record.mergedInto : record.id; }

// The copies in the database's "DICOM" folder, links resolved; linked
// source files are never removed.
class ManagedCopies {
public:
    explicit ManagedCopies(const QString& catalogue)
    {
        std::error_code error;
        const fs::path folder = fs::path(catalogue.toStdString()).parent_path() / managedFolderName.toStdString();
        const fs::path resolved = fs::canonical(folder, error);
        if (!error) root_ = resolved.string() + "/";  // else no managed folder, so no managed copy
    }
    bool contains(const QString& file) const
    {
        if (root_.empty()) return false;
        std::error_code error;
        const fs::path resolved = fs::canonical(fs::path(file.toStdString()), error);
        return !error && resolved.string().starts_with(root_);
    }

private:
    std::string root_;
};

// Whether an import may still be using the copy (DatabaseImport.h).
bool touchedLately(const fs::path& file, std::time_t now)
{
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 && now - info.st_mtim.tv_sec < copyInUseSeconds;
}

// Removes a managed copy unless an import touched it lately. It is moved
// aside first (under a temporary name a later start removes after a kill):
// an import either touched it before, and it goes back, or finds it gone
// and writes it again.
void removeCopy(const fs::path& file, std::time_t now)
{
    std::string aside = temporaryFileTemplate(file.string());
    aside.replace(aside.size() - 6, 6, "Expire");
    if (::rename(file.c_str(), aside.c_str()) != 0) return;
    if (!touchedLately(aside, now)) {
        ::unlink(aside.c_str());
        return;
    }
    try {
        publishCopy(aside, file);
    } catch (const Failure& error) {
        qCWarning(retentionLog) << "A managed copy an import uses could not be put back:" << error.what();
    }
}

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
    const std::time_t now = std::time(nullptr);
    const ManagedCopies managed(database.file());

    // What any window has open or is loading stays, not only this window's.
    std::set<QString> keep = OpenStudyRegistry::shared().studies();
    keep.insert(keepInWindow.begin(), keepInWindow.end());

    // Decided on the records as the file holds them when written, so that a
    // study another window imported again since is not expired by the list
    // this window read before. A pass that would wait for another window's
    // lock is left to the next one: the copies go with the write.
    auto expiredFiles = std::make_shared<std::set<QString>>();
    auto inThisCall = std::make_shared<bool>(true);
    const auto expire = [=](std::vector<StudyRecord>& records) {
        if (!*inThisCall) return false;
        const auto expired = [&](const StudyRecord& record) {
            if (keep.contains(record.id) || !record.importedAt || !(*record.importedAt < cutoff)) return false;
            // An import may still be on its way to the catalogue with these copies.
            return std::none_of(record.files.begin(), record.files.end(), [&](const QString& file) {
                return managed.contains(file) && touchedLately(fs::path(file.toStdString()), now);
            });
        };
        // A merged study and its sources expire together or not at all.
        std::map<QString, bool> groupExpires;
        for (const StudyRecord& record : records) {
            auto [entry, added] = groupExpires.emplace(groupOf(record), true);
            entry->second = entry->second && expired(record);
        }
        const auto goes = [&](const StudyRecord& record) { return groupExpires[groupOf(record)]; };
        for (const StudyRecord& record : records)
            if (goes(record)) expiredFiles->insert(record.files.begin(), record.files.end());
        return std::erase_if(records, goes) > 0;
    };
    const bool written = database.change(expire);
    *inThisCall = false;
    if (!written) return;

    // Files the catalogue still names stay.
    for (const StudyRecord& record : database.records())
        for (const QString& file : record.files) expiredFiles->erase(file);
    for (const QString& file : *expiredFiles)
        if (managed.contains(file)) removeCopy(fs::path(file.toStdString()), now);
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
