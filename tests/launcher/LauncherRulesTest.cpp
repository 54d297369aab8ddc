/*
 * Checks the launcher's rules for layout, colour, dates and filters through plain function calls,
 * without showing a widget. Geometry and colour results are compared with worked numbers or with a
 * minimum contrast. The date tests share a fixture that fixes both the time zone and the current
 * time, and keeps the filters in a member that the rules read and write through a binding. Tests
 * also change that member directly, which stands for a change made elsewhere, so the rules' custom
 * mode and the filters can differ until the rules are told to look again.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include <cstdlib>
#include <ctime>

#include "launcher/LauncherFilterRules.h"
#include "launcher/LauncherShapes.h"
#include "launcher/StudyStatusCell.h"
#include "launcher/TableColumnFitting.h"
#include "support/QtPrinting.h"
#include "theme/Contrast.h"

using namespace cardenor;

TEST(TableColumnFitting, ShrinksInProportionAndTheResizedColumnLast)
{
    // The columns are 60 too wide in total and each can give 60 before its minimum, so each gives
    // 20.
    EXPECT_EQ(fitColumnWidths({100, 100, 100}, {40, 40, 40}, std::nullopt, 240), (std::vector<double>{80, 80, 80}));
    // The overflow is 360 - 240 = 120. The two other columns can give 60 each, which covers it, so
    // the resized column 1 keeps its 160.
    EXPECT_EQ(fitColumnWidths({100, 160, 100}, {40, 40, 40}, 1, 240), (std::vector<double>{40, 160, 40}));
    // A larger overflow reaches the resized column, down to its minimum.
    EXPECT_EQ(fitColumnWidths({100, 160, 100}, {40, 40, 40}, 1, 200), (std::vector<double>{40, 120, 40}));
    // The minimums add up to 120, more than the 100 available. Widths stop at the minimum and the
    // table stays wider than its space.
    EXPECT_EQ(fitColumnWidths({100, 160, 100}, {40, 40, 40}, 1, 100), (std::vector<double>{40, 40, 40}));
    // A table that fits, or is wider than its columns, is left as it is.
    EXPECT_EQ(fitColumnWidths({100, 100, 100}, {40, 40, 40}, std::nullopt, 500), (std::vector<double>{100, 100, 100}));
    // The minimums sum to 120 in both calls. The second and third arguments differ by 10 here and
    // are equal in the next call, and the result stays a whole number even with the fractional
    // 0.2.
    EXPECT_EQ(minimumTableWidth({40, 40, 40}, 250, 240), 132);
    EXPECT_EQ(minimumTableWidth({40, 40, 40}, 240, 240, 0.2), 123);
}

TEST(LauncherShapes, AlbumTabOutline)
{
    const QPainterPath path = launcherAlbumTabPath(QRectF(0, 0, 100, 24));
    ASSERT_EQ(path.elementCount(), 9);  // move, line, quad (curve + 2 data), 3 lines, the closing line
    const auto at = [&](int i) { return QPointF(path.elementAt(i).x, path.elementAt(i).y); };
    EXPECT_EQ(path.elementAt(0).type, QPainterPath::MoveToElement);
    // The outline is inset by half a unit on each side, so the 100 by 24 rectangle gives edges at
    // 0.5, 99.5 and 23.5.
    EXPECT_EQ(at(0), QPointF(0.5, 23.5));
    EXPECT_EQ(at(1), QPointF(0.5, 3.5));
    // Qt stores a quadratic segment as a cubic: its controls lie two thirds
    // of the way towards the quadratic control (0.5, 0.5).
    EXPECT_EQ(path.elementAt(2).type, QPainterPath::CurveToElement);
    // The corner runs from (0.5, 3.5) to (3.5, 0.5). Two thirds of the 3 units towards the control
    // is 2, so 3.5 becomes 1.5 in each cubic control.
    EXPECT_EQ(at(2), QPointF(0.5, 1.5));
    EXPECT_EQ(at(3), QPointF(1.5, 0.5));
    EXPECT_EQ(at(4), QPointF(3.5, 0.5));
    // The right corner is a straight cut of 12 units each way, from (87.5, 0.5) to (99.5, 12.5).
    EXPECT_EQ(at(5), QPointF(87.5, 0.5));
    EXPECT_EQ(at(6), QPointF(99.5, 12.5));
    EXPECT_EQ(at(7), QPointF(99.5, 23.5));
    EXPECT_EQ(at(8), QPointF(0.5, 23.5));  // closed
}

TEST(LauncherShapes, TileLook)
{
    const QColor accent(0, 122, 255), primary(Qt::black);
    // The tolerance is finer than an 8-bit channel: 0.93 rounded to 237/255 is already off by
    // about 0.0006, so the ink has to be built from fractions.
    EXPECT_NEAR(launcherTileLook(false, false, true, true, accent, primary).ink.redF(), 0.93, 1e-4);
    EXPECT_NEAR(launcherTileLook(false, false, true, false, accent, primary).ink.redF(), 0.18, 1e-4);
    const LauncherTileLook disabledActive = launcherTileLook(true, false, false, false, accent, primary);
    EXPECT_EQ(disabledActive.plate.rgb(), accent.rgb());
    // Alpha gets a wider tolerance, which leaves room for rounding to a step of 1/255, about
    // 0.004.
    EXPECT_NEAR(disabledActive.plate.alphaF(), 0.17, 0.005);
    EXPECT_NEAR(disabledActive.border.alphaF(), 0.66, 0.005);
    EXPECT_EQ(disabledActive.opacity, 0.42);
    EXPECT_NEAR(launcherTileLook(false, false, true, false, accent, primary).plate.alphaF(), 0.025, 0.005);
    EXPECT_NEAR(launcherTileLook(false, true, true, false, accent, primary).plate.alphaF(), 0.13, 0.005);
    // The second flag raises the plate's alpha from 0.025 to 0.13 on its own, but changes nothing
    // on the plate once the first flag is set.
    EXPECT_EQ(launcherTileLook(true, true, true, false, accent, primary).plate,
              launcherTileLook(true, false, true, false, accent, primary).plate);
}

// The accent tint: highlight takes the accent's chosen colours over the
// base and links the accent as text that reads on the window, in the active
// and inactive groups, over a light and a dark palette; the disabled group
// and the other roles stay.
TEST(LauncherShapes, AccentTint)
{
    for (const bool dark : {false, true}) {
        QPalette base;
        // Setting a role without a group sets it in all groups, so the disabled highlight also
        // starts as this colour and a tint that leaked into it would show.
        base.setColor(QPalette::Highlight, QColor(10, 20, 30));
        base.setColor(QPalette::Window, dark ? QColor(38, 38, 40) : QColor(236, 236, 236));
        base.setColor(QPalette::Base, dark ? QColor(30, 30, 32) : QColor(255, 255, 255));
        for (const QColor& accent : {QColor(0, 64, 160), QColor(52, 199, 89), QColor(255, 204, 0, 80)}) {
            SCOPED_TRACE(accent.name().toStdString() + (dark ? " dark" : " light"));
            const QPalette tinted = launcherTint(base, accent);
            // The third accent is translucent. Building a colour from its rgb value drops the
            // alpha, so the expected colours are those of the opaque accent.
            const ChosenColours chosen = chosenColours(QColor(accent.rgb()), base.color(QPalette::Base));
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                EXPECT_EQ(tinted.color(group, QPalette::Highlight), chosen.ground);
                EXPECT_EQ(tinted.color(group, QPalette::HighlightedText), chosen.text);
                EXPECT_GE(contrastRatio(tinted.color(group, QPalette::Highlight), base.color(QPalette::Base)), 3.0);
                EXPECT_GE(contrastRatio(tinted.color(group, QPalette::HighlightedText),
                                        tinted.color(group, QPalette::Highlight)),
                          4.5);
                EXPECT_GE(contrastRatio(tinted.color(group, QPalette::Link), base.color(QPalette::Window)), 4.5);
                EXPECT_EQ(tinted.color(group, QPalette::LinkVisited), tinted.color(group, QPalette::Link));
            }
            EXPECT_EQ(tinted.color(QPalette::Disabled, QPalette::Highlight),
                      base.color(QPalette::Disabled, QPalette::Highlight));
            EXPECT_EQ(tinted.color(QPalette::Window), base.color(QPalette::Window));
        }
        // An invalid colour means no accent, and the palette comes back unchanged.
        EXPECT_EQ(launcherTint(base, QColor()), base);
    }
}

TEST(StatusTag, ReadableColourReachesContrastOrThePureTarget)
{
    const QColor white(Qt::white), navyRow(20, 20, 40);
    const QColor yellow(255, 220, 0);
    const QColor onLight = readableStatusColor(yellow, white);
    // Contrast is measured against the row after the status colour has washed it, not against the
    // bare row, because the wash moves the background towards the text colour.
    const QColor row = washedRowColor(yellow, white);
    EXPECT_GE(contrastRatio(onLight, row), 4.5);
    EXPECT_LT(onLight.lightnessF(), yellow.lightnessF());  // darkened
    EXPECT_NE(onLight.rgb(), QColor(Qt::black).rgb());     // stopped early

    // On a dark row the search goes the other way: navy is lightened until it reads.
    const QColor navy(0, 0, 128);
    const QColor onDark = readableStatusColor(navy, navyRow);
    EXPECT_GE(contrastRatio(onDark, washedRowColor(navy, navyRow)), 4.5);
    EXPECT_GT(onDark.lightnessF(), navy.lightnessF());

    // A white tint on a mid grey row reaches 4.5 at no step before the
    // last: it is drawn pure black.
    EXPECT_EQ(readableStatusColor(Qt::white, QColor(97, 97, 97)).rgb(), QColor(Qt::black).rgb());
}

namespace {

class DateRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        // The value is copied into a string because setenv may invalidate the pointer getenv
        // returned. An absent optional keeps an unset variable apart from an empty one, so
        // TearDown can restore either.
        savedTZ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "Europe/Berlin", 1);
        // The C library has to reread TZ after each change, here and again in TearDown, or later
        // local times could still use the former zone.
        tzset();
    }
    void TearDown() override
    {
        if (savedTZ) setenv("TZ", savedTZ->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

    std::optional<std::string> savedTZ;
    // Declared before the rules, whose binding reads and writes it, so it is constructed first and
    // destroyed last.
    StudyFilters filters;
    int writes = 0;
    LauncherDateRules rules{Binding<StudyFilters>{[this] { return filters; },
                                                  [this](const StudyFilters& f) {
                                                      filters = f;
                                                      ++writes;
                                                  }},
                            [] { return QDateTime(QDate(2024, 3, 31), QTime(12, 0)); }};
    std::pair<QString, QString> bounds() const { return {filters.since, filters.until}; }
};

}  // namespace

TEST_F(DateRulesTest, PresetsAndTheirActiveState)
{
    // Empty bounds are the state of All Dates, and no other preset may light up for them.
    EXPECT_TRUE(rules.isActive("All Dates"));
    for (const auto& row : LauncherDateRules::rows())
        for (const QString& t : row)
            if (t != "All Dates") EXPECT_FALSE(rules.isActive(t)) << t.toStdString();
    // Today counts as one of the seven days: 31 March less 6 days is 25 March. Two weeks likewise
    // go back 13 days, to 18 March.
    rules.select("Last Week");
    EXPECT_EQ(bounds(), (std::pair<QString, QString>{"2024-03-25", "2024-03-31"}));
    EXPECT_TRUE(rules.isActive("Last Week"));
    EXPECT_FALSE(rules.isActive("All Dates"));
    rules.select("Last 2 Weeks");
    EXPECT_EQ(filters.since, "2024-03-18");
    // A month back from 31 March would be 31 February, which is clamped to the last day of that
    // month, the 29th in the leap year 2024.
    rules.select("Last Month");
    EXPECT_EQ(filters.since, "2024-02-29");
    rules.select("Today");
    EXPECT_EQ(bounds(), (std::pair<QString, QString>{"2024-03-31", "2024-03-31"}));
    rules.select("All Dates");
    EXPECT_EQ(bounds(), (std::pair<QString, QString>{"", ""}));
}

TEST_F(DateRulesTest, CustomRange)
{
    // With no bounds set, both start at today. That equals the Today preset, yet only Custom Range
    // is active, because custom mode takes precedence over matching dates.
    rules.select("Custom Range");
    EXPECT_TRUE(rules.custom());
    EXPECT_EQ(bounds(), (std::pair<QString, QString>{"2024-03-31", "2024-03-31"}));
    EXPECT_TRUE(rules.isActive("Custom Range"));
    EXPECT_FALSE(rules.isActive("Today"));

    filters = {};
    // With one bound set, the empty one takes its value. This holds for either side, even for a
    // start that lies after today, as 10 April does below.
    filters.until = "2024-03-01";
    rules.select("Custom Range");
    EXPECT_EQ(bounds(), (std::pair<QString, QString>{"2024-03-01", "2024-03-01"}));
    filters = {};
    filters.since = "2024-04-10";
    rules.select("Custom Range");
    EXPECT_EQ(bounds(), (std::pair<QString, QString>{"2024-04-10", "2024-04-10"}));

    filters.since = "2024-03-10";
    filters.until = "2024-03-20";
    // The range never inverts here: an end of 5 March before the start of 10 March pulls the start
    // back to the 5th, and the start of 8 March then pushes the end forward.
    rules.setThrough(QDate(2024, 3, 5));
    EXPECT_EQ(bounds(), (std::pair<QString, QString>{"2024-03-05", "2024-03-05"}));
    rules.setFrom(QDate(2024, 3, 8));
    EXPECT_EQ(bounds(), (std::pair<QString, QString>{"2024-03-08", "2024-03-08"}));

    // A hand-made range reopens in custom mode; a preset's range does not.
    rules.recomputeCustom();
    EXPECT_TRUE(rules.custom());
    rules.select("Last Week");
    rules.recomputeCustom();
    EXPECT_FALSE(rules.custom());
    // Only the start changes, so the range up to 31 March no longer matches a preset and counts as
    // custom.
    filters.since = "2023-01-01";
    rules.recomputeCustom();
    EXPECT_TRUE(rules.custom());
    // Cleared elsewhere: the pickers go.
    filters.since.clear();
    filters.until.clear();
    rules.filtersChanged();
    EXPECT_FALSE(rules.custom());
    // Without a start date the picker falls back to today.
    EXPECT_EQ(rules.fromDate(), QDate(2024, 3, 31));
}

TEST(LauncherFilterRules, FieldsAndStatusPicker)
{
    QStringList labels;
    for (const auto& f : launcherFilterFields(false)) labels << f.label;
    EXPECT_EQ(labels, (QStringList{"Name", "Age", "Patient ID", "Modality", "Study Type", "Comments"}));
    labels.clear();
    // With the flag set, the fields that describe the patient, and the comments, are left out.
    for (const auto& f : launcherFilterFields(true)) labels << f.label;
    EXPECT_EQ(labels, (QStringList{"Modality", "Study Type"}));
    const auto entries = statusPickerEntries({"Read", "Urgent"});
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].first, "All Statuses");
    // An absent value means no filtering, while the empty string of Unassigned is itself a filter
    // value. The two must stay distinct.
    EXPECT_FALSE(entries[0].second);
    EXPECT_EQ(entries[1].first, "Unassigned");
    EXPECT_EQ(entries[1].second, QString(""));
    EXPECT_EQ(entries[3].second, QString("Urgent"));
    // An impossible date is refused, not rolled over into March.
    EXPECT_EQ(launcherDateFormatter().date("2024-02-30"), std::nullopt);
    EXPECT_EQ(launcherDateFormatter().date(""), std::nullopt);
}
