// Kills (SIGKILL) copy-mode imports and atomic saves at random moments and
// counts what they leave behind, before and after the start-up clean-up
// (DatabaseFiles::removeLeftoverTemporaries, removeLeftoverWorkFolders).
//
//   usage: reliability_kills [--kills N] [--files N] [--seed S]
//
// The fixture: N (default 300) small CT slices of one study in a temporary
// folder, imported in copy mode into a database folder there; the saves
// rewrite a 256 KB "Workspace.plist" and a ".mark" of that folder. Kills
// alternate between the two; each lands at a random moment of one run's
// duration, measured first (for imports in its last 70 %, where the copies
// are written). Also counts saved files that are not whole
// after a kill (an atomic write leaves the old or the new file).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchSlices.h"
#include "database/DatabaseImport.h"
#include "dicom/ElementEncoder.h"
#include "platform/Folders.h"
#include "platform/PrivateFiles.h"
#include "platform/WholeFile.h"
#include "preferences/StationConfiguration.h"

using namespace cardenor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

QString workspaceFile(const QString& database) { return database + QStringLiteral("/Annotations/study/Workspace.plist"); }
QString markFile(const QString& database) { return database + QStringLiteral("/Annotations/study/series/A1.mark"); }

// A saved file is whole when it is one of the written contents: one byte
// value repeated, 256 KB (Workspace.plist) or 4 KB (.mark).
bool whole(const QString& path, qsizetype size)
{
    const WholeFileRead read = readWholeFile(path);
    if (read.failure) return true;  // not written yet
    if (read.bytes.size() != size) return false;
    return read.bytes.count(read.bytes.front()) == size;
}

int child(const std::string& mode, const QString& database, const QString& source)
{
    if (mode == "import") {
        StationConfiguration settings;
        settings.databasePath = database;
        settings.importMode = DatabaseFiles::copyImportMode;
        DatabaseFiles::importDICOM(source, settings);
        return 0;
    }
    makePrivateFolders(QFileInfo(markFile(database)).path());
    for (int n = 0;; ++n) {
        const char fill = char('a' + n % 26);
        if (writeWholeFileAtomically(workspaceFile(database), QByteArray(256 * 1024, fill))) return 1;
        if (writeWholeFileAtomically(markFile(database), QByteArray(4096, fill))) return 1;
        if (mode == "save-once" && n == 20) return 0;
    }
}

pid_t start(const char* self, const std::string& mode, const QString& database, const QString& source)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(self, self, "--child", mode.c_str(), database.toLocal8Bit().constData(), source.toLocal8Bit().constData(),
                nullptr);
        ::_exit(127);
    }
    return pid;
}

// The temporaries under the database folder (their writers are dead) and
// the private folders under the runtime folder.
std::pair<int, int> leftovers(const QString& database, const QString& runtime)
{
    int files = 0, folders = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(database.toStdString(), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file() && isLeftoverTemporary(it->path().filename().string(), 1LL << 40)) ++files;
    for (const auto& entry : fs::directory_iterator(runtime.toStdString(), error))
        if (entry.path().filename().string().starts_with("cardenor-")) ++folders;
    return {files, folders};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        QCoreApplication app(argc, argv);
        return child(argv[2], QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    QCoreApplication app(argc, argv);
    int kills = 30, files = 300;
    unsigned seed = std::random_device{}();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--kills" && i + 1 < argc) kills = std::atoi(argv[++i]);
        else if (option == "--files" && i + 1 < argc) files = std::atoi(argv[++i]);
        else if (option == "--seed" && i + 1 < argc) seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else {
            std::fprintf(stderr, "usage: reliability_kills [--kills N] [--files N] [--seed S]\n");
            return 2;
        }
    }
    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    const QString source = scratch.filePath(QStringLiteral("source"));
    const QString database = scratch.filePath(QStringLiteral("db"));
    const QString runtime = scratch.filePath(QStringLiteral("run"));
    QDir().mkpath(source);
    QDir().mkpath(runtime);
    QDir().mkpath(database);
    // The children's private folders go here, where they can be counted.
    ::setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
    for (int k = 0; k < files; ++k) {
        const std::vector<std::uint8_t> bytes = bench::ctSlice(1, k);
        std::ofstream((source + QStringLiteral("/IM%1").arg(k)).toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string self = fs::canonical("/proc/self/exe").string();

    // One whole run of each, unkilled: the span a kill lands in.
    const auto timed = [&](const std::string& mode) {
        const auto begin = Clock::now();
        int status = 0;
        ::waitpid(start(self.c_str(), mode, database, source), &status, 0);
        return std::chrono::duration<double>(Clock::now() - begin).count();
    };
    const double importSeconds = timed("import");
    const double saveSeconds = timed("save-once");
    std::printf("fixture: %d CT slices; one copy-mode import %.3f s, 21 saves %.3f s; seed %u\n", files, importSeconds,
                saveSeconds, seed);

    std::mt19937 random(seed);
    int torn = 0, imports = 0, saves = 0, leftFiles = 0, leftFolders = 0;
    std::vector<QString> databases{database};
    for (int i = 0; i < kills; ++i) {
        const bool import = i % 2 == 0;
        // Each killed import copies into a database folder of its own, so
        // that the next import's own sweep of its study folder does not
        // take what the start-up sweep is counted on.
        const QString target = import ? scratch.filePath(QStringLiteral("db-import-%1").arg(i)) : database;
        if (import) databases.push_back(target);
        const double span = import ? importSeconds : saveSeconds;
        const pid_t pid = start(self.c_str(), import ? "import" : "save", target, source);
        std::this_thread::sleep_for(std::chrono::duration<double>(std::uniform_real_distribution<double>(import ? 0.3 : 0.02, 1.0)(random) * span));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        (import ? imports : saves) += 1;
        if (!import) torn += !whole(workspaceFile(database), 256 * 1024) + !whole(markFile(database), 4096);
        // What this kill left, before a later import's sweep of the
        // private folders.
        leftFiles += import ? leftovers(target, runtime).first : 0;
        leftFolders += fs::exists(runtime.toStdString()) &&
                       std::any_of(fs::directory_iterator(runtime.toStdString()), fs::directory_iterator(), [&](const auto& e) {
                           return e.path().filename().string().starts_with("cardenor-" + std::to_string(pid) + "-");
                       });
    }
    const auto count = [&] {
        std::pair<int, int> total{0, 0};
        for (const QString& folder : databases) total.first += leftovers(folder, runtime).first;
        total.second = leftovers(database, runtime).second;
        return total;
    };
    const auto [files0, folders0] = count();
    LeftoverSweep sweep;
    for (const QString& folder : databases) sweep += DatabaseFiles::removeLeftoverTemporaries(folder);
    const int keptFolders = removeLeftoverWorkFolders(runtime);
    const auto [files1, folders1] = count();
    std::printf("%d kills (%d during copy-mode imports, %d during saves)\n", imports + saves, imports, saves);
    std::printf("left by the import kills, counted after each: %d temporary copies; private work folders left by "
                "all kills: %d\n",
                leftFiles, leftFolders);
    std::printf("before the clean-up: %d temporary files (imports and saves), %d private work folders (a later "
                "import removed the others)\n",
                files0, folders0);
    std::printf("clean-up: %d files removed, %d could not be removed; %d work folders could not be removed\n",
                sweep.removed, sweep.kept, keptFolders);
    std::printf("left after the clean-up: %d temporary files, %d private work folders\n", files1, folders1);
    std::printf("saved files not whole after a kill: %d\n", torn);
    return files1 == 0 && folders1 == 0 && torn == 0 ? 0 : 1;
}
