#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "database/ImportMerge.h"
#include "database/StudyAlbum.h"
#include "database/StudyRecord.h"

class QImage;
class QTimer;

namespace cardenor {

class UserDefaults;
struct StationConfiguration;
struct ClinicalMetadata;
struct StoredKeyImage;
struct StudyImport;

// The catalogue of the local study database: the records of "Studies.json"
// and the albums of "Albums.json" in the database folder, the worklist the
// launcher shows, and the failures to show. A model of the main thread:
// `changed` is emitted after any published value is stored. Both files are
// written whole and atomically, and the lists in memory change only after
// a successful write. A file that exists but cannot be read is copied
// aside before anything may replace it; the records that still decode
// from it are kept.
//
// Several processes may share one database folder (two windows started on
// one profile): each change is applied under a lock on a file beside the
// catalogue to the records as the file holds them then (an import adds its
// series to the record another process wrote, an edit changes the fields
// edited, a deleted study stays deleted and a later edit of it is refused),
// and the albums are written the same way. A watch on both files re-reads
// them soon after another process wrote them.
// A key image's catalogue write runs on a worker (addKeyImageLater) and
// takes part in the same way, as another writer would.
// What a higher area derives from a worklist (the launcher's search texts,
// collation keys and sorted order), made by the reader beside it so that
// the main thread only takes it at publication.
class PreparedWorklist {
public:
    virtual ~PreparedWorklist() = default;
};

class StudyDatabase : public QObject {
    Q_OBJECT
public:
    static inline const QString catalogueFileName = QStringLiteral("Studies.json");
    static inline const QString albumsFileName = QStringLiteral("Albums.json");
    static inline const QString statusColorsKey = QStringLiteral("launcher.statusColors");
    // What the status line says while `waiting`.
    static inline const QString waitingSentence =
        QStringLiteral("Waiting for another Cardenor window to finish writing the study list\u2026");
    // How long a write waits for another process's lock before `waiting` is set.
    static constexpr qint64 waitingNoticeDelay = 1000;  // ms

    // Status name → sRGB red, green, blue in 0…1.
    using StatusColors = std::map<QString, std::vector<double>>;

    // What the store uses of its surroundings; tests replace them.
    struct Services {
        // Where the status colours are kept; none: in memory, for the life of
        // the catalogue.
        UserDefaults* defaults = nullptr;
        // Copies a file; empty: QFile::copy.
        std::function<bool(const QString& from, const QString& to)> copyFile;
        // Runs work off the main thread; empty: the global thread pool.
        std::function<void(std::function<void()> work)> startWork;
        // Reads the files off the main thread instead of in the
        // constructor, so that a window can show first: through
        // `readStarter` (empty: `startWork`); a starter that runs the read on
        // the main thread has it published at once.
        bool readLater = false;
        std::function<void(std::function<void()> work)> readStarter;
        // Run by the reader on the worklist it read (readLater only);
        // published with it as `prepared`.
        std::function<std::shared_ptr<const PreparedWorklist>(const std::vector<StudyRecord>& worklist)> prepare;
    };

    // Loads the catalogue at `file` and the albums beside it. Never throws:
    // failures go to `error`; a missing file gives an empty list. With
    // `Services::readLater` the files are read on a worker and published on
    // the main thread; `reading` holds until then.
    explicit StudyDatabase(const QString& file, QObject* parent = nullptr);
    StudyDatabase(const QString& file, Services services, QObject* parent = nullptr);
    ~StudyDatabase() override;

    // "Studies.json" in the database folder of the settings given.
    static QString defaultCatalogURL(const StationConfiguration& settings);

    // Published values.
    const std::vector<StudyRecord>& records() const { return records_; }
    // Stores the list and recomputes the worklist.
    void setRecords(std::vector<StudyRecord> records);
    // The launcher's studies: records not merged into another, each joined
    // with the records merged into it.
    const std::vector<StudyRecord>& worklist() const { return worklist_; }
    // What `Services::prepare` made of the worklist as published; none
    // once the worklist changed since, or when nothing prepared it.
    std::shared_ptr<const PreparedWorklist> prepared() const
    {
        return preparedGeneration_ == generation_ ? prepared_ : nullptr;
    }
    // The latest failure, none once the reader dismissed them.
    const std::optional<QString>& error() const { return error_; }
    // Every failure since they were last dismissed, oldest first, each once.
    const std::vector<QString>& errors() const { return errors_; }
    // Adds a failure to show; none dismisses them all.
    void setError(std::optional<QString> error);
    const std::vector<StudyAlbum>& albums() const { return albums_; }
    void setAlbums(std::vector<StudyAlbum> albums);
    bool indexing() const { return indexing_; }
    // The files are still being read (`Services::readLater`): the lists are
    // empty for now. Meanwhile the writes, the album edits, the folder
    // watch's re-reads and the classification wait until they are read,
    // and so does whatever is handed to whenRead.
    bool reading() const { return reading_; }
    // Counts the changes of `records` (and so of `worklist`).
    std::uint64_t generation() const { return generation_; }
    // Calls `then` now, or once the files are read and published (after
    // what waited before it, while `context` lives). Main thread.
    void whenRead(QObject* context, std::function<void()> then);
    // A write has waited about a second for another process's lock.
    bool waiting() const { return waiting_; }
    // Writes wait for another process's lock (retried on the event loop).
    bool writesPending() const { return !pending_.empty(); }
    void setIndexing(bool indexing);
    const QString& file() const { return file_; }
    void setFile(QString file);
    QString albumsFile() const;

    // Writes the list to `file` (creating its folder), then publishes it.
    // A failure is published in `error` and leaves `records` as it was;
    // false then.
    bool save(std::vector<StudyRecord> records);

    // Merges freshly indexed records (by id) into the catalogue as the file
    // holds it: files, modalities and series grow; the stored import time,
    // status, comment, reports, type override, merge link, key-image series
    // and header corrections are kept. Then sorts and saves. With
    // `cataloguedOnly`, a study no longer catalogued is not added again. An
    // empty map writes nothing. Failures go to `error`; false when the write
    // failed.
    bool upsert(const std::map<QString, StudyRecord>& fresh, bool cataloguedOnly = false);
    // Called on the main thread once an import's records are in the
    // catalogue (or had nothing to write): at once, or when a write that
    // waited for another process is done; never when the write fails.
    using ImportMerged = std::function<void(const ImportMerge& merge)>;
    // An import's records merged as upsert merges them, but readied by
    // prepareImportMerge against the records as the file holds them when
    // written: files of another patient than the study's stay out (a study
    // catalogued for another patient stays as it was), and instances move
    // to other files only as the import's verdicts allow. The managed
    // copies the import made of files it left out are removed then, unless
    // a record names them, and so is its note of copies
    // (`origins.copiesNote`) once the write is done. False when the write
    // failed (`merged` is then not called, and the note stays for the next
    // start).
    bool upsertImport(const StudyImport& study, ImportMerged merged);
    // The same for records without their origins: each as one patient's.
    bool upsertImport(const std::map<QString, StudyRecord>& fresh, const RepointVerdicts& verdicts,
                      ImportMerged merged);
    // Removes the copies that imports of ended processes noted and left
    // (DatabaseFiles::interruptedImports) where no record names them, as the
    // file holds the records under its lock once they are read, then the
    // notes; how many went is said in `error`
    // (DatabaseFiles::interruptedImportSentence). Main thread.
    void removeInterruptedImportCopies(std::vector<QString> notes, std::set<QString> copies);
    // Re-reads the catalogue and the albums when another process wrote them
    // since this store read or wrote them, and publishes what they hold.
    // Never waits for another process's lock. The file watch calls it.
    void refresh();

    // Adds a derived series (files, modalities, series index, key-image
    // series) to the catalogued study with the same id and writes the
    // catalogue. Throws Failure; nothing changes then.
    void addDerivedSeries(const StudyRecord& derived);

    // Stores a captured pane as the next instance of the study's key-image
    // series under "Derived Series" and catalogues it (KeyImageStore.cpp).
    // Throws Failure; a file written before a failed catalogue write is
    // removed again.
    StoredKeyImage addKeyImage(const QImage& image, const QString& study, const ClinicalMetadata& info);

    // Called on the main thread once a key image stored by addKeyImageLater
    // is catalogued and published (failure null), or failed.
    using KeyImageCompletion = std::function<void(const StoredKeyImage& stored, std::exception_ptr failure)>;
    // addKeyImage with the encoding, the file and the catalogue write on a
    // worker, so that the main thread never waits for them: the study, the
    // series and the instance number are taken now (instances in flight
    // keep theirs), the records published back on the main thread. Other
    // catalogue writes of this store may run meanwhile; each keeps what the
    // other wrote. `done` is called once: at once when the study is
    // missing, with a failure and nothing published when the store was
    // destroyed first.
    void addKeyImageLater(const QImage& image, const QString& study, const ClinicalMetadata& info,
                          KeyImageCompletion done);

    // The stored status colours, completed (never overridden) by the
    // colours the records carry.
    StatusColors statusColors() const;

    // Albums. Each writes the whole "Albums.json" and then publishes the
    // list; each throws Failure with the sentence to show, and after a
    // failure the file and `albums` are unchanged.
    void writeAlbums(std::vector<StudyAlbum> albums);
    // Replaces the album with the same id in place, or appends it.
    void saveAlbum(const StudyAlbum& album);
    void addStudies(const std::set<QString>& ids, const QString& albumID);
    void removeStudies(const std::set<QString>& ids, const QString& albumID);
    // Removes every album with the id; an unknown id rewrites the file as it is.
    void deleteAlbum(const QString& albumID);

    // Edits and removal of catalogued studies (StudyDatabaseEdits.cpp). A
    // study is a worklist entry: status, deletion and series removal act on
    // the record with the id and on every record merged into it; type and
    // comment on the record with the id alone. Each is applied to the
    // records as the file holds them when written: a failed write is
    // published in `error` and leaves `records` as it was; an edit of a study
    // another process deleted is refused with "The study was removed from
    // the database." in `error`, and `records` then shows the file.

    // Sets (or, given no name or no colour, clears) the status of the
    // studies. First stores the status colours under "launcher.statusColors",
    // with the given colour for the name when both are given; a cleared
    // status keeps its stored colour. Writes the catalogue on every call.
    void setStatus(const std::optional<QString>& name, const std::optional<std::vector<double>>& color,
                   const std::set<QString>& ids);
    void setStatus(const std::optional<QString>& name, const std::optional<std::vector<double>>& color,
                   const QString& id);
    // The user's study type (and the header correction's type, when the
    // study has one). Writes nothing when the study is unknown or its shown
    // type is already `type`.
    void setType(const QString& type, const QString& study);
    // The study comment (and the header correction's comment, when the
    // study has one). Writes nothing when the study is unknown or the
    // comment is unchanged.
    void setComment(const QString& comment, const QString& study);
    // Drops the studies and the records merged into them from the catalogue
    // (their files, reports and annotations stay on disk). Always writes.
    void deleteStudies(const std::set<QString>& ids);
    // Takes one series out of the study's records: its entry, its files
    // (every file of the study that carries one of its instances, copies the
    // index kept out included) and the key-image link to it; their modalities become those of the series
    // that remain. Records left without files go (the study's own record
    // only once no merged record remains). Always writes; the DICOM files
    // stay on disk.
    void removeSeries(const QString& seriesUID, const QString& study);
    // A change decided on the records as the file holds them when it is
    // written (the re-index, the retention clean-up): `edit` changes them in
    // place, returns false when there is nothing to write, and may throw
    // Failure to refuse. While another process holds the lock the edit
    // waits in the queue (true then). False when it had nothing to write or
    // the write failed (published in `error`).
    bool change(std::function<bool(std::vector<StudyRecord>& records)> edit);

    // Stores the header corrections on the study and the records merged
    // into it and copies the set ones into their fields (patient name with
    // "^" as blanks, age, sex, identifier, date, type, comment); DICOM files
    // are never touched. Throws Failure ("The study was removed from
    // the database." or the write failure); `error` is not set and nothing
    // changes then.
    void editStudy(const QString& id, const StudyHeaderOverrides& overrides);

    // Appends a report produced in `databaseFolder` to the reports of the
    // record with the id and writes the catalogue. Throws Failure ("The
    // study is no longer in the active database." when that folder, links
    // resolved, is no longer the catalogue's or no record has the id; or
    // the write failure); nothing changes then and `error` is not set.
    void attachReport(const StudyReport& report, const QString& id, const QString& databaseFolder);

    // Called on the main thread once a merge ends: null on success, else
    // the Failure to show.
    using MergeCompletion = std::function<void(std::exception_ptr failure)>;
    // Merges the studies (ids in launcher order; the first survives) into
    // one: every other selected study, and whatever was merged into it, is
    // marked as merged into the survivor; no record is removed and no DICOM
    // file touched. The members' files are read again on a worker thread to
    // check them and rebuild their series; the result is written only when
    // the members' records have not changed meanwhile, here or on disk. `done` is called at once when
    // the selection is refused, else when the merge ends; never when the
    // store is destroyed first. `error` is not set.
    void mergeStudies(const std::vector<QString>& ids, MergeCompletion done);

    // Import and maintenance (ClassificationPass.cpp).
    // What this store uses of its surroundings, for a store opened beside it.
    const Services& services() const { return services_; }
    // Re-reads, one at a time on a utility thread, every record without a
    // series index or classified by older rules, and merges the fresh
    // records in with upsert (unless the study was removed meanwhile).
    // Holds `indexing` throughout; does nothing while it is set; while the
    // files are read, starts once they are. Main thread; `finished` runs on
    // it at the end.
    void classifyStudies(std::function<void()> finished = {});

    // Ascending id, plain text order, stable.
    static void sortCatalogue(std::vector<StudyRecord>& records);
    static std::vector<StudyRecord> makeWorklist(const std::vector<StudyRecord>& records);

signals:
    void changed();

private:
    // The status colours as stored, and their store.
    std::optional<PlistValue> storedStatusColors() const;
    void storeStatusColors(PlistValue colors);
    void load();
    // What the files held, read on any thread, and its publication on the
    // main thread.
    struct FilesRead;
    static std::shared_ptr<FilesRead> readFiles(const QString& file, const QString& albumsPath,
                                                const std::function<bool(const QString&, const QString&)>& copyFile);
    void publish(FilesRead& read);
    // Ends `reading` with what the worker read (none: it failed, `failure`
    // says why) and runs what waited for it.
    void finishReading(std::shared_ptr<FilesRead> read, const QString& failure = {});
    // The refusal sentence when `path` may not be replaced, else nothing.
    std::optional<QString> refusalFor(const QString& path) const;
    // A change of the catalogue: changes the records as they are on disk
    // when it is written (another process's writes read in first) in place;
    // false when there is nothing to write. Throws Failure to refuse.
    using CatalogueEdit = std::function<bool(std::vector<StudyRecord>& records)>;
    // Applies the edit and writes the result, then publishes it; false when
    // the edit had nothing to write. What another process wrote is
    // published also when the edit is refused. Throws Failure. The main
    // thread never waits for another process: while one holds the lock, the
    // write is queued (true then) and a failure goes to `error`.
    // `written` runs once the edit is written or had nothing to write.
    bool writeCatalogue(CatalogueEdit edit, bool createFolder, std::function<void()> written = {});
    // writeCatalogue with its failure published in `error`; false then.
    bool apply(CatalogueEdit edit, bool createFolder, std::function<void()> written = {});
    static std::vector<StudyRecord> upserted(const std::vector<StudyRecord>& current,
                                             const std::map<QString, StudyRecord>& fresh, bool cataloguedOnly);
    bool upsertImport(const std::map<QString, StudyRecord>& fresh, const RepointVerdicts& verdicts,
                      const ImportOrigins& origins, ImportMerged merged);
    // Remembers what the file at `file_` now holds, and its stamp.
    void noteOnDisk(const std::vector<StudyRecord>& records, std::optional<std::array<std::int64_t, 6>> stamp);

    // A derived series whose catalogue write runs on a worker. Until the
    // main thread publishes it, every write of this process that merges a
    // file written after it adds it again, so that no writer drops it.
    struct SeriesInFlight {
        QString file, study, seriesUID;
        std::int64_t instance = 0;
        StudyRecord derived;  // set by the worker before `written`
        std::atomic<bool> written{false};
    };
    struct InFlight {
        std::mutex mutex;
        std::vector<std::shared_ptr<SeriesInFlight>> series;
    };
    // One catalogue write as data, so that it may run on any thread: what
    // it starts from (taken on the main thread) and what it gave.
    struct CatalogueWrite {
        QString file;
        std::vector<StudyRecord> records;  // to write; then as written
        std::shared_ptr<const std::vector<StudyRecord>> base;  // the file as last read or written
        std::optional<std::array<std::int64_t, 6>> baseStamp;
        std::optional<QString> refusal;
        bool createFolder = false;
        std::function<bool(const QString& from, const QString& to)> copyFile;
        std::shared_ptr<InFlight> inFlight;
        // Added to the records after any merge; marked written once on disk.
        std::shared_ptr<SeriesInFlight> adding;
        // Applied to the records after any merge.
        CatalogueEdit edit;
        // Whether to wait for a lock another process holds; if not, `busy`
        // says the write did not happen.
        bool wait = true;
        bool busy = false;
        // The edit had nothing to write.
        bool unchanged = false;
        // The file as another process wrote it, and the records merged with
        // it before the edit (kept only when there is an edit).
        struct ReadBack {
            std::vector<StudyRecord> records;
            std::optional<std::array<std::int64_t, 6>> stamp;
            std::vector<StudyRecord> merged;
        };
        std::optional<ReadBack> read;
        // Outcome: the new stamp; a damaged file kept aside (its sentence,
        // and whether it could not be copied and may not be replaced).
        std::optional<std::array<std::int64_t, 6>> stamp;
        std::optional<QString> keptAside;
        bool protect = false;
    };
    CatalogueWrite catalogueWrite(std::vector<StudyRecord> records, bool createFolder) const;
    // Touches no member. Throws Failure.
    static void runCatalogueWrite(CatalogueWrite& write);
    // Publishes a damaged file kept aside (also after a failed write).
    void noteKeptAside(const CatalogueWrite& write);
    // Publishes what another process wrote, read during a write that wrote nothing.
    void noteReadBack(CatalogueWrite& write);
    // Adds the series to the record of its study; false when there is none.
    static bool addSeriesTo(std::vector<StudyRecord>& records, const StudyRecord& derived);

    // The key image's steps: taken on the main thread, stored anywhere,
    // published on the main thread (KeyImageStore.cpp).
    struct KeyImageJob;
    std::shared_ptr<KeyImageJob> prepareKeyImage(const QImage& image, const QString& study, const ClinicalMetadata& info);
    static void storeKeyImage(KeyImageJob& job);
    StoredKeyImage publishKeyImage(KeyImageJob& job);
    // removeSeries on the records given; `copies` are the other files of
    // the records that carry instances of the series.
    static bool removeSeriesFrom(std::vector<StudyRecord>& records, const QString& seriesUID, const QString& study,
                                 const std::set<QString>& copies = {});
    // One attempt of writeCatalogue; none when another process holds the
    // lock, and then `edit` is still there.
    std::optional<bool> tryWriteCatalogue(CatalogueEdit& edit, bool createFolder);
    // Queues a write that found the lock held; `attempt` returns false
    // while it still is. The queue is tried in order on a timer.
    void defer(std::function<bool()> attempt);
    void retryPending();
    // One attempt of changeAlbums; false when another process holds the lock.
    bool tryChangeAlbums(const std::function<void(std::vector<StudyAlbum>&)>& edit);
    // Changes a copy of the album with the id and saves it; throws
    // "This album was removed." when there is none.
    void editAlbum(const QString& albumID, const std::function<void(StudyAlbum&)>& edit);
    // Applies the change under the albums' lock to the albums as the file
    // holds them, writes them and publishes them. Throws Failure; while
    // another process holds the lock, it is queued and a failure goes to
    // `error`.
    void changeAlbums(std::function<void(std::vector<StudyAlbum>&)> edit);
    // The albums of the file and its stamp (none while another process
    // writes it, or when the caller holds the lock: `locked`). Failures go
    // to `failure`; `undecodable` is set when the file was read but is not
    // an album list.
    static std::vector<StudyAlbum> readAlbums(const QString& path, std::optional<std::array<std::int64_t, 6>>& stamp,
                                              std::optional<QString>& failure, bool locked = false,
                                              bool* undecodable = nullptr);
    // Watches the database folder, so that another process's writes are
    // read soon after.
    void watchFolder();

    Services services_;
    UserDefaults* defaults_;
    std::optional<PlistValue> unsavedColors_;  // the status colours without user defaults
    std::vector<StudyRecord> records_;
    std::vector<StudyRecord> worklist_;
    std::optional<QString> error_;
    std::vector<QString> errors_;
    std::vector<StudyAlbum> albums_;
    bool indexing_ = false;
    bool reading_ = false;
    // What waits for the files to be read, oldest first; and whether the
    // folder watch asked for a re-read meanwhile.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> afterRead_;
    bool refreshAfterRead_ = false;
    QString file_;
    // Files that exist but were not loaded and may not be replaced, with
    // the sentence that says why.
    std::map<QString, QString> protected_;
    // The catalogue as this store last read or wrote it, and the stamp of
    // that file (none: unknown, read again before the next write).
    std::shared_ptr<const std::vector<StudyRecord>> onDisk_;
    std::optional<std::array<std::int64_t, 6>> onDiskStamp_;
    // Counts the changes of `records_`: a worker's result replaces them
    // only when none came since it started.
    std::uint64_t generation_ = 0;
    std::shared_ptr<const PreparedWorklist> prepared_;
    std::uint64_t preparedGeneration_ = 0;
    std::shared_ptr<InFlight> inFlight_ = std::make_shared<InFlight>();
    // The stamp of the albums file as last read or written.
    std::optional<std::array<std::int64_t, 6>> albumsStamp_;
    // The folder watched, and the pause that gathers its changes.
    QString watchedFolder_;
    QTimer* refreshTimer_ = nullptr;
    // Writes that wait for another process's lock, oldest first.
    std::deque<std::function<bool()>> pending_;
    QTimer* retryTimer_ = nullptr;
    QElapsedTimer waitingSince_;
    bool waiting_ = false;
};

// The failures as one alert shows them: each in its own paragraph.
QString joinedErrors(const std::vector<QString>& errors);

}  // namespace cardenor
