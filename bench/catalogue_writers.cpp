// Several processes writing one study catalogue, as two windows started on
// one profile do: each process opens the catalogue once, as a window does at
// start-up, and then imports studies of its own and comments on studies
// the others imported, each change a whole write. At the end the
// catalogue is read once more and every study any process imported is
// looked for; the program prints the count of writes, the studies expected
// and found, and the comments kept.
//
//   catalogue_writers [processes = 2] [imports per process = 50]
//
// Also the damaged-catalogue check: the final catalogue is cut in half
// and opened again; the program prints how many records the store kept.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <set>

#include "database/StudyDatabase.h"

using namespace cardenor;

namespace {

StudyRecord importedStudy(const QString& id)
{
    StudyRecord r;
    r.id = id;
    r.patient = QStringLiteral("BENCH^PATIENT");
    r.age = QStringLiteral("050Y");
    r.patientID = QStringLiteral("B1");
    r.date = QStringLiteral("2024-01-31");
    r.title = QStringLiteral("PET/CT");
    r.folder = QStringLiteral("/data/") + id;
    r.files = std::set<QString>{QStringLiteral("/data/") + id + QStringLiteral("/1.dcm")};
    r.modalities = {QStringLiteral("PT")};
    r.importedAt = Date{1000};
    return r;
}

int child(const QString& file, int process, int imports)
{
    StudyDatabase db(file);
    std::mt19937 random(unsigned(process) * 7919u + 1u);
    for (int i = 0; i < imports; ++i) {
        const QString id = QStringLiteral("%1.%2").arg(process).arg(i);
        if (!db.upsert({{id, importedStudy(id)}})) {
            std::fprintf(stderr, "process %d: %s\n", process, qPrintable(db.error().value_or(QString())));
            return 1;
        }
        // A comment on a study some process imported, as the reader marks one.
        const auto& records = db.records();
        const StudyRecord& target = records[std::uniform_int_distribution<std::size_t>(0, records.size() - 1)(random)];
        db.setComment(QStringLiteral("seen by %1").arg(process), target.id);
    }
    return db.error() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == u"--child") return child(args[2], args[3].toInt(), args[4].toInt());

    const int processes = args.size() > 1 ? args[1].toInt() : 2;
    const int imports = args.size() > 2 ? args[2].toInt() : 50;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("db/Studies.json"));
    {
        StudyDatabase seed(file);
        seed.save({importedStudy(QStringLiteral("seed.1")), importedStudy(QStringLiteral("seed.2"))});
    }

    std::vector<std::unique_ptr<QProcess>> running;
    for (int p = 0; p < processes; ++p) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(app.applicationFilePath(), {QStringLiteral("--child"), file, QString::number(p), QString::number(imports)});
        running.push_back(std::move(process));
    }
    int failed = 0;
    for (auto& process : running)
        if (!process->waitForFinished(-1) || process->exitCode() != 0) ++failed;

    StudyDatabase result(file);
    std::set<QString> found;
    int commented = 0;
    for (const StudyRecord& record : result.records()) {
        found.insert(record.id);
        if (!record.comment.isEmpty()) ++commented;
    }
    int lost = 0;
    for (int p = 0; p < processes; ++p)
        for (int i = 0; i < imports; ++i)
            if (!found.contains(QStringLiteral("%1.%2").arg(p).arg(i))) ++lost;
    const int expected = processes * imports + 2;
    std::printf("processes %d, writes %d, failed processes %d\n", processes, processes * imports * 2, failed);
    std::printf("studies expected %d, found %zu, lost %d; studies with a comment %d\n", expected, found.size(), lost,
                commented);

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
    return lost == 0 && failed == 0 ? 0 : 1;
}
