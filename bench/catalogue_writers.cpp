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
//   catalogue_writers [processes = 2] [rounds per process = 50]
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

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "database/StudyDatabase.h"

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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == u"--child")
        return child(args[2], args[3].toInt(), args[4].toInt(), args[5].toInt());

    const int processes = std::max(2, args.size() > 1 ? args[1].toInt() : 2);
    const int rounds = args.size() > 2 ? args[2].toInt() : 50;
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
    return !lost && failed == 0 ? 0 : 1;
}
