// The storage page's usage text: one storageSummary of a database folder.
//   storage_bench FOLDER [--make FILES] [--threads N] [--runs R]
// --make fills an empty or missing FOLDER first with FILES small files (a
// thousand per sub-folder, as managed copies lie). One untimed walk warms
// the cache; then R walks (3) are timed and the median is printed.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ConfineThreads.h"
#include "database/RetentionCleanup.h"

using namespace cardenor;

namespace {

bool makeTree(const QString& folder, int files)
{
    const QByteArray payload(700, 'x');  // about one small DICOM header's worth
    for (int index = 0; index < files; ++index) {
        const QString sub = QStringLiteral("%1/series-%2").arg(folder).arg(index / 1000, 4, 10, QLatin1Char('0'));
        if (index % 1000 == 0 && !QDir().mkpath(sub)) return false;
        QFile file(QStringLiteral("%1/image-%2.dcm").arg(sub).arg(index));
        if (!file.open(QIODevice::WriteOnly) || file.write(payload) != payload.size()) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: storage_bench FOLDER [--make FILES] [--threads N] [--runs R]\n");
        return 2;
    }
    const QString folder = QDir(arguments[1]).absolutePath();
    const auto option = [&](const char* name, int fallback) {
        const int at = int(arguments.indexOf(QString::fromLatin1(name)));
        return at > 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
    };
    const int make = option("--make", 0);
    const int threads = option("--threads", 0);
    const int runs = std::max(1, option("--runs", 3));
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine to %d processors\n", threads);
        return 2;
    }
    if (make > 0 && QDir(folder).isEmpty() && !makeTree(folder, make)) {
        std::fprintf(stderr, "cannot fill %s\n", qPrintable(folder));
        return 1;
    }

    DatabaseFiles::storageSummary(folder);  // warms the cache
    std::vector<double> seconds;
    QString usage;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        usage = DatabaseFiles::storageSummary(folder);
        seconds.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%s\n", qPrintable(usage));
    std::printf("storageSummary: median %.3f s, best %.3f s over %d walks (warm cache%s)\n", seconds[seconds.size() / 2],
                seconds.front(), runs, threads > 0 ? qPrintable(QStringLiteral(", %1 processors").arg(threads)) : "");
    return 0;
}
