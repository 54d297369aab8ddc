#include "database/StudyDatabase.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "platform/Folders.h"
#include "platform/GuardedWork.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/Uuid.h"
#include "database/CatalogueFile.h"
#include "database/DatabaseImport.h"
#include "database/DetectedStudyType.h"
#include "platform/PlistJson.h"
#include "platform/PrivateFiles.h"
#include "platform/ValueCoding.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"
#include "preferences/StationConfiguration.h"

namespace cardenor {

Q_LOGGING_CATEGORY(catalogueStoreLog, "cardenor.database.catalogue")

namespace {

QString quoted(const QString& path) { return u'\u201C' + path + u'\u201D'; }

// What the alert adds when records were read from a damaged catalogue. The
// managed folder holds the copies of studies imported by copying; studies
// imported as links are read from where they were imported from.
QString salvagedSentence(std::size_t kept, const QString& databaseFolder)
{
    const QString count = kept == 1 ? QStringLiteral("1 study record was") : QStringLiteral("%1 study records were").arg(kept);
    const QString managed = databaseFolder + u'/' + DatabaseFiles::managedFolderName;
    const QString advice = QFileInfo(managed).isDir()
                               ? QStringLiteral("import the folder %1 again.").arg(quoted(managed))
                               : QStringLiteral("import the folders they were imported from again.");
    return QStringLiteral("%1 read from it and kept; the rest could not be read. To list the missing studies again, %2")
        .arg(count, advice);
}

// The writes counted in the lock file, then the device, inode, size and
// modification time of the catalogue: what changes when another process
// writes it (the count also when a reused inode and a coarse clock would
// not tell).
using FileStamp = std::array<std::int64_t, 6>;

// An exclusive lock on a hidden file beside the catalogue, held while one
// process reads what another wrote and writes the result; the file counts
// the writes. The kernel drops the lock with the process, so a killed
// window leaves none behind.
class CatalogueLock {
public:
    // Without `wait`, a lock another process holds is not waited for:
    // busy() says so and nothing is locked.
    explicit CatalogueLock(const QString& catalogue, bool wait = true)
    {
        const QFileInfo info(catalogue);
        const QString path = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            // A folder that cannot take the lock cannot take the catalogue either;
            // the write reports that.
            qCWarning(catalogueStoreLog) << "The catalogue lock could not be opened:" << std::strerror(errno);
            return;
        }
        while (::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK && !wait) {
                // A worker of this process writes for a moment; another
                // process may hold the lock for as long as it likes.
                if (heldHere().load() > 0) {
                    wait = true;
                    continue;
                }
                busy_ = true;
                ::close(fd_);
                fd_ = -1;
                return;
            }
            qCWarning(catalogueStoreLog) << "The catalogue lock could not be taken:" << std::strerror(errno);
            return;
        }
        ++heldHere();
        held_ = true;
    }
    bool busy() const { return busy_; }
    ~CatalogueLock()
    {
        if (fd_ >= 0) ::close(fd_);
        if (held_) --heldHere();
    }
    CatalogueLock(const CatalogueLock&) = delete;
    CatalogueLock& operator=(const CatalogueLock&) = delete;

    std::int64_t writes() const
    {
        char text[32] = {};
        if (fd_ < 0 || ::pread(fd_, text, sizeof text - 1, 0) < 0) return -1;
        return std::strtoll(text, nullptr, 10);
    }
    // Counts a write that was made.
    void countWrite()
    {
        if (fd_ < 0) return;
        const QByteArray text = QByteArray::number(qlonglong(writes() + 1)) + '\n';
        if (::pwrite(fd_, text.constData(), std::size_t(text.size()), 0) != text.size() || ::ftruncate(fd_, text.size()) != 0)
            qCWarning(catalogueStoreLog) << "The catalogue lock could not count a write:" << std::strerror(errno);
    }

    // The stamp of the catalogue as it is now; none when there is no file.
    std::optional<FileStamp> stampOf(const QString& path, int fd = -1) const
    {
        struct stat info {};
        const int result = fd >= 0 ? ::fstat(fd, &info) : ::stat(QFile::encodeName(path).constData(), &info);
        if (result != 0) return std::nullopt;
        return FileStamp{writes(),
                         std::int64_t(info.st_dev),
                         std::int64_t(info.st_ino),
                         std::int64_t(info.st_size),
                         std::int64_t(info.st_mtim.tv_sec),
                         std::int64_t(info.st_mtim.tv_nsec)};
    }

private:
    // The locks threads of this process hold.
    static std::atomic<int>& heldHere()
    {
        static std::atomic<int> count{0};
        return count;
    }

    int fd_ = -1;
    bool busy_ = false;
    bool held_ = false;
};

// The first record with each id.
std::map<QString, const StudyRecord*> byID(const std::vector<StudyRecord>& records)
{
    std::map<QString, const StudyRecord*> index;
    for (const StudyRecord& record : records) index.emplace(record.id, &record);
    return index;
}

// `ours` as this process would write it over `base`, the file as it last
// read or wrote it, merged with `theirs`, the file as another process has
// since written it: a record this process left as it was takes the other
// process's version (or goes, when that process removed it); a record this
// process added, changed or removed keeps this process's version; a record
// only the other process added joins.
std::vector<StudyRecord> mergeWrites(const std::vector<StudyRecord>& base, std::vector<StudyRecord> ours,
                                     const std::vector<StudyRecord>& theirs)
{
    const auto baseIndex = byID(base);
    const auto theirIndex = byID(theirs);
    std::set<QString> seen;
    std::vector<StudyRecord> merged;
    merged.reserve(std::max(ours.size(), theirs.size()));
    for (StudyRecord& record : ours) {
        if (!seen.insert(record.id).second) {
            merged.push_back(std::move(record));
            continue;
        }
        const auto before = baseIndex.find(record.id);
        if (before == baseIndex.end() || !(*before->second == record)) {
            merged.push_back(std::move(record));
            continue;
        }
        const auto other = theirIndex.find(record.id);
        if (other != theirIndex.end()) merged.push_back(*other->second);
    }
    for (const auto& [id, record] : theirIndex)
        if (!seen.contains(id) && !baseIndex.contains(id)) merged.push_back(*record);
    StudyDatabase::sortCatalogue(merged);
    return merged;
}

// Writes the bytes whole and atomically; the failure's sentence otherwise.
std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes, bool createFolder)
{
    const QString folder = QFileInfo(path).absolutePath();
    QString why;
    if (createFolder && !makePrivateFolders(folder, &why))
        return sentenceWithReason(QStringLiteral("The folder %1 could not be created.").arg(quoted(folder)), why);
    if (auto failure = writeWholeFileAtomically(path, bytes))
        return QStringLiteral("%1 could not be written: %2").arg(quoted(path), *failure);
    return std::nullopt;
}

// A file that exists but cannot be read, copied aside before anything may
// replace it: the sentence to publish, and whether the copy was made (if
// not, the file may not be replaced).
struct KeptAside {
    QString sentence;
    bool copied = false;
};

// Whether the two files hold the same bytes.
bool sameBytes(const QString& a, const QString& b)
{
    QFile first(a), second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 chunk = 1 << 20;
    while (!first.atEnd()) {
        const QByteArray one = first.read(chunk);
        if (one.isEmpty() || one != second.read(chunk)) return false;
    }
    return second.atEnd();
}

// A copy kept aside before of the file as it is now.
std::optional<QString> earlierCopy(const QString& path)
{
    const QFileInfo info(path);
    const QFileInfoList copies = info.dir().entryInfoList({info.fileName() + QStringLiteral(".unreadable-*")},
                                                          QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& copy : copies)
        if (copy.size() == info.size() && sameBytes(path, copy.filePath())) return copy.filePath();
    return std::nullopt;
}

KeptAside keepAside(const QString& path, const QString& what, const QString& reason,
                    const std::function<bool(const QString&, const QString&)>& copyFile)
{
    // A damaged file met at every start is kept once.
    if (const auto kept = earlierCopy(path))
        return {QStringLiteral("%1 %2 could not be read (%3). It was kept as %4.").arg(what, quoted(path), reason, quoted(*kept)),
                true};
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    if (copyFile(path, aside)) {
        // The copy holds patient data like the file it keeps.
        QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return {QStringLiteral("%1 %2 could not be read (%3). It was kept as %4.").arg(what, quoted(path), reason, quoted(aside)),
                true};
    }
    return {QStringLiteral("%1 %2 could not be read (%3) and could not be copied aside; it is not "
                           "replaced until it is repaired or removed.")
                .arg(what, quoted(path), reason),
            false};
}

// One watch of the database folders for every store of the process: each
// watcher takes one of the few inotify instances a user has. Lives on the
// application's thread; none without an application.
class FolderWatch {
public:
    static QFileSystemWatcher* watcher()
    {
        static QPointer<QFileSystemWatcher> shared;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread()) return nullptr;
        if (!shared) {
            shared = new QFileSystemWatcher(app);
            counts().clear();
        }
        return shared;
    }
    static void add(const QString& folder)
    {
        QFileSystemWatcher* shared = watcher();
        if (!shared || folder.isEmpty()) return;
        if (counts()[folder]++ == 0 && !shared->addPath(folder))
            qCWarning(catalogueStoreLog) << "The database folder could not be watched:" << folder;
    }
    static void remove(const QString& folder)
    {
        QFileSystemWatcher* shared = watcher();
        auto it = counts().find(folder);
        if (!shared || it == counts().end()) return;
        if (--it->second == 0) {
            counts().erase(it);
            shared->removePath(folder);
        }
    }

private:
    static std::map<QString, int>& counts()
    {
        static std::map<QString, int> watched;
        return watched;
    }
};

// The album id as stored: canonical when it is a UUID.
QString albumKey(const QString& id)
{
    const auto canonical = canonicalUuidText(id.toStdString());
    return canonical ? QString::fromLatin1(*canonical) : id;
}

}  // namespace

StudyDatabase::StudyDatabase(const QString& file, QObject* parent) : StudyDatabase(file, Services(), parent) {}

StudyDatabase::StudyDatabase(const QString& file, Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      defaults_(services_.defaults),
      file_(file)
{
    if (!services_.copyFile) services_.copyFile = [](const QString& from, const QString& to) { return QFile::copy(from, to); };
    retryTimer_ = new QTimer(this);
    retryTimer_->setSingleShot(true);
    retryTimer_->setInterval(100);
    connect(retryTimer_, &QTimer::timeout, this, &StudyDatabase::retryPending);
    load();
    if (QFileSystemWatcher* watcher = FolderWatch::watcher()) {
        // Another window's writes come as a burst of changes of the folder:
        // they are read once it is over.
        refreshTimer_ = new QTimer(this);
        refreshTimer_->setSingleShot(true);
        refreshTimer_->setInterval(200);
        connect(refreshTimer_, &QTimer::timeout, this, &StudyDatabase::refresh);
        connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& folder) {
            if (folder == watchedFolder_) refreshTimer_->start();
        });
        watchFolder();
    }
}

StudyDatabase::~StudyDatabase()
{
    if (!pending_.empty())
        qCWarning(catalogueStoreLog) << pending_.size() << "changes of the study list were not written: another "
                                        "process held its lock until the list closed.";
    FolderWatch::remove(watchedFolder_);
}

void StudyDatabase::watchFolder()
{
    if (!refreshTimer_) return;
    const QString folder = QFileInfo(file_).absolutePath();
    if (folder == watchedFolder_ || !QFileInfo(folder).isDir()) return;
    FolderWatch::remove(watchedFolder_);
    watchedFolder_ = folder;
    FolderWatch::add(folder);
}

QString StudyDatabase::defaultCatalogURL(const StationConfiguration& settings)
{
    return QDir(settings.databaseFolderURL()).filePath(catalogueFileName);
}

std::optional<PlistValue> StudyDatabase::storedStatusColors() const
{
    return defaults_ ? defaults_->object(statusColorsKey) : unsavedColors_;
}

void StudyDatabase::storeStatusColors(PlistValue colors)
{
    if (defaults_)
        defaults_->set(statusColorsKey, std::move(colors));
    else
        unsavedColors_ = std::move(colors);
}

QString StudyDatabase::albumsFile() const { return QFileInfo(file_).dir().filePath(albumsFileName); }

void StudyDatabase::setRecords(std::vector<StudyRecord> records)
{
    records_ = std::move(records);
    worklist_ = makeWorklist(records_);
    ++generation_;
    emit changed();
}

void StudyDatabase::setError(std::optional<QString> error)
{
    if (!error)
        errors_.clear();
    else if (std::find(errors_.begin(), errors_.end(), *error) == errors_.end())
        errors_.push_back(*error);
    error_ = std::move(error);
    emit changed();
}

void StudyDatabase::setAlbums(std::vector<StudyAlbum> albums)
{
    albums_ = std::move(albums);
    emit changed();
}

void StudyDatabase::setIndexing(bool indexing)
{
    indexing_ = indexing;
    emit changed();
}

void StudyDatabase::setFile(QString file)
{
    if (file != file_) {
        // What is in memory was read from the new file (or moved there with
        // it); whether another process wrote it since is checked at the
        // next write.
        onDisk_ = std::make_shared<const std::vector<StudyRecord>>(records_);
        onDiskStamp_.reset();
    }
    file_ = std::move(file);
    albumsStamp_.reset();
    watchFolder();
    emit changed();
}

// Loading

// What the catalogue and the albums held when read, with the copies kept
// aside of a file that could not be read.
struct StudyDatabase::FilesRead {
    QString file;
    bool catalogueExists = false;
    std::vector<StudyRecord> records;
    // Made by the reader too: at 20,000 studies each copy takes the main
    // thread a tenth of a second.
    std::shared_ptr<const std::vector<StudyRecord>> onDisk;
    std::vector<StudyRecord> worklist;
    // What Services::prepare made of `worklist`, on the reader.
    std::shared_ptr<const PreparedWorklist> prepared;
    std::optional<FileStamp> stamp;
    // A catalogue that could not be read: kept aside, its records (none
    // unless `salvaged`) and the albums left unread.
    std::optional<KeptAside> catalogueKept;
    QString catalogueSentence;
    bool salvaged = false;
    bool albumsExist = false;
    std::vector<StudyAlbum> albums;
    std::optional<FileStamp> albumsStamp;
    std::optional<KeptAside> albumsKept;
    bool albumsSalvaged = false;  // `albums` holds those of the kept file that still decode
};

std::shared_ptr<StudyDatabase::FilesRead> StudyDatabase::readFiles(
    const QString& path, const QString& albumsPath, const std::function<bool(const QString&, const QString&)>& copyFile)
{
    auto read = std::make_shared<FilesRead>();
    read->file = path;
    if (QFileInfo::exists(path)) {
        read->catalogueExists = true;
        std::optional<QString> failure;
        bool damaged = false;
        // Its stamp is taken with it under the lock; while another process
        // holds the lock, the file (always replaced whole) is read as it is
        // and read again before the next write.
        const CatalogueLock lock(path, false);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            failure = file.errorString();
        } else {
            try {
                read->records = CatalogueFile::read(file, failure);
            } catch (const CodingError& error) {
                failure = QString::fromUtf8(error.what());
                damaged = true;
            }
        }
        if (failure) {
            read->catalogueKept = keepAside(path, QStringLiteral("The study catalogue"), *failure, copyFile);
            read->catalogueSentence = read->catalogueKept->sentence;
            // The albums stay unread; writing the list from memory would drop them.
            if (!damaged) {
                read->records.clear();
                read->albumsExist = QFileInfo::exists(albumsPath);
                return read;
            }
            // Every record that still decodes stays; the next write keeps them.
            const QByteArray bytes = file.seek(0) ? file.readAll() : QByteArray();
            CatalogueFile::Salvage salvage = CatalogueFile::salvage(bytes);
            read->records = std::move(salvage.records);
            read->salvaged = true;
            read->catalogueSentence += u' ' + salvagedSentence(read->records.size(), QFileInfo(path).absolutePath());
        }
        read->stamp = lock.busy() ? std::nullopt : lock.stampOf(path, file.handle());
        read->onDisk = std::make_shared<const std::vector<StudyRecord>>(read->records);
        read->worklist = makeWorklist(read->records);
    }

    if (QFileInfo::exists(albumsPath)) {
        read->albumsExist = true;
        std::optional<QString> failure;
        bool damaged = false;
        read->albums = readAlbums(albumsPath, read->albumsStamp, failure, false, &damaged);
        if (failure) {
            read->albumsKept = keepAside(albumsPath, QStringLiteral("The album file"), *failure, copyFile);
            read->albumsSalvaged = damaged;
            if (damaged)
                read->albumsKept->sentence +=
                    u' ' +
                    (read->albums.size() == 1 ? QStringLiteral("1 album was")
                                              : QStringLiteral("%1 albums were").arg(read->albums.size())) +
                    QStringLiteral(" read from it and kept; the rest could not be read.");
        }
    }
    return read;
}

void StudyDatabase::load()
{
    if (!services_.readLater) return publish(*readFiles(file_, albumsFile(), services_.copyFile));

    reading_ = true;
    const QPointer<StudyDatabase> self(this);
    startGuardedWork(
        catalogueStoreLog(), QStringLiteral("The reading of the study catalogue"),
        [self, file = file_, albums = albumsFile(), copyFile = services_.copyFile, prepare = services_.prepare] {
            std::shared_ptr<FilesRead> read = readFiles(file, albums, copyFile);
            if (prepare && !read->worklist.empty()) read->prepared = prepare(read->worklist);
            // A starter that ran the read on the main thread (a test's) has it published at once.
            const QCoreApplication* app = QCoreApplication::instance();
            if (app && QThread::currentThread() == app->thread()) {
                if (self) self->finishReading(read);
                return;
            }
            deliverToMainThread([self, read] {
                if (self) self->finishReading(read);
            });
        },
        [self](const QString& sentence) {
            if (self) self->finishReading(nullptr, sentence);
        },
        services_.readStarter ? services_.readStarter : services_.startWork);
}

void StudyDatabase::finishReading(std::shared_ptr<FilesRead> read, const QString& failure)
{
    if (!reading_) return;
    reading_ = false;
    if (!read) {
        // Neither file may be replaced by what memory holds: it never held them.
        const QString sentence = QStringLiteral("The study catalogue %1 could not be read: %2").arg(quoted(file_), failure);
        protected_.emplace(file_, sentence);
        protected_.emplace(albumsFile(), sentence);
        setError(sentence);
    } else if (read->file == file_) {
        publish(*read);
    }
    // Whoever shows that the files are being read hears that they no longer are.
    emit changed();
    // What waited runs in order; what it starts may wait no more.
    auto waiting = std::move(afterRead_);
    afterRead_.clear();
    for (auto& [context, then] : waiting)
        if (context) then();
    if (std::exchange(refreshAfterRead_, false)) refresh();
}

void StudyDatabase::whenRead(QObject* context, std::function<void()> then)
{
    if (!reading_) return then();
    afterRead_.emplace_back(context, std::move(then));
}

void StudyDatabase::publish(FilesRead& read)
{
    const QString albumsPath = albumsFile();
    if (read.catalogueExists) {
        if (read.catalogueKept) {
            if (!read.catalogueKept->copied) protected_.emplace(file_, read.catalogueKept->sentence);
            setError(read.catalogueSentence);
        }
        if (read.catalogueKept && !read.salvaged) {
            if (read.albumsExist)
                protected_.emplace(albumsPath, QStringLiteral("The albums in %1 were not read because the study "
                                                              "catalogue could not be read; albums are not saved "
                                                              "until the catalogue loads.")
                                                   .arg(quoted(albumsPath)));
            return;
        }
        onDisk_ = read.onDisk;
        onDiskStamp_ = read.stamp;
        records_ = std::move(read.records);
        // Moved, not copied: what was prepared points into its records.
        worklist_ = std::move(read.worklist);
        ++generation_;
        prepared_ = std::move(read.prepared);
        preparedGeneration_ = generation_;
        emit changed();
    }

    if (read.albumsExist) {
        albumsStamp_ = read.albumsStamp;
        if (read.albumsKept) {
            if (!read.albumsKept->copied) protected_.emplace(albumsPath, read.albumsKept->sentence);
            // Every album that still decodes stays; the next save keeps them.
            if (read.albumsSalvaged) setAlbums(std::move(read.albums));
            setError(read.albumsKept->sentence);
            return;
        }
        setAlbums(std::move(read.albums));
    }

    if (!records_.empty()) {
        PlistDict colors;
        for (const auto& [name, rgb] : statusColors()) colors.emplace(name, toPlist(rgb));
        storeStatusColors(PlistValue(std::move(colors)));
    }

    const bool missingImportTime =
        std::any_of(records_.begin(), records_.end(), [](const StudyRecord& r) { return !r.importedAt; });
    if (missingImportTime) {
        const Date now = Date::now();
        apply(
            [now](std::vector<StudyRecord>& records) {
                for (StudyRecord& record : records)
                    if (!record.importedAt) record.importedAt = now;
                return true;
            },
            true);
    }
}

std::vector<StudyAlbum> StudyDatabase::readAlbums(const QString& path, std::optional<std::array<std::int64_t, 6>>& stamp,
                                                  std::optional<QString>& failure, bool locked, bool* undecodable)
{
    // Its stamp is taken with it under the lock; while another process
    // holds the lock, the file (always replaced whole) is read as it is.
    std::optional<CatalogueLock> lock;
    if (!locked) lock.emplace(path, false);
    const bool busy = lock && lock->busy();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        failure = file.errorString();
        return {};
    }
    stamp = busy || !lock ? std::nullopt : lock->stampOf(path, file.handle());
    try {
        return PlistCoding<std::vector<StudyAlbum>>::decode(parseJson(bytes));
    } catch (const CodingError& error) {
        failure = QString::fromUtf8(error.what());
        if (undecodable) *undecodable = true;
        // What still decodes of it, each album on its own, as the catalogue's salvage.
        std::vector<StudyAlbum> albums;
        CatalogueFile::salvageElements(bytes, [&](QByteArrayView element) {
            albums.push_back(PlistCoding<StudyAlbum>::decode(parseJson(element.toByteArray())));
        });
        return albums;
    }
}

void StudyDatabase::refresh()
{
    // The read under way sees the files as they are; a change after it is
    // read once it is published.
    if (reading_) {
        refreshAfterRead_ = true;
        return;
    }
    // A file that could not be read is left as the alert describes it.
    std::optional<std::vector<StudyRecord>> theirs;
    std::optional<std::array<std::int64_t, 6>> stamp;
    if (QFileInfo::exists(file_) && !protected_.contains(file_)) {
        // The lock goes before anything is published: whoever hears of the
        // change may write at once.
        const CatalogueLock lock(file_, false);
        if (lock.busy() || lock.stampOf(file_) != onDiskStamp_) {
            std::optional<QString> failure;
            QFile file(file_);
            try {
                if (file.open(QIODevice::ReadOnly)) theirs = CatalogueFile::read(file, failure);
                else failure = file.errorString();
            } catch (const CodingError& error) {
                failure = QString::fromUtf8(error.what());
            }
            if (failure) {
                // The next write reads it again and says what it found.
                qCWarning(catalogueStoreLog) << "The study catalogue changed on disk but could not be read again:"
                                             << *failure;
                theirs.reset();
            } else {
                stamp = lock.busy() ? std::nullopt : lock.stampOf(file_, file.handle());
            }
        }
    }
    if (theirs) {
        const auto seen = onDisk_;
        noteOnDisk(*theirs, stamp);
        // What this store set and has not written stays.
        static const std::vector<StudyRecord> none;
        std::vector<StudyRecord> shown = mergeWrites(seen ? *seen : none, records_, *theirs);
        if (shown != records_) setRecords(std::move(shown));
    }

    const QString albumsPath = albumsFile();
    if (QFileInfo::exists(albumsPath) && !protected_.contains(albumsPath)) {
        bool changedOnDisk = false;
        {
            const CatalogueLock lock(albumsPath, false);
            changedOnDisk = lock.busy() || lock.stampOf(albumsPath) != albumsStamp_;
        }
        if (changedOnDisk) {
            std::optional<QString> failure;
            std::optional<std::array<std::int64_t, 6>> albumsStamp;
            std::vector<StudyAlbum> albums = readAlbums(albumsPath, albumsStamp, failure);
            if (failure) {
                qCWarning(catalogueStoreLog) << "The albums changed on disk but could not be read again:" << *failure;
            } else {
                albumsStamp_ = albumsStamp;
                if (albums != albums_) setAlbums(std::move(albums));
            }
        }
    }
}

std::optional<QString> StudyDatabase::refusalFor(const QString& path) const
{
    auto it = protected_.find(path);
    if (it == protected_.end()) return std::nullopt;
    return it->second;
}

// Saving

void StudyDatabase::noteOnDisk(const std::vector<StudyRecord>& records, std::optional<std::array<std::int64_t, 6>> stamp)
{
    onDisk_ = std::make_shared<const std::vector<StudyRecord>>(records);
    onDiskStamp_ = stamp;
}

StudyDatabase::CatalogueWrite StudyDatabase::catalogueWrite(std::vector<StudyRecord> records, bool createFolder) const
{
    CatalogueWrite write;
    write.file = file_;
    write.records = std::move(records);
    write.base = onDisk_;
    write.baseStamp = onDiskStamp_;
    write.refusal = refusalFor(file_);
    write.createFolder = createFolder;
    write.copyFile = services_.copyFile;
    write.inFlight = inFlight_;
    return write;
}

void StudyDatabase::runCatalogueWrite(CatalogueWrite& write)
{
    const QString& path = write.file;
    if (write.refusal) throw Failure(write.refusal->toStdString());
    const QString folder = QFileInfo(path).absolutePath();
    QString why;
    if (write.createFolder && !makePrivateFolders(folder, &why))
        throw Failure(sentenceWithReason(
                          QStringLiteral("The study catalogue could not be saved. The folder %1 could not be created.")
                              .arg(quoted(folder)),
                          why)
                          .toStdString());
    // Separate opens: writers on other threads of this process wait too.
    CatalogueLock lock(path, write.wait);
    if (lock.busy()) {
        write.busy = true;
        return;
    }

    // A file that is gone was not written by another process: nothing to merge.
    const std::optional<FileStamp> current = lock.stampOf(path);
    if (current && current != write.baseStamp) {
        std::optional<QString> failure;
        std::vector<StudyRecord> theirs;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            failure = file.errorString();
        } else {
            try {
                theirs = CatalogueFile::read(file, failure);
            } catch (const CodingError& error) {
                // Damaged since it was read: what decodes is merged, the file kept aside.
                const QByteArray bytes = file.seek(0) ? file.readAll() : QByteArray();
                theirs = CatalogueFile::salvage(bytes).records;
                const KeptAside kept = keepAside(path, QStringLiteral("The study catalogue"),
                                                 QString::fromUtf8(error.what()), write.copyFile);
                write.keptAside = kept.sentence;
                write.protect = !kept.copied;
                if (write.protect) throw Failure(kept.sentence.toStdString());
            }
        }
        if (failure)
            throw Failure(QStringLiteral("The study catalogue could not be saved. %1 could not be read: %2")
                                  .arg(quoted(path), *failure)
                                  .toStdString());
        static const std::vector<StudyRecord> none;
        write.records = mergeWrites(write.base ? *write.base : none, std::move(write.records), theirs);
        // What a worker of this process wrote since stays, even where this
        // write's version of the record wins.
        if (write.inFlight) {
            const std::lock_guard guard(write.inFlight->mutex);
            for (const auto& series : write.inFlight->series)
                if (series != write.adding && series->file == path && series->written.load(std::memory_order_acquire))
                    addSeriesTo(write.records, series->derived);
        }
        write.read = CatalogueWrite::ReadBack{std::move(theirs), current, write.edit ? write.records : std::vector<StudyRecord>()};
    }
    // The change itself, on the records as they are now.
    if (write.edit && !write.edit(write.records)) {
        write.unchanged = true;
        return;
    }
    if (write.adding && !addSeriesTo(write.records, write.adding->derived))
        throw Failure("Current study is missing from the launcher.");

    // Streamed into the temporary file, which replaces the catalogue only
    // when every byte is on disk; readable by the user alone, whatever the
    // umask. Not through QSaveFile: its commit renames a file whose last
    // buffered bytes the system refused (a full disk, a file size limit).
    std::optional<QString> failure;
    try {
        failure = writeWholeFileAtomically(
            path, [&](const std::function<bool(QByteArrayView)>& put) { CatalogueFile::write(write.records, put); });
    } catch (const CodingError& error) {
        throw Failure("The study catalogue could not be encoded: " + std::string(error.what()));
    }
    if (failure) {
        // The log keeps the system's reason too: passes the reader did not
        // start (the classification, the retention) write the catalogue, and
        // their failure outlives a dismissed alert there.
        qCWarning(catalogueStoreLog).noquote() << "The study catalogue could not be written:" << *failure;
        throw Failure(QStringLiteral("The study catalogue could not be saved. %1 could not be written: %2")
                              .arg(quoted(path), *failure)
                              .toStdString());
    }
    lock.countWrite();
    // Before the lock goes, so that the next writer adds it again.
    if (write.adding) write.adding->written.store(true, std::memory_order_release);
    write.stamp = lock.stampOf(path);
}

void StudyDatabase::noteKeptAside(const CatalogueWrite& write)
{
    if (!write.keptAside) return;
    if (write.protect) protected_.emplace(write.file, *write.keptAside);
    setError(*write.keptAside);
}

void StudyDatabase::noteReadBack(CatalogueWrite& write)
{
    if (!write.read) return;
    // What another process wrote is shown even when this change was refused
    // or had nothing to write.
    noteOnDisk(write.read->records, write.read->stamp);
    setRecords(std::move(write.read->merged));
}

std::optional<bool> StudyDatabase::tryWriteCatalogue(CatalogueEdit& edit, bool createFolder)
{
    CatalogueWrite write = catalogueWrite(records_, createFolder);
    write.edit = std::move(edit);
    write.wait = false;
    try {
        runCatalogueWrite(write);
    } catch (const Failure&) {
        noteKeptAside(write);
        noteReadBack(write);
        throw;
    }
    if (write.busy) {
        edit = std::move(write.edit);
        return std::nullopt;
    }
    noteKeptAside(write);
    if (write.unchanged) {
        noteReadBack(write);
        return false;
    }
    noteOnDisk(write.records, write.stamp);
    setRecords(std::move(write.records));
    watchFolder();
    return true;
}

bool StudyDatabase::writeCatalogue(CatalogueEdit edit, bool createFolder, std::function<void()> written)
{
    // Applied to the records as read, never to the empty list before them.
    if (reading_) {
        whenRead(this, [this, edit = std::move(edit), createFolder, file = file_, written = std::move(written)]() mutable {
            if (file != file_) {
                qCWarning(catalogueStoreLog) << "A change of the study list in" << file
                                             << "was dropped: the database folder changed before it was read.";
                return;
            }
            apply(std::move(edit), createFolder, std::move(written));
        });
        return true;
    }
    if (pending_.empty())
        if (const auto done = tryWriteCatalogue(edit, createFolder)) {
            if (written) written();
            return *done;
        }
    defer([this, edit = std::move(edit), createFolder, file = file_, written = std::move(written)]() mutable {
        if (file != file_) {
            qCWarning(catalogueStoreLog) << "A change of the study list in" << file
                                         << "was dropped: the database folder changed before it could be written.";
            return true;
        }
        // Nothing is prepared while the lock is still held.
        if (CatalogueLock(file_, false).busy()) return false;
        try {
            if (!tryWriteCatalogue(edit, createFolder)) return false;
            if (written) written();
            return true;
        } catch (const Failure& error) {
            setError(QString::fromStdString(error.message()));
            return true;
        }
    });
    return true;
}

void StudyDatabase::defer(std::function<bool()> attempt)
{
    pending_.push_back(std::move(attempt));
    if (!waitingSince_.isValid()) waitingSince_.start();
    retryTimer_->start();
}

void StudyDatabase::retryPending()
{
    while (!pending_.empty()) {
        // Out of the queue while it runs: what it publishes may queue more.
        std::function<bool()> attempt = std::move(pending_.front());
        pending_.pop_front();
        if (!attempt()) {
            pending_.push_front(std::move(attempt));
            break;
        }
    }
    if (pending_.empty()) {
        waitingSince_.invalidate();
        if (waiting_) {
            waiting_ = false;
            emit changed();
        }
        return;
    }
    if (!waiting_ && waitingSince_.hasExpired(waitingNoticeDelay)) {
        waiting_ = true;
        emit changed();
    }
    retryTimer_->start();
}

bool StudyDatabase::apply(CatalogueEdit edit, bool createFolder, std::function<void()> written)
{
    try {
        writeCatalogue(std::move(edit), createFolder, std::move(written));
    } catch (const Failure& error) {
        setError(QString::fromStdString(error.message()));
        return false;
    }
    return true;
}

namespace {

// Removes the managed copies unless a record names them (another import
// may have catalogued the same content meanwhile); how many it removed.
// What cannot be removed is logged as `what`. Under the catalogue's lock.
std::size_t removeUnlistedCopies(std::set<QString> doomed, const std::vector<StudyRecord>& records, const char* what)
{
    if (doomed.empty()) return 0;
    const std::function<void(const StudyRecord&)> spare = [&](const StudyRecord& record) {
        for (auto file = doomed.begin(); file != doomed.end();)
            file = record.files.contains(*file) ? doomed.erase(file) : std::next(file);
        if (record.sourceRecords)
            for (const StudyRecord& source : *record.sourceRecords) spare(source);
    };
    for (const StudyRecord& record : records) spare(record);
    std::size_t removed = 0;
    int failed = 0;
    for (const QString& file : doomed) {
        if (::unlink(file.toStdString().c_str()) == 0) ++removed;
        else if (errno != ENOENT) ++failed;
    }
    if (failed > 0) qCWarning(catalogueStoreLog) << failed << what;
    return removed;
}

// The managed copies an import made of the files it left out.
void removeRefusedCopies(const std::vector<QString>& refused, const std::set<QString>& made,
                         const std::vector<StudyRecord>& records)
{
    std::set<QString> doomed;
    for (const QString& file : refused)
        if (made.contains(file)) doomed.insert(file);
    removeUnlistedCopies(std::move(doomed), records, "managed copies of refused files could not be removed.");
}

}  // namespace

bool StudyDatabase::save(std::vector<StudyRecord> records)
{
    // The list as this store saw it, changed into `records`: the records it
    // left alone keep what another process wrote since.
    return apply(
        [seen = records_, records = std::move(records)](std::vector<StudyRecord>& current) mutable {
            current = mergeWrites(seen, std::move(records), current);
            return true;
        },
        true);
}

std::vector<StudyRecord> StudyDatabase::upserted(const std::vector<StudyRecord>& current,
                                                 const std::map<QString, StudyRecord>& fresh, bool cataloguedOnly)
{
    // One record per id; of duplicates in a hand-edited file the first stays.
    std::map<QString, StudyRecord> index;
    for (const StudyRecord& record : current) index.emplace(record.id, record);

    for (const auto& [key, record] : fresh) {
        StudyRecord merged = record;
        auto stored = index.find(key);
        if (stored != index.end()) {
            const StudyRecord& old = stored->second;
            // The study keeps its patient; the files fill what it lacks (a
            // field they differ on comes empty, see prepareImportMerge).
            merged.keepPatient(old);
            merged.importedAt = old.importedAt ? old.importedAt : std::optional<Date>(Date::now());
            merged.mergedInto = old.mergedInto;
            merged.keyImageSeriesUID = old.keyImageSeriesUID;
            merged.statusName = old.statusName;
            merged.statusRGB = old.statusRGB;
            merged.reports = old.reports;
            merged.comment = old.comment;
            merged.typeOverride = old.typeOverride;
            if (old.series) {
                SeriesMap series = *old.series;
                if (record.series) mergeSeries(*record.series, series, true);
                merged.series = std::move(series);
            }
            // A partial re-read cannot tell that a stored type is gone.
            if (!record.files.includes(old.files))
                merged.detectedType = mergeStudyTypes(old.detectedType, record.detectedType);
            merged.files.insert(old.files);
            merged.modalities.insert(old.modalities.begin(), old.modalities.end());
            merged.metadataOverride = old.metadataOverride;
            if (old.metadataOverride) merged.applyHeaderFields(*old.metadataOverride);
        } else if (cataloguedOnly) {
            continue;
        } else {
            merged.metadataOverride.reset();
        }
        index.insert_or_assign(key, std::move(merged));
    }

    std::vector<StudyRecord> records;
    records.reserve(index.size());
    for (auto& entry : index) records.push_back(std::move(entry.second));
    sortCatalogue(records);
    return records;
}

bool StudyDatabase::upsert(const std::map<QString, StudyRecord>& fresh, bool cataloguedOnly)
{
    if (fresh.empty()) return true;
    // Merged into the records the file holds when written, so that what
    // another window catalogued since (another series of the study, say) stays.
    return apply(
        [fresh, cataloguedOnly](std::vector<StudyRecord>& current) {
            current = upserted(current, fresh, cataloguedOnly);
            return true;
        },
        true);
}

bool StudyDatabase::upsertImport(const StudyImport& study, ImportMerged merged)
{
    return upsertImport(study.catalog, study.verdicts, study.origins, std::move(merged));
}

bool StudyDatabase::upsertImport(const std::map<QString, StudyRecord>& fresh, const RepointVerdicts& verdicts,
                                 ImportMerged merged)
{
    return upsertImport(fresh, verdicts, ImportOrigins(), std::move(merged));
}

bool StudyDatabase::upsertImport(const std::map<QString, StudyRecord>& fresh, const RepointVerdicts& verdicts,
                                 const ImportOrigins& origins, ImportMerged merged)
{
    auto merge = std::make_shared<ImportMerge>();
    // Decided under the lock, against what the file holds then: another
    // window may have catalogued the study since the files were judged.
    return apply(
        [fresh, verdicts, origins, merge](std::vector<StudyRecord>& current) {
            std::map<QString, StudyRecord> taken = fresh;
            *merge = prepareImportMerge(taken, current, verdicts, origins);
            if (!taken.empty()) current = upserted(current, taken, false);
            removeRefusedCopies(merge->refusedFiles, origins.madeCopies, current);
            return !taken.empty();
        },
        true,
        [merge, merged = std::move(merged), note = origins.copiesNote] {
            // The catalogue has taken the import: its copies are no longer in doubt.
            if (!note.isEmpty()) ::unlink(QFile::encodeName(note).constData());
            if (merged) merged(*merge);
        });
}

void StudyDatabase::removeInterruptedImportCopies(std::vector<QString> notes, std::set<QString> copies)
{
    if (notes.empty()) return;
    auto removed = std::make_shared<std::size_t>(0);
    apply(
        [copies = std::move(copies), removed](std::vector<StudyRecord>& current) {
            *removed = removeUnlistedCopies(copies, current, "managed copies of an interrupted import could not be removed.");
            return false;
        },
        false,
        [this, notes = std::move(notes), removed] {
            for (const QString& note : notes) ::unlink(QFile::encodeName(note).constData());
            if (*removed > 0) setError(DatabaseFiles::interruptedImportSentence(*removed));
        });
}

bool StudyDatabase::addSeriesTo(std::vector<StudyRecord>& records, const StudyRecord& derived)
{
    auto study = std::find_if(records.begin(), records.end(), [&](const StudyRecord& record) { return record.id == derived.id; });
    if (study == records.end()) return false;
    study->files.insert(derived.files);
    study->modalities.insert(derived.modalities.begin(), derived.modalities.end());
    if (derived.keyImageSeriesUID) study->keyImageSeriesUID = derived.keyImageSeriesUID;
    SeriesMap series = study->series.value_or(SeriesMap());
    if (derived.series) mergeSeries(*derived.series, series, true);
    study->series = std::move(series);
    return true;
}

void StudyDatabase::addDerivedSeries(const StudyRecord& derived)
{
    if (std::none_of(records_.begin(), records_.end(), [&](const StudyRecord& r) { return r.id == derived.id; }))
        throw Failure("Current study is missing from the launcher.");
    writeCatalogue(
        [derived](std::vector<StudyRecord>& records) {
            if (!addSeriesTo(records, derived)) throw Failure("Current study is missing from the launcher.");
            return true;
        },
        false);
}

StudyDatabase::StatusColors StudyDatabase::statusColors() const
{
    StatusColors colors;
    if (const auto stored = storedStatusColors(); stored && stored->isDict()) {
        bool valid = true;
        for (const auto& [name, value] : stored->dictValue()) {
            if (!value.isArray()) {
                valid = false;
                break;
            }
            std::vector<double> rgb;
            for (const PlistValue& component : value.arrayValue()) {
                if (!component.isInteger() && !component.isReal()) {
                    valid = false;
                    break;
                }
                rgb.push_back(plistCast<double>(component));
            }
            if (!valid) break;
            colors.emplace(name, std::move(rgb));
        }
        if (!valid) colors.clear();
    }
    for (const StudyRecord& record : records_)
        if (record.statusName && record.statusRGB) colors.emplace(*record.statusName, *record.statusRGB);
    return colors;
}

// Albums

void StudyDatabase::changeAlbums(std::function<void(std::vector<StudyAlbum>&)> edit)
{
    if (reading_) {
        whenRead(this, [this, edit = std::move(edit)]() mutable {
            try {
                changeAlbums(std::move(edit));
            } catch (const Failure& error) {
                setError(QString::fromStdString(error.message()));
            }
        });
        return;
    }
    if (pending_.empty() && tryChangeAlbums(edit)) return;
    defer([this, edit = std::move(edit)] {
        try {
            return tryChangeAlbums(edit);
        } catch (const Failure& error) {
            setError(QString::fromStdString(error.message()));
            return true;
        }
    });
}

bool StudyDatabase::tryChangeAlbums(const std::function<void(std::vector<StudyAlbum>&)>& edit)
{
    const QString path = albumsFile();
    if (auto refusal = refusalFor(path)) throw Failure(refusal->toStdString());
    if (QString why; !makePrivateFolders(QFileInfo(path).absolutePath(), &why))
        throw Failure(sentenceWithReason(QStringLiteral("The albums could not be saved. The folder %1 could not be created.")
                                             .arg(quoted(QFileInfo(path).absolutePath())),
                                         why)
                          .toStdString());
    std::vector<StudyAlbum> albums = albums_;
    std::optional<std::vector<StudyAlbum>> read;  // as another process wrote them
    std::optional<KeptAside> kept;
    std::exception_ptr failure;
    {
        // Under the lock, on the albums as the file holds them now: another
        // window's albums stay. Published once the lock is gone.
        CatalogueLock lock(path, false);
        if (lock.busy()) return false;
        try {
            const auto current = lock.stampOf(path);
            // Not a file (a folder in its place, say): the write says why it fails.
            if (current && current != albumsStamp_ && QFileInfo(path).isFile()) {
                std::optional<QString> unreadable;
                std::optional<std::array<std::int64_t, 6>> ignored;
                bool undecodable = false;
                std::vector<StudyAlbum> theirs = readAlbums(path, ignored, unreadable, true, &undecodable);
                if (unreadable && !undecodable)
                    throw Failure(QStringLiteral("The albums could not be saved. %1 could not be read: %2")
                                          .arg(quoted(path), *unreadable)
                                          .toStdString());
                if (unreadable) {
                    // Damaged since it was read: kept aside, then replaced by what this store holds.
                    kept = keepAside(path, QStringLiteral("The album file"), *unreadable, services_.copyFile);
                    if (!kept->copied) throw Failure(kept->sentence.toStdString());
                } else {
                    albums = theirs;
                    read = std::move(theirs);
                    albumsStamp_ = current;
                }
            }
            edit(albums);
            QByteArray bytes;
            try {
                bytes = writeJson(toPlist(albums));
            } catch (const CodingError& error) {
                throw Failure("The albums could not be encoded: " + std::string(error.what()));
            }
            if (auto unwritten = writeAtomically(path, bytes, true))
                throw Failure(QStringLiteral("The albums could not be saved. %1").arg(*unwritten).toStdString());
            lock.countWrite();
            albumsStamp_ = lock.stampOf(path);
        } catch (const Failure&) {
            failure = std::current_exception();
        }
    }
    if (kept) {
        if (!kept->copied) protected_.emplace(path, kept->sentence);
        setError(kept->sentence);
    }
    if (failure) {
        if (read) setAlbums(std::move(*read));
        std::rethrow_exception(failure);
    }
    setAlbums(std::move(albums));
    return true;
}

void StudyDatabase::writeAlbums(std::vector<StudyAlbum> albums)
{
    changeAlbums([albums = std::move(albums)](std::vector<StudyAlbum>& current) { current = albums; });
}

void StudyDatabase::saveAlbum(const StudyAlbum& album)
{
    changeAlbums([album](std::vector<StudyAlbum>& albums) {
        auto same = std::find_if(albums.begin(), albums.end(), [&](const StudyAlbum& a) { return a.id == album.id; });
        if (same != albums.end()) *same = album;
        else albums.push_back(album);
    });
}

void StudyDatabase::editAlbum(const QString& albumID, const std::function<void(StudyAlbum&)>& edit)
{
    const QString key = albumKey(albumID);
    const auto named = [key](const StudyAlbum& a) { return a.id == key; };
    // While the albums are read, the edit itself finds out.
    if (!reading_ && std::none_of(albums_.begin(), albums_.end(), named)) throw Failure("This album was removed.");
    changeAlbums([named, edit](std::vector<StudyAlbum>& albums) {
        auto found = std::find_if(albums.begin(), albums.end(), named);
        if (found == albums.end()) throw Failure("This album was removed.");
        edit(*found);
    });
}

// Adding lifts an exclusion by hand; removing takes a study out even
// while it matches the rules. A set that was absent stays absent when
// only its removals would touch it.
void StudyDatabase::addStudies(const std::set<QString>& ids, const QString& albumID)
{
    editAlbum(albumID, [ids](StudyAlbum& album) {
        if (album.excludedStudyIDs)
            for (const QString& id : ids) album.excludedStudyIDs->erase(id);
        if (!album.includedStudyIDs) album.includedStudyIDs.emplace();
        album.includedStudyIDs->insert(ids.begin(), ids.end());
    });
}

void StudyDatabase::removeStudies(const std::set<QString>& ids, const QString& albumID)
{
    editAlbum(albumID, [ids](StudyAlbum& album) {
        if (album.includedStudyIDs)
            for (const QString& id : ids) album.includedStudyIDs->erase(id);
        if (!album.excludedStudyIDs) album.excludedStudyIDs.emplace();
        album.excludedStudyIDs->insert(ids.begin(), ids.end());
    });
}

void StudyDatabase::deleteAlbum(const QString& albumID)
{
    const QString key = albumKey(albumID);
    changeAlbums([key](std::vector<StudyAlbum>& albums) { std::erase_if(albums, [&](const StudyAlbum& a) { return a.id == key; }); });
}

QString joinedErrors(const std::vector<QString>& errors)
{
    QStringList paragraphs(errors.begin(), errors.end());
    return paragraphs.join(QStringLiteral("\n\n"));
}

// Order and worklist

void StudyDatabase::sortCatalogue(std::vector<StudyRecord>& records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const StudyRecord& a, const StudyRecord& b) { return a.id < b.id; });
}

std::vector<StudyRecord> StudyDatabase::makeWorklist(const std::vector<StudyRecord>& records)
{
    std::map<QString, std::vector<const StudyRecord*>> sources;
    for (const StudyRecord& record : records)
        if (record.mergedInto) sources[*record.mergedInto].push_back(&record);

    std::vector<StudyRecord> worklist;
    for (const StudyRecord& record : records) {
        if (record.mergedInto) continue;
        auto group = sources.find(record.id);
        if (group == sources.end()) {
            worklist.push_back(record);
            continue;
        }
        StudyRecord entry = record;
        std::vector<StudyRecord> parts{record};
        SeriesMap series = entry.series.value_or(SeriesMap());
        for (const StudyRecord* source : group->second) {
            parts.push_back(*source);
            entry.files.insert(source->files);
            entry.modalities.insert(source->modalities.begin(), source->modalities.end());
            if (source->series) mergeSeries(*source->series, series, false);
            if (source->reports) {
                std::vector<StudyReport> reports = entry.reports.value_or(std::vector<StudyReport>());
                reports.insert(reports.end(), source->reports->begin(), source->reports->end());
                entry.reports = std::move(reports);
            }
        }
        entry.series = std::move(series);
        entry.sourceRecords = std::move(parts);
        worklist.push_back(std::move(entry));
    }
    return worklist;
}

}  // namespace cardenor
