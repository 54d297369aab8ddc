// Every Tab stop of the station's windows shows that it holds the keyboard
// focus, in both appearances: the picture round each stop, taken while it
// holds the focus and again once Tab has moved on, differs by a mark 3:1
// from what it covers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "RenderedContrast.h"
#include "StationWindows.h"
#include "app/AppTheme.h"
#include "app/ViewerWindow.h"

namespace cardenor {
namespace {

using test::StationWindows;

// The picture of `area` (window coordinates) of `window`.
QImage around(QWidget& window, const QRect& area)
{
    QImage image = window.grab(area).toImage();
    image.setDevicePixelRatio(1);
    return image;
}

struct Stop {
    QString what;
    int changed = 0;    // pixels that differ by 3:1 or more
};

// Tabs through `window` from its first stop until the focus comes round
// again (at most `most` stops), and reads each stop's focus mark.
std::vector<Stop> walkTabStops(QWidget& window, int most)
{
    std::vector<Stop> stops;
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    window.setFocus(Qt::OtherFocusReason);
    std::set<QWidget*> seen;
    QWidget* previous = nullptr;
    QRect previousArea;
    QPoint previousAt;
    QImage focused;
    for (int step = 0; step <= most; ++step) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : &window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        if (previous) {
            // The stop let go of the focus: what changed round it.
            const bool stayed = previous->mapTo(&window, QPoint(0, 0)) == previousAt;
            if (stayed) {
                const QImage unfocused = around(window, previousArea);
                int changed = 0;
                for (int y = 0; y < std::min(focused.height(), unfocused.height()); ++y)
                    for (int x = 0; x < std::min(focused.width(), unfocused.width()); ++x)
                        changed += contrastRatio(focused.pixelColor(x, y), unfocused.pixelColor(x, y)) >= 3;
                stops.push_back({test::widgetName(*previous), changed});
                if (std::getenv("CARDENOR_SAVE_STOPS") && changed == 0) {
                    focused.save(QStringLiteral("/tmp/rc/stop%1-on.png").arg(stops.size()));
                    unfocused.save(QStringLiteral("/tmp/rc/stop%1-off.png").arg(stops.size()));
                }
            }
        }
        if (!now || now->window() != &window || !seen.insert(now).second) break;
        previous = now;
        previousAt = now->mapTo(&window, QPoint(0, 0));
        previousArea = QRect(previousAt, now->size()).adjusted(-3, -3, 3, 3) & window.rect();
        focused = around(window, previousArea);
    }
    return stops;
}

class FocusVisible : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { AppTheme::apply(QString::fromLatin1(GetParam())); }
    void TearDown() override { QApplication::setPalette(saved_); }

private:
    QPalette saved_ = QApplication::palette();
};

TEST_P(FocusVisible, EveryTabStopShowsItsFocus)
{
    StationWindows windows(QString::fromLatin1(GetParam()));
    const auto walk = [&](QWidget* window, const std::string& where) {
        const std::vector<Stop> stops = walkTabStops(*window, 400);
        EXPECT_GE(stops.size(), 5u);
        if (std::getenv("CARDENOR_PRINT_READINGS")) std::printf("%s: %zu stops\n", where.c_str(), stops.size());
        for (const Stop& stop : stops) {
            if (std::getenv("CARDENOR_PRINT_READINGS")) std::printf("%d %s\n", stop.changed, qPrintable(stop.what));
            EXPECT_GE(stop.changed, 8) << where << ": " << stop.what.toStdString() << " shows no focus";
        }
    };
    walk(windows.launcher, "the launcher");
    // The viewer with each of its tool panels.
    for (const StationWindows::Panel panel : StationWindows::panels) {
        windows.show(panel);
        walk(windows.viewer, StationWindows::name(panel));
    }
    walk(&windows.settingsWindow(), "the settings");
    walk(&windows.manualWindow(), "the manual");
}

INSTANTIATE_TEST_SUITE_P(BothAppearances, FocusVisible, ::testing::Values("Dark Mode", "Light Mode"));

}  // namespace
}  // namespace cardenor
