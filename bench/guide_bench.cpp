// The user guide's search as a reader types: for a fixed list of queries,
// typed one letter at a time, each keystroke builds the chapter results of
// the whole manual and the highlights of every text of the shown article
// ("model"), and then again the guide's list and article as widgets
// ("guide", offscreen). Runs on the shipped manual and on a ten-fold copy
// of it (chapters repeated under new titles). Prints each query's topic
// count and the milliseconds per keystroke, the mean and the slowest.
//
//   usage: guide_bench [--threads T]
//
// --threads T confines the process to T processors, as on a T-core machine.

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "WindowProcess.h"
#include "guide/GuideQuery.h"
#include "guide/ManualContent.h"
#include "guide/views/ClinicalGuide.h"
#include "guide/views/GuideWidgets.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"

using namespace cardenor;

namespace {

const char* const queries[] = {"deauville", "window level", "ctrl", "unassigned", "segmentation threshold",
                               "résumé", "export range", "zzz"};

std::vector<ManualChapter> tenFold(const std::vector<ManualChapter>& manual)
{
    std::vector<ManualChapter> copy;
    for (int round = 0; round < 10; ++round)
        for (ManualChapter chapter : manual) {
            if (round > 0) {
                chapter.title += QStringLiteral(" (%1)").arg(round + 1);
                for (ManualTopic& topic : chapter.topics) topic.title += QStringLiteral(" (%1)").arg(round + 1);
            }
            copy.push_back(std::move(chapter));
        }
    return copy;
}

// The shown topic's texts highlighted, as the article styles them.
std::size_t highlightArticle(const ChapterResult& shown, const ManualTopic& topic, const GuideQuery& query,
                             const StationConfiguration& configuration)
{
    QStringList texts{topic.title, topic.intro};
    for (const auto* list : {&topic.steps, &topic.notes})
        for (const ManualParagraph& paragraph : *list) texts << paragraph.heading << paragraph.body;
    for (const QString& action : topic.actions) texts << action;
    for (const ManualTable& table : referenceTables(topic, configuration)) {
        texts << table.title;
        for (const auto& [left, right] : table.rows) texts << left << right;
    }
    (void)shown;
    std::size_t size = 0;
    for (const QString& text : texts) size += highlightedHtml(text, query.highlights(text), Qt::yellow).size();
    return size;
}

struct Row {
    int topics = 0;
    double modelMean = 0, modelWorst = 0, guideMean = 0, guideWorst = 0;
};

Row run(const std::vector<ManualChapter>& manual, StationPreferences& preferences, const char* typed)
{
    const StationConfiguration configuration = preferences.configuration();
    const QString text = QString::fromUtf8(typed);
    Row row;
    int keystrokes = 0;
    for (qsizetype n = 1; n <= text.size(); ++n, ++keystrokes) {
        const auto start = bench::Clock::now();
        const GuideQuery query(text.left(n));
        const std::vector<ChapterResult> results = chapterResults(manual, query, configuration);
        if (!results.empty()) highlightArticle(results.front(), *results.front().topics.front(), query, configuration);
        const double ms = bench::secondsSince(start) * 1000;
        row.modelMean += ms;
        row.modelWorst = std::max(row.modelWorst, ms);
        row.topics = topicCount(results);
    }
    row.modelMean /= keystrokes;

    ClinicalGuide guide(manual, preferences);
    guide.resize(990, 700);
    guide.show();
    QCoreApplication::processEvents();
    for (qsizetype n = 1; n <= text.size(); ++n) {
        const auto start = bench::Clock::now();
        guide.searchField()->setText(text.left(n));
        QCoreApplication::processEvents();
        const double ms = bench::secondsSince(start) * 1000;
        row.guideMean += ms;
        row.guideWorst = std::max(row.guideWorst, ms);
    }
    row.guideMean /= keystrokes;
    return row;
}

}  // namespace

int main(int argc, char** argv)
{
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: guide_bench [--threads T]\n");
            return 2;
        }
    }
    const std::unique_ptr<QTemporaryDir> home = bench::prepareWindowProcess("guide-bench", threads);
    if (!home) return 1;
    QApplication application(argc, argv);
    UserDefaults defaults(home->filePath(QStringLiteral("Defaults.plist")));
    StationPreferences preferences(defaults);

    const std::vector<ManualChapter>& shipped = ManualChapter::all();
    if (shipped.empty()) {
        std::fprintf(stderr, "the shipped manual did not load\n");
        return 1;
    }
    const std::vector<ManualChapter> large = tenFold(shipped);
    for (const auto& [name, manual] : {std::pair{"shipped", &shipped}, std::pair{"ten-fold", &large}}) {
        int topics = 0;
        for (const ManualChapter& chapter : *manual) topics += int(chapter.topics.size());
        std::printf("%s manual: %zu chapters, %d topics; ms per keystroke (mean / slowest)\n", name, manual->size(), topics);
        std::printf("  %-24s %7s %16s %16s\n", "query", "topics", "model", "guide");
        for (const char* query : queries) {
            const Row row = run(*manual, preferences, query);
            std::printf("  %-24s %7d %7.2f / %6.2f %7.2f / %6.2f\n", query, row.topics, row.modelMean, row.modelWorst,
                        row.guideMean, row.guideWorst);
        }
    }
    return 0;
}
