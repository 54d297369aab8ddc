// A switch of appearance while windows are open reaches everything they
// show at once: after Dark → Light and Light → Dark, with a viewer window on
// a study showing each of its tool panels, every text and symbol of the
// viewer, the launcher window, the settings window and the manual reads on
// its ground, measured from the windows' pictures. The picture of the
// viewer after a switch to Light Mode is taken under Xvfb (ctest
// "theme_switch_xcb") into test-output/ThemeSwitchScreenshot.ViewerInLightMode/.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "RenderedContrast.h"
#include "StationWindows.h"
#include "app/WorkstationContent.h"
#include "app/WorkstationPlaces.h"
#include "vrt/views/VRTSculptControls.h"

namespace cardenor {
namespace {

using test::StationWindows;

QString joined(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

// What of `window` does not read, looked at throughout.
QStringList unreadable(QWidget& window)
{
    test::WindowReader reader(window);
    reader.lookThroughout();
    EXPECT_FALSE(reader.readings().empty()) << window.windowTitle().toStdString();
    return reader.unreadable();
}

struct Switch {
    const char* from;
    const char* to;
};

class ThemeSwitch : public ::testing::TestWithParam<Switch> {};

TEST_P(ThemeSwitch, EveryOpenWindowReadsAfterTheSwitch)
{
    const QString from = QString::fromLatin1(GetParam().from), to = QString::fromLatin1(GetParam().to);
    StationWindows windows(from);
    QWidget& settings = windows.settingsWindow();
    QWidget& manual = windows.manualWindow();
    for (const StationWindows::Panel panel : StationWindows::panels) {
        SCOPED_TRACE(StationWindows::name(panel));
        windows.show(panel);
        StationWindows::switchTo(to);

        test::WindowReader viewer(*windows.viewer);
        viewer.lookThroughout();
        EXPECT_TRUE(viewer.unreadable().isEmpty()) << "the viewer:\n" << joined(viewer.unreadable()).toStdString();
        // The tabs bar's grey follows the switch, and its tabs read on it.
        WorkstationContent& content = *test::workstationOf(*windows.viewer).content();
        const QColor bar = content.tabsBar()->palette().color(QPalette::Window);
        EXPECT_EQ(bar.lightnessF() < 0.5, to == u"Dark Mode") << bar.name().toStdString();
        const test::Reading* tab = viewer.find(QStringLiteral("QAbstractButton \"Main Layout\""));
        ASSERT_TRUE(tab);
        EXPECT_TRUE(tab->reads()) << tab->describe().toStdString();
        if (panel == StationWindows::Panel::vrt || panel == StationWindows::Panel::vrtCut) {
            for (const char* symbol : {"QToolButton \"Delete Filter\" in cardenor::VRTTransferGraph icon",
                                       "QPushButton \"Remove Object\" in cardenor::VRTSculptControls icon"}) {
                const test::Reading* reading = viewer.find(QString::fromLatin1(symbol));
                ASSERT_TRUE(reading) << symbol;
                EXPECT_TRUE(reading->reads()) << reading->describe().toStdString();
            }
        }
        for (QWidget* other : {static_cast<QWidget*>(windows.launcher), &settings, &manual}) {
            const QStringList found = unreadable(*other);
            EXPECT_TRUE(found.isEmpty()) << other->windowTitle().toStdString() << ":\n" << joined(found).toStdString();
        }
        StationWindows::switchTo(from);
    }
}

INSTANTIATE_TEST_SUITE_P(BothWays, ThemeSwitch,
                         ::testing::Values(Switch{"Dark Mode", "Light Mode"}, Switch{"Light Mode", "Dark Mode"}),
                         [](const ::testing::TestParamInfo<Switch>& info) {
                             return std::string(info.param.from[0] == 'D' ? "DarkToLight" : "LightToDark");
                         });

// The real window under Xvfb: the viewer on its VRT tab, opened in Dark
// Mode, switched to Light Mode; its picture is "viewer-light-mode.png".
TEST(ThemeSwitchScreenshot, ViewerInLightMode)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    StationWindows windows(QStringLiteral("Dark Mode"));
    windows.viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.viewer));
    windows.show(StationWindows::Panel::vrt);
    StationWindows::switchTo(QStringLiteral("Light Mode"));
    // The tool column scrolled to the end of the VRT panel: the transfer
    // graph's trash and Remove Object in sight.
    VRTSculptControls* sculpt = nullptr;
    for (VRTSculptControls* shown : windows.viewer->findChildren<VRTSculptControls*>())
        if (shown->isVisibleTo(windows.viewer)) sculpt = shown;
    ASSERT_TRUE(sculpt);
    QWidget* column = sculpt->parentWidget();
    while (column && !qobject_cast<QScrollArea*>(column)) column = column->parentWidget();
    ASSERT_TRUE(column);
    auto& scroll = *qobject_cast<QScrollArea*>(column);
    scroll.verticalScrollBar()->setValue(sculpt->mapTo(scroll.widget(), QPoint()).y() + sculpt->height() -
                                         scroll.viewport()->height() + 6);
    test::idle(300);
    const QStringList found = unreadable(*windows.viewer);
    EXPECT_TRUE(found.isEmpty()) << joined(found).toStdString();

    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    const QString output = QStringLiteral(CARDENOR_BUILD_DIR "/test-output/") + QString::fromUtf8(test.test_suite_name()) +
                           u'.' + QString::fromUtf8(test.name());
    ASSERT_TRUE(QDir().mkpath(output));
    const QImage shot = windows.viewer->screen()->grabWindow(windows.viewer->winId()).toImage();
    EXPECT_TRUE(shot.save(output + QStringLiteral("/viewer-light-mode.png")));
}

}  // namespace
}  // namespace cardenor
