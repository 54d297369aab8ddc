#include "database/DatabaseImport.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <vector>

#include "core/ImportError.h"
#include "core/Parallel.h"
#include "core/Uuid.h"
#include "dicom/ArchiveRoutines.h"
#include "dicom/ByteBuffer.h"
#include "platform/Folders.h"
#include "platform/PrivateFiles.h"
#include "platform/Sha256.h"
#include "platform/WholeFile.h"
#include "preferences/StationConfiguration.h"

namespace cardenor {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failOn(const std::string& what, const fs::path& path, int error)
{
    throw ImportError(what + " \u201C" + path.string() + "\u201D (" + std::strerror(error) + ").");
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool hasZipExtension(const fs::path& path) { return equalsIgnoringCase(path.extension().string(), ".zip"); }

// The path without trailing separators ("/data/study/" is the folder "study").
fs::path trimmedPath(const QString& source)
{
    std::string text = source.toStdString();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

void writeAll(int fd, ByteSpan bytes, const fs::path& path)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            failOn("The copy could not be written at", path, errno);
        }
        done += std::size_t(wrote);
    }
}

// Writes the whole of `bytes` into the new file `fd` at `path` and closes
// it; on a failure removes it and throws, naming `written` for a write that
// failed and `closed` for a close.
void fillNewFile(int fd, const std::string& path, ByteSpan bytes, const fs::path& written, const char* closeFailure,
                 const fs::path& closed)
{
    try {
        writeAll(fd, bytes, written);
    } catch (...) {
        ::close(fd);
        ::unlink(path.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        failOn(closeFailure, closed, error);
    }
}

// Writes the content into a new hidden temporary file beside `target`
// (0600, named after this process: a later start removes it when a kill
// leaves it) and returns its path; it takes the copy's name once it is on
// disk (publishCopy).
std::string writeTemporary(const fs::path& target, ByteSpan bytes)
{
    std::string temporary = temporaryFileTemplate(target.string());
    const int fd = createTemporaryFile(temporary);
    if (fd < 0) failOn("The copy could not be written at", target, errno);
    fillNewFile(fd, temporary, bytes, target, "The copy could not be written at", target);
    return temporary;
}

// One file to copy, and where its copy went.
struct CopyJob {
    std::size_t record = 0;
    QString source;      // as catalogued
    fs::path original;   // as the file system names it
    fs::path copy;
    std::string temporary;  // written and not yet named; empty when the copy existed
};

// The read buffers of the copy loop, lent from chunk to chunk: a file read
// into memory already mapped costs far less than one read into fresh pages.
// Freed with the import.
class ReadBuffers {
public:
    std::vector<std::uint8_t> take()
    {
        const std::lock_guard lock(mutex_);
        if (free_.empty()) return {};
        std::vector<std::uint8_t> buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
    }
    void give(std::vector<std::uint8_t> buffer)
    {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(buffer));
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> free_;
};

// Removes the temporary files that a failed import leaves.
struct Temporaries {
    std::vector<CopyJob>& jobs;
    ~Temporaries()
    {
        for (const CopyJob& job : jobs)
            if (!job.temporary.empty()) ::unlink(job.temporary.c_str());
    }
};

// The note of the copies an import is about to name, beside the catalogue:
// ".copies.tmp<pid>-<computer>.XXXXXX.list", named after this process like
// a temporary but with an ending the leftover sweep passes over, so that a
// start reads it before it goes. One copy a line, by its path in the
// database folder.
constexpr const char* noteStem = "copies";
constexpr const char* noteEnding = ".list";

// The note, removed when the import stops before its copies are named.
struct CopiesNote {
    std::string path;
    ~CopiesNote()
    {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

std::string writeCopiesNote(const fs::path& databaseFolder, const std::vector<CopyJob>& jobs)
{
    std::string text;
    for (const CopyJob& job : jobs)
        if (!job.temporary.empty()) text += job.copy.lexically_relative(databaseFolder).string() + '\n';
    std::string path = temporaryFileTemplate((databaseFolder / noteStem).string()) + noteEnding;
    const int fd = ::mkostemps(path.data(), int(std::strlen(noteEnding)), O_CLOEXEC);
    if (fd < 0) failOn("The copies could not be noted in", databaseFolder, errno);
    fillNewFile(fd, path, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), path,
                "The copies could not be noted in", databaseFolder);
    return path;
}

}  // namespace

// Work folder

ImportWorkFolder::ImportWorkFolder()
{
    const QString root = privateTemporaryFolder();
    if (!root.isEmpty()) path_ = fs::path(root.toStdString()) / makeUuidText();
}

ImportWorkFolder::~ImportWorkFolder()
{
    if (!created_) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path ImportWorkFolder::makeArchiveFolder()
{
    if (path_.empty()) {
        QString why;
        privateTemporaryFolder(&why);
        throw ImportError(
            sentenceWithReason(QStringLiteral("The private work folder for unpacking archives could not be created."), why)
                .toStdString());
    }
    if (!created_) {
        if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST)
            failOn("The work folder could not be created at", path_, errno);
        created_ = true;
    }
    fs::path folder = path_ / makeUuidText();
    if (::mkdir(folder.c_str(), 0700) != 0) failOn("The work folder could not be created at", folder, errno);
    return folder;
}

namespace DatabaseFiles {

void makePrivateFolders(const fs::path& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return;
        failOn("The folder could not be created at", folder, ENOTDIR);
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) makePrivateFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) == 0) {
        ::chmod(folder.c_str(), 0700);  // whatever the umask; only a folder made here
        return;
    }
    if (!(errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
        failOn("The folder could not be created at", folder, errno);
}

LeftoverSweep removeLeftoverTemporaries(const QString& databaseFolder)
{
    if (databaseFolder.isEmpty()) return {};
    const QString folder = QDir::cleanPath(databaseFolder);
    // The catalogue and albums beside the folders; the copies in
    // DICOM/<study>/<xx>; the annotation files in Annotations/<study>/<series>;
    // the staging folders of exports added to a study in "Derived Series".
    LeftoverSweep sweep = cardenor::removeLeftoverTemporaries(folder, 0);
    sweep += cardenor::removeLeftoverTemporaries(folder + u'/' + managedFolderName, 2);
    sweep += cardenor::removeLeftoverTemporaries(folder + QStringLiteral("/Annotations"), 2);
    sweep += cardenor::removeLeftoverTemporaries(folder + QStringLiteral("/Derived Series"), 1);
    return sweep;
}

bool publishCopy(const std::string& temporary, const fs::path& target)
{
    int result = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without no-replace renames.
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0) errno = EEXIST;
        else result = ::rename(temporary.c_str(), target.c_str());
    }
    if (result == 0) return true;
    const int error = errno;
    ::unlink(temporary.c_str());
    if (error != EEXIST) failOn("The copy could not be written at", target, error);
    return false;
}

QString managedStudyFolder(const QString& databaseFolder, const QString& catalogueKey)
{
    return databaseFolder + u'/' + managedFolderName + u'/' + sha256HexOfText(catalogueKey);
}

QString ImportWalk::shownName(const fs::path& item) const
{
    const fs::path below = base.empty() ? fs::path() : item.lexically_relative(base);
    if (below.empty() || below == "." || *below.begin() == "..")
        return QString::fromStdString(item.filename().string());
    return prefix + QString::fromStdString(below.string());
}

void collectImportFiles(const fs::path& item, bool insideArchive, const StationConfiguration& settings,
                        ImportWalk& walk, bool followLink)
{
    const std::string name = item.filename().string();
    if (equalsIgnoringCase(name, "__MACOSX")) return;
    if (name.starts_with("._")) return;
    if (name == ".DS_Store") return;

    struct stat info {};
    if ((followLink ? ::stat(item.c_str(), &info) : ::lstat(item.c_str(), &info)) != 0)
        failOn("The import could not read", item, errno);
    if (S_ISLNK(info.st_mode)) {
        walk.notices.push_back(
            namedNotice(walk.shownName(item), QStringLiteral("Skipped: a link is not followed inside an imported folder.")));
        return;
    }

    if (S_ISDIR(info.st_mode)) {
        std::error_code error;
        std::vector<fs::path> children;
        fs::directory_iterator it(item, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            const fs::path& child = it->path();
            if (!insideArchive && child.filename().string().starts_with('.')) continue;
            children.push_back(child);
        }
        if (error) failOn("The import could not list the folder", item, error.value());
        std::sort(children.begin(), children.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
        for (const fs::path& child : children) collectImportFiles(child, insideArchive, settings, walk);
        return;
    }
    if (!S_ISREG(info.st_mode)) return;

    if (hasZipExtension(item)) {
        if (settings.archives) walk.archives.push_back(item);
        return;
    }
    if (equalsIgnoringCase(name, "DICOMDIR")) return;
    if (insideArchive) walk.archiveMembers.insert(item);
    walk.files.push_back(item);
}

StudyImport importDICOM(const QString& sourceText, const StationConfiguration& settings, const CancellationToken& stop)
{
    const fs::path source = trimmedPath(sourceText);
    const QString picked = QString::fromStdString(source.string());
    ImportWorkFolder work;

    // A picked DICOMDIR stands for the medium (the folder) that holds it.
    const fs::path root = equalsIgnoringCase(source.filename().string(), "DICOMDIR") ? source.parent_path() : source;
    // How notices name a file: by its path below the picked folder (a
    // medium's files by their path on the medium, so that a/1.dcm and
    // b/1.dcm are told apart), a member of an archive by the archive's name
    // and its path in it, a picked file or archive by its name.
    ImportWalk walk;
    std::error_code ignored;
    if (fs::is_directory(root, ignored)) walk.base = root;
    // The item the user picked is followed when it is a link; links inside it are not.
    collectImportFiles(root, false, settings, walk, true);
    std::map<fs::path, QString> shown;
    for (const fs::path& file : walk.files) shown.emplace(file, walk.shownName(file));
    for (const fs::path& archive : walk.archives) shown.emplace(archive, walk.shownName(archive));
    const auto shownName = [&](const fs::path& file) {
        const auto name = shown.find(file);
        return name != shown.end() ? name->second : QString::fromStdString(file.filename().string());
    };

    if (hasZipExtension(source) && !settings.archives)
        throw ImportError("Enable automatic ZIP extraction to import this archive.");

    while (!walk.archives.empty()) {
        stop.throwIfCancelled();
        const fs::path archive = std::move(walk.archives.back());
        walk.archives.pop_back();
        const fs::path folder = work.makeArchiveFolder();
        std::vector<SkippedArchiveMember> skipped;
        if (extractZipArchive(archive.c_str(), folder.c_str(), &skipped) != 0)
            throw ImportError("Could not extract " + shownName(archive).toStdString());
        for (const SkippedArchiveMember& member : skipped)
            walk.notices.push_back(namedNotice(
                shownName(archive), QStringLiteral("Skipped the member \u201C") + QString::fromStdString(member.name) +
                             (member.reason == SkippedArchiveMember::Reason::pathOutside
                                  ? QStringLiteral("\u201D: its path leads out of the archive.")
                                  : QStringLiteral("\u201D: it is a link or not a regular file."))));
        const std::size_t files = walk.files.size(), archives = walk.archives.size();
        walk.base = folder;
        walk.prefix = shownName(archive) + u'/';
        collectImportFiles(folder, true, settings, walk);
        for (std::size_t i = files; i < walk.files.size(); ++i) shown.emplace(walk.files[i], walk.shownName(walk.files[i]));
        for (std::size_t i = archives; i < walk.archives.size(); ++i)
            shown.emplace(walk.archives[i], walk.shownName(walk.archives[i]));
    }

    // The catalogue keeps paths as text. A name that is not valid UTF-8 has
    // no text that leads back to the file, so such a file is read only when
    // it is copied: its record then names the copy.
    const bool copyEverything = settings.importMode == copyImportMode;
    std::map<QString, fs::path> originals;  // catalogue text → the path read
    StudyImport::ReadOptions options;
    options.files.emplace();
    QStringList unnamed;
    for (fs::path& file : walk.files) {
        const QString text = QString::fromStdString(file.string());
        const bool exact = text.toStdString() == file.string();
        const bool copied = copyEverything || walk.archiveMembers.contains(file);
        if (!originals.try_emplace(text, file).second || (!exact && !copied)) {
            unnamed.push_back(namedNotice(shownName(file), QStringLiteral("This file\u2019s name is not valid UTF-8: it can be "
                                                              "imported only by copying it into the database.")));
            continue;
        }
        options.files->push_back(std::move(file));
    }
    options.indexOnly = true;
    options.shownNames = shown;
    StudyImport result = StudyImport::readFolder(picked, options);
    stop.throwIfCancelled();
    // What the walk left out was met first.
    result.issues = walk.notices + result.issues;
    result.issues.append(unnamed);

    // The files to copy, over all studies, so that one parallel loop reads,
    // hashes and writes them.
    const QString databaseFolder = settings.databaseFolderURL();
    std::vector<QString> studyFolders;
    std::vector<CopyJob> jobs;
    for (const auto& [key, record] : result.catalog) {
        const std::size_t index = studyFolders.size();
        studyFolders.push_back(managedStudyFolder(databaseFolder, key));
        for (const QString& file : record.files)
            if (const fs::path& original = originals.at(file); copyEverything || walk.archiveMembers.contains(original))
                jobs.push_back({index, file, original, {}});
    }

    // Copies are written in three steps so that every copy is whole once it
    // has its name, also after a crash (a later import trusts any file
    // under a digest name), with one flush to disk for the whole import:
    // temporary files, the file system synced, then the names.
    // Leftovers of killed imports into these studies go first; the start
    // sweeps the whole database folder (removeLeftoverTemporaries).
    removeLeftoverWorkFolders();
    for (const QString& folder : studyFolders) cardenor::removeLeftoverTemporaries(folder, 1);
    Temporaries temporaries{jobs};
    ReadBuffers buffers;
    parallelFor(
        jobs.size(),
        [&](std::size_t begin, std::size_t end) {
            std::vector<std::uint8_t> content = buffers.take();
            for (std::size_t i = begin; i < end; ++i) {
                stop.throwIfCancelled();
                CopyJob& job = jobs[i];
                const fs::path& source = job.original;
                try {
                    ByteBuffer::readFileInto(source, content);
                } catch (const Failure& error) {
                    throw ImportError("The file \u201C" + source.string() + "\u201D could not be copied into the database. " +
                                      error.message());
                }
                const QString digest = sha256Hex(content.data(), content.size());
                const fs::path bucket = fs::path(studyFolders[job.record].toStdString()) / digest.left(2).toStdString();
                job.copy = bucket / (digest.toStdString() + ".dcm");
                makePrivateFolders(bucket);
                // The digest decides: an existing copy is neither compared nor
                // rewritten. One not modified lately is touched, so that the
                // retention clean-up leaves it to this import; one the
                // clean-up took meanwhile is written again.
                struct stat info {};
                bool present = ::lstat(job.copy.c_str(), &info) == 0;
                if (present && std::time(nullptr) - info.st_mtim.tv_sec >= copyInUseSeconds &&
                    ::utimensat(AT_FDCWD, job.copy.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
                    present = false;
                if (!present) job.temporary = writeTemporary(job.copy, content);
            }
            buffers.give(std::move(content));
        },
        {.grain = 4});

    // Noted before any copy is named, and flushed with them: a quit or a
    // kill between the names and the catalogue's write leaves the note,
    // by which the next start finds them.
    CopiesNote note;
    if (std::any_of(jobs.begin(), jobs.end(), [](const CopyJob& job) { return !job.temporary.empty(); })) {
        stop.throwIfCancelled();
        note.path = writeCopiesNote(fs::path(databaseFolder.toStdString()), jobs);
        const fs::path managed = fs::path(databaseFolder.toStdString()) / managedFolderName.toStdString();
        const int fd = ::open(managed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            failOn("The copies could not be written to disk in", managed, error);
        }
        ::close(fd);
    }
    // The last moment to stop with nothing left: the flush may take long.
    stop.throwIfCancelled();
    result.origins.copiesNote = QString::fromStdString(std::exchange(note.path, {}));
    for (CopyJob& job : jobs) {
        if (job.temporary.empty()) continue;
        if (publishCopy(job.temporary, job.copy)) result.origins.madeCopies.insert(QString::fromStdString(job.copy.string()));
        job.temporary.clear();
    }

    std::vector<std::map<QString, QString>> copyMaps(studyFolders.size());
    for (CopyJob& job : jobs) {
        const QString copy = QString::fromStdString(job.copy.string());
        result.origins.shownNames.emplace(copy, shownName(job.original));
        copyMaps[job.record].emplace(std::move(job.source), copy);
    }
    for (const auto& [text, file] : originals)
        if (const auto name = shown.find(file); name != shown.end()) result.origins.shownNames.emplace(text, name->second);

    std::size_t index = 0;
    for (auto& [key, record] : result.catalog) {
        const std::map<QString, QString>& copies = copyMaps[index];
        // The import's repeated instances, between the copies; files with
        // the same bytes share one copy and are no repeat.
        std::erase_if(result.origins.repeated, [&](RepeatedInstance& repeat) {
            if (repeat.study != key) return false;
            if (const auto copy = copies.find(repeat.holder); copy != copies.end()) repeat.holder = copy->second;
            if (const auto copy = copies.find(repeat.instance.file); copy != copies.end()) repeat.instance.file = copy->second;
            return repeat.holder == repeat.instance.file;
        });
        const QString& studyFolder = studyFolders[index];
        ++index;
        if (copies.empty()) continue;
        const auto named = [&](StudyRecord& target) {
            std::set<QString> files;
            for (const QString& file : target.files) {
                const auto copy = copies.find(file);
                files.insert(copy != copies.end() ? copy->second : file);
            }
            if (target.series)
                for (auto& [uid, series] : *target.series) {
                    std::map<QString, SeriesIndex::Instance> images;
                    for (auto [sop, instance] : series.images) {
                        if (const auto copy = copies.find(instance.file); copy != copies.end()) instance.file = copy->second;
                        images.emplace_hint(images.end(), sop, std::move(instance));
                    }
                    series.images = images;
                }
            target.files = std::move(files);
        };
        named(record);
        // Identical files share one copy: then the count differs and the
        // study keeps the folder it was read from.
        if (key != picked && copies.size() == record.files.size()) record.folder = studyFolder;
        // Each patient's files as the study's are.
        if (const auto patients = result.origins.patients.find(key); patients != result.origins.patients.end())
            for (StudyRecord& patient : patients->second) {
                named(patient);
                patient.folder = record.folder;
            }
    }
    return result;
}

InterruptedImports interruptedImports(const QString& databaseFolder)
{
    InterruptedImports found;
    if (databaseFolder.isEmpty()) return found;
    const fs::path folder(QDir::cleanPath(databaseFolder).toStdString());
    // Only the copies an import writes: a note in a shared folder names no
    // other file.
    static const std::regex copy('^' + managedFolderName.toStdString() +
                                 R"(/[0-9a-f]{64}/[0-9a-f]{2}/[0-9a-f]{64}\.dcm$)");
    const std::string ending = noteEnding;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(std::string(".") + noteStem + ".tmp") || !name.ends_with(ending)) continue;
        if (!isLeftoverTemporary(name.substr(0, name.size() - ending.size()), 0)) continue;
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        found.notes.push_back(QString::fromStdString(it->path().string()));
        std::ifstream in(it->path());
        for (std::string line; std::getline(in, line);)
            if (std::regex_match(line, copy)) found.copies.insert(QString::fromStdString((folder / line).string()));
    }
    return found;
}

QString interruptedImportSentence(std::size_t removed)
{
    const QString what = removed == 1 ? QStringLiteral("the file it had copied into the database, listed in no study, "
                                                       "was removed. Import it again to list it.")
                                      : QStringLiteral("the %1 files it had copied into the database, listed in no study, "
                                                       "were removed. Import them again to list them.")
                                            .arg(removed);
    return QStringLiteral("An import did not finish when Cardenor last ended: ") + what;
}

}  // namespace DatabaseFiles

}  // namespace cardenor
