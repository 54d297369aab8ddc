#pragma once

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "database/DatabaseImport.h"
#include "platform/Sha256.h"
#include "preferences/StationConfiguration.h"
#include "support/StackTesting.h"
#include "support/ZipWriter.h"

// Study folders, archives and database folders for the import and
// maintenance tests.
namespace cardenor::test {

namespace fs = std::filesystem;

// A 2 × 2 CT slice of study `study`, series `series`, whose bytes differ by `sop`.
inline Bytes ctFile(const std::string& sop, const std::string& study = "1.2.3", const std::string& series = "1.2.3.1")
{
    ImageFile file = slice("CT", sop, 1.0, {1, 2, 3, 4}, 2, 2, series);
    if (study.empty()) file.erase(tag32(tags::studyInstanceUID));
    else file.text(tag32(tags::studyInstanceUID), study);
    return file.bytes();
}

inline std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline void put(const fs::path& path, const Bytes& bytes)
{
    fs::create_directories(path.parent_path());
    writeFile(path, bytes);
}

inline QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// The managed copy of content `bytes` in study `key` of the database folder.
inline QString managedCopy(const fs::path& database, const QString& key, const Bytes& bytes)
{
    const QString digest = sha256Hex(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    return DatabaseFiles::managedStudyFolder(q(database), key) + u'/' + digest.left(2) + u'/' + digest + ".dcm";
}

inline StationConfiguration importSettings(const fs::path& database, bool copy = false, bool archives = true)
{
    StationConfiguration settings;
    settings.databasePath = q(database);
    settings.importMode = copy ? DatabaseFiles::copyImportMode : QStringLiteral("Link Files in Place");
    settings.archives = archives;
    return settings;
}

// Every item below `root` (relative path) with its inode and change time:
// a file written again, even with the same bytes, shows.
inline std::map<std::string, std::tuple<ino_t, long, long>> tree(const fs::path& root)
{
    std::map<std::string, std::tuple<ino_t, long, long>> items;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        items[fs::relative(it->path(), root).string()] = {info.st_ino, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
    }
    return items;
}

inline std::set<std::string> names(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        names.insert(it->path().filename().string());
    return names;
}

// Runs the event loop until `done` or 20 s have passed.
[[nodiscard]] inline bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace cardenor::test
