// The accent colours of the settings, the running theme that puts the
// accent into every window's palette, and the workstation fonts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <set>

#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/QtPrinting.h"
#include "theme/Contrast.h"
#include "theme/Theme.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {
namespace {

// Looked up during static initialisation, before a test has made any application object; the first
// test asserts that it is valid.
const QColor workstationGreen = workstationNamedColor(u"WorkstationAccent");

TEST(WorkstationAccent, GreenAndTheViewsWithoutAThemeShowTheWorkstationAccent)
{
    ASSERT_TRUE(workstationGreen.isValid());
    // Red components go in with the green choice to show that they are ignored.
    EXPECT_EQ(workstationAccentColor(WorkstationAccent::green, {1, 0, 0}), workstationGreen);
    // The fallback can only be seen while no Theme is alive, so a theme left over from another
    // test stops this one here.
    ASSERT_FALSE(Theme::current());
    EXPECT_EQ(workstationAccent(), workstationGreen);
}

TEST(WorkstationAccent, CustomIsTheOpaqueColourOfItsComponents)
{
    const QColor red = workstationAccentColor(WorkstationAccent::custom, {1, 0, 0});
    EXPECT_EQ(red.spec(), QColor::Rgb);
    EXPECT_EQ(red, QColor::fromRgbF(1, 0, 0, 1));
    EXPECT_EQ(red.alphaF(), 1);
}

TEST(WorkstationAccent, EveryNamedChoiceHasItsOwnColourAndIgnoresTheComponents)
{
    std::set<QRgb> colours;
    for (WorkstationAccent accent : {WorkstationAccent::green, WorkstationAccent::blue, WorkstationAccent::teal,
                                     WorkstationAccent::purple, WorkstationAccent::pink, WorkstationAccent::orange}) {
        const QColor colour = workstationAccentColor(accent, {1, 0, 0});
        EXPECT_TRUE(colour.isValid()) << rawValue(accent).toStdString();
        // Two different sets of components must give the same colour.
        EXPECT_EQ(colour, workstationAccentColor(accent, {0, 0.5, 1})) << rawValue(accent).toStdString();
        // Green is left out because its colour goes by the name "WorkstationAccent".
        if (accent != WorkstationAccent::green)
            EXPECT_EQ(colour, workstationNamedColor(QStringLiteral("Accent") + rawValue(accent)));
        colours.insert(colour.rgba());
    }
    // The set drops duplicates, so a size of six means that no two choices share a colour.
    EXPECT_EQ(colours.size(), 6u);
    // The custom choice has no named colour, and an unknown name yields an invalid QColor.
    EXPECT_FALSE(workstationNamedColor(u"AccentCustom").isValid());
}

// Walks through the precedence: a custom accent shows its own components (red) until a saved
// accent is selected (blue), and a named choice such as teal wins even while that selection is
// still set.
TEST(WorkstationAccent, ASelectedSavedAccentGivesItsOwnColour)
{
    StationConfiguration configuration;
    configuration.accent = WorkstationAccent::custom;
    configuration.customAccentRGB = {1, 0, 0};
    const NamedAccent saved{QUuid::createUuid(), QStringLiteral("Reading room"), {0, 0, 1}};
    configuration.savedAccents = {saved};
    EXPECT_EQ(accentColor(configuration), QColor::fromRgbF(1, 0, 0));
    configuration.selectedAccentID = saved.id;
    EXPECT_EQ(accentColor(configuration), QColor::fromRgbF(0, 0, 1));
    configuration.accent = WorkstationAccent::teal;
    EXPECT_EQ(accentColor(configuration), workstationNamedColor(u"AccentTeal"));
}

// A theme over private settings, with the application palette put back
// afterwards.
struct ThemedApplication {
    // The order of the members matters: the defaults need the folder and the settings need the
    // defaults. Destruction runs the other way, so the folder goes after both of its users.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.plist"))};
    StationPreferences settings{defaults};
    // Taken as the fixture is made, so make the fixture before any Theme, or the theme's accent
    // would be saved and put back as the original.
    QPalette saved = QGuiApplication::palette();

    ~ThemedApplication() { QApplication::setPalette(saved); }

    // Changes only the accent in a copy of the current record. `update` returns an error when it
    // refuses the record; the assertion then leaves this function only, and the calling test runs
    // on.
    void setAccent(WorkstationAccent accent)
    {
        StationConfiguration record = settings.configuration();
        record.accent = accent;
        ASSERT_FALSE(settings.update(record));
    }
};

TEST(Theme, TheAccentRecoloursOpenWindowsAtOnceAndSurvivesAPaletteSwap)
{
    ThemedApplication app;
    app.setAccent(WorkstationAccent::green);
    // Shown before the theme exists, so the checks cover a window that is already open.
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    {
        Theme theme(app.settings);
        QApplication::sendPostedEvents();  // widgets take a new application palette from a posted event
        EXPECT_EQ(Theme::current(), &theme);
        // The accent goes in as its selection colours over the palette's base.
        const auto highlight = [&](const QColor& accent) { return selectionColours(accent, window.palette()).ground; };
        EXPECT_EQ(window.palette().color(QPalette::Highlight), highlight(workstationGreen));
        EXPECT_EQ(window.palette().color(QPalette::HighlightedText), selectionColours(workstationGreen, window.palette()).text);
        // Attached after the theme has started, so it counts only later changes.
        QSignalSpy changes(&theme, &Theme::accentChanged);

        app.setAccent(WorkstationAccent::orange);
        QApplication::sendPostedEvents();
        const QColor orange = workstationNamedColor(u"AccentOrange");
        EXPECT_EQ(changes.count(), 1);
        // The signal carries the accent itself, not the selection colour derived from it.
        EXPECT_EQ(changes.front().front().value<QColor>(), orange);
        EXPECT_EQ(theme.accent(), orange);
        EXPECT_EQ(workstationAccent(), orange);
        EXPECT_EQ(window.palette().color(QPalette::Active, QPalette::Highlight), highlight(orange));
        // The inactive group is checked too, so that a window without focus keeps the accent.
        EXPECT_EQ(window.palette().color(QPalette::Inactive, QPalette::Highlight), highlight(orange));

        // Another setting changes nothing of the accent.
        StationConfiguration record = app.settings.configuration();
        record.lengthUnit = QStringLiteral("cm");
        app.settings.update(record);
        EXPECT_EQ(changes.count(), 1);

        // The window shell swaps in a dark palette: the accent stays.
        QPalette dark(QColor(40, 40, 40));
        // A blue highlight in the incoming palette shows whether the theme really puts its accent
        // back over it.
        dark.setColor(QPalette::Highlight, QColor(0, 0, 255));
        QApplication::setPalette(dark);
        QApplication::sendPostedEvents();
        // The other roles of the new palette must come through; `highlight` now works from the
        // dark base, as it reads the window's palette at each call.
        EXPECT_EQ(window.palette().color(QPalette::Window), dark.color(QPalette::Window));
        EXPECT_EQ(window.palette().color(QPalette::Highlight), highlight(orange));
        EXPECT_GE(contrastRatio(window.palette().color(QPalette::Highlight), dark.color(QPalette::Base)), 3.0);
        EXPECT_GE(contrastRatio(window.palette().color(QPalette::HighlightedText),
                                window.palette().color(QPalette::Highlight)),
                  4.5);
    }
    // The theme ended with the block above, so the accent falls back to green, although the
    // settings still say orange.
    EXPECT_FALSE(Theme::current());
    EXPECT_EQ(workstationAccent(), workstationGreen);
}

// Sizes are given in pixels and stored in points: 12 × 72 / 96 = 9. QFontInfo reports the font
// actually resolved, so the first check needs the workstation font to be installed.
TEST(WorkstationFont, LiberationSansOrTheSystemFontOfTheSameSize)
{
    const QFont font = workstationFont(12);
    EXPECT_EQ(QFontInfo(font).family(), workstationFontName);
    EXPECT_EQ(font.pointSizeF(), 9);  // 12 pixels at 96 dpi

    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // With a list that names only another family, the system font's family is taken, at the same 9
    // points.
    const QFont fallback = workstationFont(12, {QStringLiteral("DejaVu Sans")});
    EXPECT_EQ(fallback.family(), system.family());
    EXPECT_EQ(fallback.pointSizeF(), 9);

    EXPECT_EQ(workstationHeadlineFont(), workstationFont(13));
    EXPECT_EQ(workstationBodyFont(), workstationFont(12));
    // Fractional pixel sizes are allowed: 11.5 pixels are 8.625 points.
    EXPECT_EQ(workstationCaptionFont(), workstationFont(11.5));
}

}  // namespace
}  // namespace cardenor
