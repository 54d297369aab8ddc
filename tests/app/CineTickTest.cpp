// Cine playback of an open study: the frame's 60 Hz firings step the
// playing panes at the frame rate of the settings.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>

#include "app/WorkstationContent.h"
#include "database/StudyDatabase.h"
#include "display/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "viewport/ViewportTesting.h"
#include "workspace/WorkspaceCine.h"

namespace cardenor {
namespace {

TEST(WorkstationCine, APlayingMIPStepsAtTheSettingsRateOnSixtyHertzFirings)
{
    struct Case {
        std::int64_t fps;
        int everyNthFiring;
    };
    // A step comes on the first firing at least cineInterval(fps) seconds after the last step. At
    // 15 fps that is 1/15 - 0.003 = 0.0637 s: three firings give 0.05 s, four give 0.0667 s, hence
    // 4. A rate of 0 counts as 1, and its 0.997 s takes 60 firings.
    for (const Case c : {Case{15, 4}, Case{25, 3}, Case{30, 2}, Case{90, 1}, Case{0, 60}}) {
        SCOPED_TRACE(c.fps);
        const test::ScopedSettings settings([&](StationConfiguration& s) { s.fps = c.fps; });
        const auto w = test::petCTWorkspace();
        ASSERT_TRUE(w->cine().isPlaying(Pane::mip));
        CTWindowLibrary windows{UserDefaults::standard(), StationPreferences::shared()};
        const QTemporaryDir folder;
        StudyDatabase database(folder.filePath(QStringLiteral("Studies.json")));
        WorkstationContent content(*w, {}, windows, test::fakeCanvases(std::make_shared<test::CanvasLog>()), database);
        // The timer's own firings would mix real times with the made-up ones below, so the loop
        // alone drives cineTick.
        content.cineTimer()->stop();

        std::vector<int> steps;
        float angle = w->cine().projectionAngle(Pane::mip);
        // The 121 firings span two seconds, so even the slowest case steps at 0, 60 and 120 and
        // leaves gaps to measure.
        for (int firing = 0; firing <= 120; ++firing) {
            content.cineTick(10.0 + firing / 60.0);
            if (w->cine().projectionAngle(Pane::mip) != angle) steps.push_back(firing);
            angle = w->cine().projectionAngle(Pane::mip);
        }
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(steps.front(), 0);  // the first firing steps
        for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i] - steps[i - 1], c.everyNthFiring);
    }
}

TEST(WorkstationCine, TheIntervalIsExactInDoubleAndARateBelowOneCountsAsOne)
{
    // The 0.003 s taken off lets a firing that lands a rounding error early still count as due.
    EXPECT_DOUBLE_EQ(cineInterval(15), 1.0 / 15 - 0.003);
    EXPECT_DOUBLE_EQ(cineInterval(0), cineInterval(1));
    EXPECT_DOUBLE_EQ(cineInterval(-5), 0.997);
}

}  // namespace
}  // namespace cardenor
