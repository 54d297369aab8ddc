// The launcher's series preview over a real study: catalogues the folder
// into a temporary database, shows the preview panel offscreen with no
// study, then gives it the study with the most series, with an empty
// thumbnail cache, and prints for each card
// the time until its thumbnail shows and the longest interval of a 5 ms
// main-thread timer meanwhile (building and painting the cards included).
// Then shows the panel of no study and of that study again (cache hits) and
// prints the renders counted.
//
//   preview_bench FOLDER [--threads N]

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "ConfineThreads.h"
#include "database/DatabaseImport.h"
#include "launcher/LauncherThumbnails.h"
#include "launcher/views/LauncherSeriesPreview.h"
#include "launcher/views/SeriesPreviewCard.h"
#include "preferences/StationConfiguration.h"

using namespace cardenor;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string folder;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (!option.empty() && option[0] != '-' && folder.empty()) folder = option;
        else {
            std::fprintf(stderr, "usage: preview_bench FOLDER [--threads N]\n");
            return 2;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: preview_bench FOLDER [--threads N]\n");
        return 2;
    }
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return 2;
    }
    QApplication application(argc, argv);

    QTemporaryDir scratch;
    StationConfiguration settings;
    settings.databasePath = scratch.filePath("db");
    settings.importMode = QStringLiteral("Link Files in Place");
    const StudyImport result = DatabaseFiles::importDICOM(QString::fromStdString(folder), settings);
    const StudyRecord* chosen = nullptr;
    for (const auto& [key, record] : result.catalog)
        if (record.series && (!chosen || record.series->size() > chosen->series->size())) chosen = &record;
    if (!chosen) {
        std::fprintf(stderr, "no study with series in %s\n", folder.c_str());
        return 1;
    }
    std::printf("%s: %zu series\n", folder.c_str(), chosen->series->size());

    auto renders = std::make_shared<std::atomic<int>>(0);
    const ThumbnailRenderer counting = [renders](const QString& file, std::int64_t frames, const QString& id,
                                                 const CancellationToken& token) {
        ++*renders;
        return renderThumbnail(file, frames, id, token);
    };
    LauncherThumbnailCache::images().clear();
    LauncherPreviewSelection selection;

    // The longest gap between ticks of a 5 ms timer: how long the main thread was busy.
    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    // The panel shows in the launcher window before a study is chosen, with
    // "Select a study": window, fonts and style are there already. What is
    // measured is the panel showing its first study.
    const std::vector<SeriesIndex> series = LauncherSeriesPreview::orderedSeries(*chosen);
    std::vector<double> shown(series.size(), -1);
    LauncherSeriesPreview panel(std::nullopt, selection, {}, counting);
    // A sidebar of a launcher window, made taller when the study has more
    // rows of series than that shows, so that every card comes on screen.
    const int columns = LauncherSeriesPreview::columnCount(400 - 24 - 16);
    const int rows = int(series.size() + columns - 1) / columns;
    panel.resize(400, std::max(900, 80 + rows * (SeriesPreviewCard::heightFor(panel.font()) + 10)));
    panel.show();
    QApplication::processEvents();
    // Cards are built as their rows come into view: time each from its creation on.
    QObject::connect(&panel, &LauncherSeriesPreview::cardCreated, [&](SeriesPreviewCard* card) {
        const auto found = std::find_if(series.begin(), series.end(),
                                        [&](const SeriesIndex& s) { return s.id == card->series().id; });
        const std::size_t i = std::size_t(found - series.begin());
        const auto mark = [&, i] {
            if (shown[i] < 0) shown[i] = double(clock.nsecsElapsed()) / 1e6;
        };
        if (card->isFinished()) mark();
        QObject::connect(card, &SeriesPreviewCard::thumbnailFinished, mark);
    });

    clock.start();
    ticker.start();
    panel.setRecord(*chosen);
    const double built = double(clock.nsecsElapsed()) / 1e6;
    QApplication::processEvents();
    const double firstPass = double(clock.nsecsElapsed()) / 1e6;
    std::printf("study set in %.1f ms, first event pass (layout, paint) done at %.1f ms\n", built, firstPass);
    QElapsedTimer limit;
    limit.start();
    while (std::any_of(shown.begin(), shown.end(), [](double t) { return t < 0; }) && limit.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const SeriesPreviewCard* card = panel.card(series[i].id);
        std::printf("  %-40s %8.1f ms %s\n", series[i].name.toStdString().c_str(), shown[i],
                    !card || card->thumbnail().isNull() ? "(no image)" : "");
    }
    std::printf("slowest thumbnail: %.1f ms; longest main-thread interval: %lld ms; renders: %d\n",
                *std::max_element(shown.begin(), shown.end()), static_cast<long long>(longestGap), renders->load());

    const int before = *renders;
    longestGap = 0;
    lastTick = clock.elapsed();
    const auto again = bench::Clock::now();
    panel.setRecord(std::nullopt);
    panel.setRecord(*chosen);
    QApplication::processEvents();
    std::size_t cached = 0;
    for (const SeriesPreviewCard* card : panel.cards()) cached += card->boxContent() == QStringLiteral("image");
    std::printf("shown again: %zu of %zu from the cache in %.1f ms, renders %d\n", cached, panel.cards().size(),
                bench::secondsSince(again) * 1000, renders->load() - before);
    return 0;
}
