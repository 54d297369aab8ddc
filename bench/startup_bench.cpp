// startup_bench [studies ...] [--instances I] [--runs R]
//
// The time from the start of the program to the launcher's first paint, to
// the catalogue's publication once read, and to the first paint of the
// launcher's table with the catalogue's rows in it, and the longest time
// the main thread stayed away from its event loop from the first paint
// until a second after the rows were painted, over a
// catalogue of each size given (1 and 20,000 studies by default, 60
// instances each, as catalogue_bench makes them). Each run is a fresh
// process started as the workstation starts (the application, the theme,
// `CardenorApp` with every real service, its first window); the runs
// alternate between the sizes, 5 of each by default, and the medians are
// printed last.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise
// (QT_QPA_PLATFORM=xcb under xvfb-run for the real window), with private
// settings and database folders.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchCatalogue.h"
#include "BenchSupport.h"
#include "WindowProcess.h"
#include "app/CardenorApp.h"
#include "app/StudySession.h"
#include "app/ViewerWindow.h"
#include "app/Workstation.h"
#include "database/CatalogueFile.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherTableModel.h"
#include "launcher/views/LauncherTable.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "platform/FreedMemory.h"
#include "preferences/StationPreferences.h"
#include "theme/Theme.h"

using namespace cardenor;

namespace {

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(bench::Clock::now().time_since_epoch()).count();
}

// Notes the first paint of anything in the launcher, and the first paint of
// its table with rows; quits a second after the latter, so that the
// longest stall of the event loop (`Heartbeat`) covers what follows the
// catalogue's publication too.
class PaintWatch : public QObject {
public:
    PaintWatch(std::int64_t startNs, ViewerWindow& window) : start_(startNs), window_(window) {}
    double first = -1, filled = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || filled >= 0) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        StudyDatabaseLauncher* launcher = window_.session() && window_.session()->workstation()
                                              ? window_.session()->workstation()->launcher()
                                              : nullptr;
        if (!widget || !launcher || !launcher->isAncestorOf(widget)) return false;
        const double seconds = double(nowNs() - start_) * 1e-9;
        if (first < 0) first = seconds;
        LauncherTable* table = launcher->findChild<LauncherTable*>();
        if (table && widget == table->viewport() && table->tableModel().rowCount() > 0) {
            filled = seconds;
            QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    std::int64_t start_;
    ViewerWindow& window_;
};

// The longest time the main thread stayed away from its event loop once the
// launcher had painted: the gap between two turns of a timer that asks for
// every 2 ms.
class Heartbeat : public QObject {
public:
    explicit Heartbeat(const PaintWatch& watch) : watch_(watch)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const std::int64_t now = nowNs();
            if (watch_.first >= 0 && last_ > 0 && double(now - last_) * 1e-9 > longest) {
                longest = double(now - last_) * 1e-9;
                longestEnded = now;
            }
            last_ = now;
        });
        timer_.start(2);
    }
    double longest = 0;
    std::int64_t longestEnded = 0;

private:
    const PaintWatch& watch_;
    QTimer timer_;
    std::int64_t last_ = 0;
};

// One start of the workstation over `catalogue`, as main() starts it.
int child(int argc, char** argv, const QString& catalogue, std::int64_t startNs)
{
    std::signal(SIGXFSZ, SIG_IGN);
    keepLargeBlocksMapped();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cardenor"));
    QApplication::setOrganizationName(QStringLiteral("Cardenor"));
    Theme theme(StationPreferences::shared());
    ShellServices services;
    services.catalogueFile = catalogue;
    CardenorApp app(services);
    double read = -1;
    QObject::connect(&app.database(), &StudyDatabase::changed, [&] {
        if (read < 0 && !app.database().reading()) read = double(nowNs() - startNs) * 1e-9;
    });
    ViewerWindow* window = app.openWindow();
    PaintWatch watch(startNs, *window);
    application.installEventFilter(&watch);
    const Heartbeat heartbeat(watch);
    // Why the loop ended, when not because the rows were painted: the
    // first cause seen, with its time. Qt's quit() closes the windows, so
    // a window closed after the 60 s limit is the limit's doing.
    QString ended;
    const auto because = [&](const QString& cause) {
        if (ended.isEmpty()) ended = cause + QStringLiteral(" at %1 s").arg(double(nowNs() - startNs) * 1e-9, 0, 'f', 3);
    };
    QTimer::singleShot(60000, &application, [&] {
        because(QStringLiteral("the 60 s limit"));
        QCoreApplication::quit();
    });
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, [&] { because(QStringLiteral("the last window closed")); });
    QObject::connect(window, &QObject::destroyed, [&] { because(QStringLiteral("the window deleted")); });
    QApplication::exec();
    std::printf("first paint %.3f s, rows painted %.3f s, catalogue read %.3f s, longest stall %.3f s\n", watch.first,
                watch.filled, read, heartbeat.longest);
    if (std::getenv("STARTUP_BENCH_STALL"))
        std::fprintf(stderr, "the longest stall ended at %.3f s\n", double(heartbeat.longestEnded - startNs) * 1e-9);
    if (watch.filled < 0)
        std::printf("the event loop ended: %s\n", ended.isEmpty() ? "asked to quit by something else" : qPrintable(ended));
    std::fflush(stdout);
    // Without tearing down: the GPU engine may still be starting on its
    // thread, which the end of the process does not wait for.
    std::_Exit(watch.filled >= 0 ? 0 : 1);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? -1 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--child")
        return child(argc, argv, QString::fromLocal8Bit(argv[2]), std::stoll(argv[3]));

    std::vector<int> sizes;
    int instances = 60, runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--instances" && i + 1 < argc) instances = std::atoi(argv[++i]);
        else if (option == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (!option.empty() && option[0] != '-') sizes.push_back(std::atoi(argv[i]));
        else {
            std::fprintf(stderr, "usage: startup_bench [studies ...] [--instances I] [--runs R]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes = {1, 20000};
    const auto home = bench::prepareWindowProcess("startup-bench", 0);
    if (!home) return 1;
    QCoreApplication application(argc, argv);

    // One database folder per size, written as the store writes it.
    std::map<int, QString> catalogues;
    for (int size : sizes) {
        const QString folder = home->filePath(QStringLiteral("Database-%1").arg(size));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/Studies.json");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !CatalogueFile::write(makeCatalogue(size, instances), file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("catalogue: %d studies x %d instances, %.0f MB\n", size, instances, double(file.size()) / 1e6);
        catalogues[size] = path;
    }
    std::fflush(stdout);

    std::map<int, std::vector<double>> firsts, filled, reads, stalls;
    for (int run = 1; run <= runs; ++run)
        for (int size : sizes) {
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const std::int64_t start = nowNs();
            process.start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--child"), catalogues[size], QString::number(start)});
            if (!process.waitForFinished(90000) || process.exitStatus() != QProcess::NormalExit ||
                process.exitCode() != 0) {
                // How the child ended, not QProcess's "Unknown error" of a child that simply returned 1.
                const QString how = process.state() != QProcess::NotRunning ? QStringLiteral("still running after 90 s")
                                    : process.exitStatus() == QProcess::CrashExit
                                        ? QStringLiteral("ended by a signal: ") + process.errorString()
                                        : QStringLiteral("exit status %1").arg(process.exitCode());
                std::fprintf(stderr, "run %d, %d studies: the launcher did not paint its rows (%s; %s)\n", run, size,
                             process.readAllStandardOutput().trimmed().replace('\n', "; ").constData(), qPrintable(how));
                return 1;
            }
            const QByteArray out = process.readAllStandardOutput().trimmed();
            double first = -1, rows = -1, read = -1, stall = -1;
            if (std::sscanf(out.constData(),
                            "first paint %lf s, rows painted %lf s, catalogue read %lf s, longest stall %lf s", &first,
                            &rows, &read, &stall) != 4) {
                std::fprintf(stderr, "unexpected output: %s\n", out.constData());
                return 1;
            }
            firsts[size].push_back(first);
            filled[size].push_back(rows);
            reads[size].push_back(read);
            stalls[size].push_back(stall);
            std::printf("run %d, %d studies: first paint %.3f s, catalogue read %.3f s, rows painted %.3f s, longest "
                        "stall %.3f s\n",
                        run, size, first, read, rows, stall);
            std::fflush(stdout);
        }
    for (int size : sizes)
        std::printf("%d studies: median first paint %.3f s, catalogue read %.3f s, rows painted %.3f s, longest stall "
                    "%.3f s (the longest of all runs %.3f s)\n",
                    size, median(firsts[size]), median(reads[size]), median(filled[size]), median(stalls[size]),
                    *std::max_element(stalls[size].begin(), stalls[size].end()));
    return 0;
}
