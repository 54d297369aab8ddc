// Writes of one setting through the settings window's binder: the settings
// window open offscreen on the General page, `lineWidth` written N times
// (a fresh record, StationPreferences::update with its JSON and
// user-defaults write, the controls refreshed). Prints the mean and the
// 99th percentile of main-thread milliseconds per write, and the share of
// the user-defaults write alone.
//
//   usage: settings_bench [--writes N] [--threads T]
//
// --threads T confines the process to T processors, as on a T-core machine.

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "WindowProcess.h"
#include "database/StudyDatabase.h"
#include "display/CTWindowLibrary.h"
#include "platform/AdminAuthorizer.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "settings/views/PreferencesView.h"
#include "settings/views/SettingsWindow.h"

using namespace cardenor;

namespace {

struct Spread {
    double mean = 0, p99 = 0;
};

Spread spread(std::vector<double> samples)
{
    Spread s;
    s.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
    std::sort(samples.begin(), samples.end());
    s.p99 = samples[std::min(samples.size() - 1, std::size_t(double(samples.size()) * 0.99))];
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    int writes = 1000, threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--writes" && i + 1 < argc)
            writes = std::max(1, std::atoi(argv[++i]));
        else if (option == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: settings_bench [--writes N] [--threads T]\n");
            return 2;
        }
    }
    const std::unique_ptr<QTemporaryDir> home = bench::prepareWindowProcess("settings-bench", threads);
    if (!home) return 1;
    QApplication app(argc, argv);

    // The lock off: the window opens without a prompt.
    std::unique_ptr<AdminAuthorizer> check = SettingsWindow::makeAdministratorCheck(StationPreferences::shared());
    AdminAuthorizer::setShared(check.get());
    StationPreferences& prefs = StationPreferences::shared();
    StudyDatabase database(home->filePath(QStringLiteral("Studies.json")));
    CTWindowLibrary windows(UserDefaults::standard(), prefs);
    UserDefaults::standard().set(QStringLiteral("settings.selectedPage"), PlistValue(QStringLiteral("General")));
    SettingsWindow::shared().open(database, windows, prefs, UserDefaults::standard());
    PreferencesView* view = SettingsWindow::shared().view();
    if (!view || view->page() != SettingsPage::general) {
        std::fprintf(stderr, "the settings window did not open on General\n");
        return 1;
    }
    bench::runUntil([] { return false; }, 0.2);

    const Binding<double> lineWidth = view->binding(&StationConfiguration::lineWidth);
    std::vector<double> perWrite, defaultsOnly;
    perWrite.reserve(std::size_t(writes));
    for (int i = 0; i < writes; ++i) {
        const auto start = bench::Clock::now();
        lineWidth.set(0.5 + (i % 20) * 0.25);
        perWrite.push_back(bench::secondsSince(start) * 1000);
    }
    // The user-defaults write by itself, the same bytes each time.
    const QByteArray json = prefs.configuration().encodeJSON();
    for (int i = 0; i < writes; ++i) {
        const auto start = bench::Clock::now();
        UserDefaults::standard().set(StationPreferences::defaultsKey, PlistValue(json));
        defaultsOnly.push_back(bench::secondsSince(start) * 1000);
    }
    const Spread all = spread(perWrite), store = spread(defaultsOnly);
    std::printf("settings_bench: %d writes of lineWidth through a binder, General page open, threads %s\n", writes,
                threads > 0 ? std::to_string(threads).c_str() : "all");
    std::printf("  per write:             mean %.3f ms, p99 %.3f ms\n", all.mean, all.p99);
    std::printf("  user-defaults write:   mean %.3f ms, p99 %.3f ms (%.0f%% of the mean)\n", store.mean, store.p99,
                100 * store.mean / all.mean);
    AdminAuthorizer::setShared(nullptr);
    return 0;
}
