// The launcher's study table over a large catalogue: the catalogue of
// catalogue_bench (5,000 studies by default) published into a
// StudyDatabase, the search field and table shown offscreen at
// 1380 × 860. Types "MÜLLER HANS 4999" key by key and erases it, sorts by
// each sortable column, sets the modality filter "PT" and the scan dates
// "Last Month". Prints for each step the matching studies and the time
// until the table has laid out and painted again, then the median and the
// worst step.
//
//   launcher_bench [records] [instances per record] [--threads N]

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>

#include "BenchCatalogue.h"
#include "BenchSupport.h"
#include "ConfineThreads.h"
#include "launcher/LauncherColumns.h"
#include "launcher/LauncherFilterRules.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherTableModel.h"
#include "launcher/views/LauncherTable.h"
#include "platform/UserDefaults.h"
#include "support/LauncherStandIn.h"

using namespace cardenor;

namespace {

struct Step {
    std::string name;
    int matches;
    double ms;
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int recordCount = 5000, instanceCount = 300, threads = 0;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (!option.empty() && option[0] != '-') counts.push_back(std::atoi(argv[i]));
        else {
            std::fprintf(stderr, "usage: launcher_bench [records] [instances] [--threads N]\n");
            return 2;
        }
    }
    if (counts.size() > 0) recordCount = counts[0];
    if (counts.size() > 1) instanceCount = counts[1];
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return 2;
    }
    QApplication application(argc, argv);

    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    StudyDatabase::Services services;
    services.defaults = &defaults;
    StudyDatabase db(folder.filePath(QStringLiteral("Studies.json")), services);
    auto start = bench::Clock::now();
    db.setRecords(makeCatalogue(recordCount, instanceCount));
    std::printf("catalogue: %d studies x %d instances, published in %.2f s\n", recordCount, instanceCount,
                bench::secondsSince(start));

    StudyFilters filters;
    QString albumKey;
    LauncherState state(db, {filters, albumKey}, nullptr, nullptr, &defaults);
    LauncherStandIn window(state);
    window.resize(1380, 860);
    start = bench::Clock::now();
    window.show();
    QApplication::processEvents();
    window.table()->viewport()->repaint();
    std::printf("first layout: %.1f ms\n", bench::secondsSince(start) * 1000);

    std::vector<Step> steps;
    const auto measure = [&](const std::string& name, const std::function<void()>& change) {
        const auto t0 = bench::Clock::now();
        change();
        QApplication::processEvents();
        window.table()->viewport()->repaint();  // laid out and painted again
        const double ms = bench::secondsSince(t0) * 1000;
        const int matches = int(state.filteredStudies().size());
        steps.push_back({name, matches, ms});
        std::printf("%-28s %6d studies %8.2f ms\n", name.c_str(), matches, ms);
    };

    const QString typed = QStringLiteral("MÜLLER HANS 4999");
    for (int n = 1; n <= typed.size(); ++n)
        measure("type \"" + typed.left(n).toStdString() + "\"", [&] { window.searchField()->setText(typed.left(n)); });
    for (int n = int(typed.size()) - 1; n >= 0; --n)
        measure("erase to \"" + typed.left(n).toStdString() + "\"", [&] { window.searchField()->setText(typed.left(n)); });
    for (const LauncherColumnSpec& column : launcherColumns()) {
        if (!column.sortField) continue;
        for (const bool ascending : {true, false})
            measure("sort " + column.title.toStdString() + (ascending ? " up" : " down"),
                    [&] { state.setSort({{*column.sortField, ascending}}); });
    }
    measure("modality PT", [&] {
        StudyFilters f = state.filters();
        f.modality = QStringLiteral("PT");
        state.setFilters(f);
    });
    LauncherDateRules dates({[&] { return state.filters(); }, [&](const StudyFilters& f) { state.setFilters(f); }});
    measure("Last Month", [&] { dates.select(QStringLiteral("Last Month")); });

    std::vector<double> times;
    for (const Step& s : steps) times.push_back(s.ms);
    std::sort(times.begin(), times.end());
    std::printf("steps: %zu, median %.2f ms, worst %.2f ms\n", times.size(), times[times.size() / 2], times.back());
    return 0;
}
