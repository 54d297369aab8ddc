// Several processes writing one study catalogue, as two windows started on
// one profile do: each process opens the catalogue once, as a window does at
// start-up, and then, each change a whole write from what it last read:
//   - imports its own half of a study every process imports a part of
//     (series and files of its own);
//   - imports a study of its own and comments on one another process
//     imported (an edit from a stale list);
//   - imports a study and deletes it, and comments on one another process
//     deleted (which must be refused, not bring the study back);
//   - creates an album.
// At the end the catalogue and the albums are read once more and the
// program prints what was lost: files and series of the shared studies,
// studies, comments, albums, and deleted studies that came back.
//
// Then a round of re-index and retention clean-up against imports in the
// other processes, on a database of real files: each process, each round,
//   - catalogues a study as imported by copying long ago (expired);
//   - imports (linked) a series of its own into one shared study, which the
//     others' re-indexes read meanwhile, and a study of its own, and then
//     changes the series' file (so that a re-index replaces the record);
//   - deletes the expired study and imports it again, while the others'
//     clean-ups, from lists read before, may still see it expired;
//   - re-indexes the whole catalogue and runs the clean-up ("30 Days").
// It prints the series and files of the shared study lost, the studies
// lost, the studies imported again that are gone or expired, and the files
// the catalogue names that are missing on disk.
//
//   catalogue_writers [processes = 2] [rounds per process = 50] [maintenance rounds = 10]
//
// Also the damaged-catalogue check: the final catalogue is cut in half
// and opened again; the program prints how many records the store kept.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "BenchSlices.h"
#include "database/DatabaseFolderChange.h"
#include "database/DatabaseImport.h"
#include "database/RetentionCleanup.h"
#include "database/StudyDatabase.h"
#include "preferences/StationConfiguration.h"

using namespace cardenor;

namespace {

StudyRecord importedStudy(const QString& id, const QString& part = QStringLiteral("1"))
{
    StudyRecord r;
    r.id = id;
    r.patient = QStringLiteral("BENCH^PATIENT");
    r.age = QStringLiteral("050Y");
    r.patientID = QStringLiteral("B1");
    r.date = QStringLiteral("2024-01-31");
    r.title = QStringLiteral("PET/CT");
    r.folder = QStringLiteral("/data/") + id;
    const QString file = QStringLiteral("/data/") + id + u'/' + part + QStringLiteral(".dcm");
    r.files = std::set<QString>{file};
    r.modalities = {QStringLiteral("PT")};
    SeriesIndex series;
    series.id = part;
    series.name = QStringLiteral("Series ") + part;
    series.modality = QStringLiteral("PT");
    series.images.emplace(part, SeriesIndex::Instance{file, 1, 1});
    r.series = SeriesMap{{part, series}};
    r.importedAt = Date{1000};
    return r;
}

QString sharedID(int round) { return QStringLiteral("shared.%1").arg(round); }
QString ownID(int process, int round) { return QStringLiteral("own.%1.%2").arg(process).arg(round); }
QString goneID(int process, int round) { return QStringLiteral("gone.%1.%2").arg(process).arg(round); }
QString albumName(int process, int round) { return QStringLiteral("album.%1.%2").arg(process).arg(round); }

// As the window's event loop does: the writes that wait for another
// process's lock are made before the next step.
void settle(StudyDatabase& db)
{
    while (db.writesPending()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

bool lists(const StudyDatabase& db, const QString& id)
{
    return std::any_of(db.records().begin(), db.records().end(), [&](const StudyRecord& r) { return r.id == id; });
}

// Prints the ids of the studies of the other process it commented on, one
// a line.
int child(const QString& file, int process, int processes, int rounds)
{
    StudyDatabase db(file);
    const int other = (process + 1) % processes;
    const QString seen = QStringLiteral("seen by %1").arg(process);
    for (int i = 0; i < rounds; ++i) {
        db.upsert({{sharedID(i), importedStudy(sharedID(i), QString::number(process))}});
        settle(db);
        db.upsert({{ownID(process, i), importedStudy(ownID(process, i))}});
        settle(db);
        db.upsert({{goneID(process, i), importedStudy(goneID(process, i))}});
        settle(db);
        db.deleteStudies({goneID(process, i)});
        settle(db);

        // Edits from a list that may be stale: a study the other process
        // imported (kept when it is there), and one it deleted (refused).
        for (const QString& target : {ownID(other, i), goneID(other, i)}) {
            if (!lists(db, target)) continue;
            db.setError(std::nullopt);
            db.setComment(seen, target);
            settle(db);
            const auto found = std::find_if(db.records().begin(), db.records().end(),
                                            [&](const StudyRecord& r) { return r.id == target; });
            if (target == ownID(other, i) && !db.error() && found != db.records().end() && found->comment == seen)
                std::printf("%s\n", qPrintable(target));
        }
        db.setError(std::nullopt);

        StudyAlbum album = StudyAlbum::makeNew();
        album.name = albumName(process, i);
        try {
            db.saveAlbum(album);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "process %d: %s\n", process, error.what());
            return 1;
        }
        settle(db);
    }
    std::fflush(stdout);
    if (db.error()) std::fprintf(stderr, "process %d: %s\n", process, qPrintable(*db.error()));
    return db.error() ? 1 : 0;
}

// The round of re-index and clean-up.

constexpr double day = 86400;

QString sharedStudyUID() { return QStringLiteral("2.25.500"); }
QString ownStudyUID(int process, int round) { return QStringLiteral("2.25.600.%1.%2").arg(process + 1).arg(round + 1); }
QString againStudyUID(int process, int round) { return QStringLiteral("2.25.700.%1.%2").arg(process + 1).arg(round + 1); }
// The series a process adds to the shared study in a round (0: the seed's).
int sharedSeries(int process, int round) { return (process + 1) * 1000 + round + 1; }

QString sourceFolder(const QString& root, const QString& kind, int process, int round)
{
    return root + QStringLiteral("/source/%1/%2-%3").arg(kind).arg(process).arg(round);
}

void writeSlices(const QString& folder, const QString& study, int series, int count, const std::string& description = {})
{
    QDir().mkpath(folder);
    for (int k = 0; k < count; ++k) {
        const std::vector<std::uint8_t> bytes = bench::ctSlice(series, k, study.toStdString(), description);
        std::ofstream((folder + QStringLiteral("/IM%1").arg(k)).toStdString(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

StationConfiguration importSettings(const QString& database, bool copy)
{
    StationConfiguration settings;
    settings.databasePath = database;
    settings.importMode = copy ? DatabaseFiles::copyImportMode : QStringLiteral("Link Files in Place");
    return settings;
}

// What a read of a study that another process removed or emptied meanwhile
// says; not a loss.
bool readMetARemovedStudy(const QString& message)
{
    return message == u"A study could not be read. Its original index was kept." ||
           message == u"Some source images are unavailable. The existing index was kept for the affected study.";
}

// Each round: a study as imported by copying 400 days ago (its copies as
// old), which the others' clean-ups may remove meanwhile; a series of the
// shared study and a study of its own imported, and the series' file then
// changed, so that the re-indexes have something to replace; the old study
// deleted and imported again; a re-index; a clean-up.
int maintenanceChild(const QString& root, int process, int rounds)
{
    const QString database = root + QStringLiteral("/db");
    StudyDatabase db(database + QStringLiteral("/Studies.json"));
    int tolerated = 0;
    const auto check = [&]() -> bool {
        settle(db);
        for (const QString& message : db.errors()) {
            if (!readMetARemovedStudy(message)) {
                std::fprintf(stderr, "process %d: %s\n", process, qPrintable(message));
                return false;
            }
            ++tolerated;
        }
        db.setError(std::nullopt);
        return true;
    };
    const auto imported = [&](int kind, int round) {
        const char* kinds[] = {"shared", "own", "again"};
        return DatabaseFiles::importDICOM(sourceFolder(root, QString::fromLatin1(kinds[kind]), process, round),
                                          importSettings(database, kind == 2))
            .catalog;
    };
    const struct timespec longAgo[2] = {{std::time(nullptr) - 400 * 86400, 0}, {std::time(nullptr) - 400 * 86400, 0}};
    try {
        for (int i = 0; i < rounds; ++i) {
            std::map<QString, StudyRecord> old = imported(2, i);
            for (auto& [key, record] : old) {
                record.importedAt = Date::now() + -400 * day;
                for (const QString& copy : record.files)
                    ::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), longAgo, 0);
            }
            db.upsert(old);
            if (!check()) return 1;
            db.upsert(imported(0, i));
            db.upsert(imported(1, i));
            if (!check()) return 1;
            const int series = sharedSeries(process, i);
            writeSlices(sourceFolder(root, QStringLiteral("shared"), process, i), sharedStudyUID(), series, 1,
                        "Revised " + std::to_string(series));
            db.deleteStudies({againStudyUID(process, i)});
            db.upsert(imported(2, i));
            if (!check()) return 1;
            bool done = false;
            DatabaseFiles::reindex(db, [&] { done = true; });
            while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!check()) return 1;
            DatabaseFiles::removeExpiredStudies({}, db, QStringLiteral("30 Days"));
            if (!check()) return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "process %d: %s\n", process, error.what());
        return 1;
    }
    std::printf("%d\n", tolerated);
    std::fflush(stdout);
    return 0;
}

// Runs the round in `processes` processes on a new database under `root`;
// true when nothing was lost.
bool maintenanceRound(QCoreApplication& app, const QString& root, int processes, int rounds)
{
    const QString database = root + QStringLiteral("/db");
    writeSlices(sourceFolder(root, QStringLiteral("shared"), -1, 0), sharedStudyUID(), 0, 2);
    for (int p = 0; p < processes; ++p)
        for (int i = 0; i < rounds; ++i) {
            writeSlices(sourceFolder(root, QStringLiteral("shared"), p, i), sharedStudyUID(), sharedSeries(p, i), 1);
            writeSlices(sourceFolder(root, QStringLiteral("own"), p, i), ownStudyUID(p, i), 1, 1);
            writeSlices(sourceFolder(root, QStringLiteral("again"), p, i), againStudyUID(p, i), 1, 2);
        }
    {
        StudyDatabase store(database + QStringLiteral("/Studies.json"));
        if (!store.upsert(DatabaseFiles::importDICOM(sourceFolder(root, QStringLiteral("shared"), -1, 0),
                                                     importSettings(database, false))
                              .catalog))
            return false;
    }

    std::vector<std::unique_ptr<QProcess>> running;
    for (int p = 0; p < processes; ++p) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(app.applicationFilePath(), {QStringLiteral("--maintenance-child"), root, QString::number(p),
                                                   QString::number(rounds)});
        running.push_back(std::move(process));
    }
    int failed = 0, tolerated = 0;
    for (auto& process : running) {
        if (!process->waitForFinished(-1) || process->exitCode() != 0) ++failed;
        std::fputs(process->readAllStandardError().constData(), stderr);
        tolerated += process->readAllStandardOutput().trimmed().toInt();
    }

    StudyDatabase result(database + QStringLiteral("/Studies.json"));
    std::map<QString, const StudyRecord*> found;
    for (const StudyRecord& record : result.records()) found.emplace(record.id, &record);
    int seriesLost = 0, filesLost = 0, studiesLost = 0, againGone = 0, missing = 0, files = 0;
    const auto shared = found.find(sharedStudyUID());
    for (int p = 0; p < processes; ++p)
        for (int i = 0; i < rounds; ++i) {
            const QString series = sharedStudyUID() + QStringLiteral(".%1").arg(sharedSeries(p, i));
            const QString file = sourceFolder(root, QStringLiteral("shared"), p, i) + QStringLiteral("/IM0");
            if (shared == found.end() || !shared->second->series || !shared->second->series->contains(series))
                ++seriesLost;
            if (shared == found.end() || !shared->second->files.contains(file)) ++filesLost;
            if (!found.contains(ownStudyUID(p, i))) ++studiesLost;
            const auto again = found.find(againStudyUID(p, i));
            if (again == found.end() || !again->second->importedAt || *again->second->importedAt < Date::now() + -day)
                ++againGone;
        }
    for (const StudyRecord& record : result.records())
        for (const QString& file : record.files) {
            ++files;
            struct stat info {};
            if (::stat(QFile::encodeName(file).constData(), &info) != 0) ++missing;
        }
    std::printf("re-index and clean-up against imports: processes %d, rounds %d, failed processes %d\n", processes,
                rounds, failed);
    std::printf("shared study: %d series added, series lost %d, files lost %d; studies lost %d; studies imported "
                "again gone or expired %d of %d\n",
                processes * rounds, seriesLost, filesLost, studiesLost, againGone, processes * rounds);
    std::printf("catalogued files %d, missing on disk %d; re-reads that met a study removed meanwhile %d\n", files,
                missing, tolerated);
    return failed == 0 && seriesLost + filesLost + studiesLost + againGone + missing == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == u"--child")
        return child(args[2], args[3].toInt(), args[4].toInt(), args[5].toInt());
    if (args.size() == 5 && args[1] == u"--maintenance-child")
        return maintenanceChild(args[2], args[3].toInt(), args[4].toInt());

    const int processes = std::max(2, args.size() > 1 ? args[1].toInt() : 2);
    const int rounds = args.size() > 2 ? args[2].toInt() : 50;
    const int maintenanceRounds = args.size() > 3 ? args[3].toInt() : 10;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("db/Studies.json"));
    {
        StudyDatabase seed(file);
        seed.save({importedStudy(QStringLiteral("seed.1")), importedStudy(QStringLiteral("seed.2"))});
    }

    std::vector<std::unique_ptr<QProcess>> running;
    for (int p = 0; p < processes; ++p) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->setReadChannel(QProcess::StandardOutput);
        process->start(app.applicationFilePath(), {QStringLiteral("--child"), file, QString::number(p),
                                                   QString::number(processes), QString::number(rounds)});
        running.push_back(std::move(process));
    }
    int failed = 0;
    std::map<QString, QString> comments;  // study → the comment its editor saw written
    for (int p = 0; p < processes; ++p) {
        QProcess& process = *running[std::size_t(p)];
        if (!process.waitForFinished(-1) || process.exitCode() != 0) ++failed;
        std::fputs(process.readAllStandardError().constData(), stderr);
        for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) comments.emplace(QString::fromUtf8(line), QStringLiteral("seen by %1").arg(p));
    }

    StudyDatabase result(file);
    std::map<QString, const StudyRecord*> found;
    for (const StudyRecord& record : result.records()) found.emplace(record.id, &record);

    int studiesLost = 0, filesLost = 0, seriesLost = 0, commentsLost = 0, deletesUndone = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto shared = found.find(sharedID(i));
        if (shared == found.end()) {
            ++studiesLost;
            filesLost += processes;
            seriesLost += processes;
        } else {
            for (int p = 0; p < processes; ++p) {
                const QString part = QString::number(p);
                if (!shared->second->files.contains(QStringLiteral("/data/") + sharedID(i) + u'/' + part + QStringLiteral(".dcm")))
                    ++filesLost;
                if (!shared->second->series || !shared->second->series->contains(part)) ++seriesLost;
            }
        }
        for (int p = 0; p < processes; ++p) {
            if (!found.contains(ownID(p, i))) ++studiesLost;
            if (found.contains(goneID(p, i))) ++deletesUndone;
        }
    }
    for (const auto& [id, comment] : comments) {
        const auto study = found.find(id);
        if (study == found.end() || study->second->comment != comment) ++commentsLost;
    }
    std::set<QString> albums;
    for (const StudyAlbum& album : result.albums()) albums.insert(album.name);
    int albumsLost = 0;
    for (int p = 0; p < processes; ++p)
        for (int i = 0; i < rounds; ++i)
            if (!albums.contains(albumName(p, i))) ++albumsLost;

    std::printf("processes %d, rounds %d, failed processes %d\n", processes, rounds, failed);
    std::printf("shared studies %d of %d parts each: files lost %d, series lost %d\n", rounds, processes, filesLost,
                seriesLost);
    std::printf("studies lost %d; comments written %zu, lost %d; deleted studies back %d; albums %d, lost %d\n",
                studiesLost, comments.size(), commentsLost, deletesUndone, processes * rounds, albumsLost);

    // Cut in half: the records before the cut are kept.
    QFile whole(file);
    if (!whole.open(QIODevice::ReadOnly)) return 1;
    const QByteArray bytes = whole.readAll();
    whole.close();
    QFile cut(file);
    if (!cut.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();
    StudyDatabase damaged(file);
    std::printf("catalogue cut in half: %zu of %zu records kept\n", damaged.records().size(), found.size());
    const bool lost = studiesLost + filesLost + seriesLost + commentsLost + deletesUndone + albumsLost > 0;
    const bool maintained =
        maintenanceRound(app, dir.filePath(QStringLiteral("maintenance")), processes, maintenanceRounds);
    return !lost && failed == 0 && maintained ? 0 : 1;
}
