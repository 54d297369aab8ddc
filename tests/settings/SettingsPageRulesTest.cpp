// The rules of the settings pages: scales and labels, guards of the number
// fields, option lists and the shortcut recording decision.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "preferences/StationConfiguration.h"
#include "settings/SettingsPageRules.h"

namespace cardenor {
namespace {

// Values that plain bounds let through or mishandle: infinity is greater than any lower bound, and
// NaN makes every ordered comparison false. As the table of the number fields shows, a guard has
// to refuse both.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(SettingsPageRules, SlidersMoveInWholeTicksAndStopAtTheirEnds)
{
    struct Case {
        SliderScale scale;
        int ticks;
        double defaultValue;
        int defaultTick;
    };
    for (const Case& c : {Case{gapScale, 20, 6, 6}, Case{strokeScale, 50, 0.75, 5}, Case{balanceScale, 100, 0.5, 50},
                          Case{rotationScale, 78, 1.0, 18}, Case{sensitivityScale, 78, 1.0, 18}}) {
        EXPECT_EQ(c.scale.ticks(), c.ticks);
        EXPECT_EQ(c.scale.value(0), c.scale.minimum);
        // Compared without tolerance: adding up steps such as 0.05, which binary cannot hold
        // exactly, could end slightly beside the maximum.
        EXPECT_EQ(c.scale.value(c.ticks), c.scale.maximum);  // the top is the maximum itself
        EXPECT_EQ(c.scale.tick(c.defaultValue), c.defaultTick);
        EXPECT_NEAR(c.scale.value(c.defaultTick), c.defaultValue, 1e-9);
        // Values beyond either end give the end tick, so a stored number out of range still yields
        // a valid slider position.
        EXPECT_EQ(c.scale.tick(c.scale.maximum + 5), c.ticks);
        EXPECT_EQ(c.scale.tick(-100), 0);
    }
    EXPECT_NEAR(strokeScale.value(6) - strokeScale.value(5), 0.05, 1e-9);
}

TEST(SettingsPageRules, LabelsFormatTheirValues)
{
    // The labels do not round alike. The gap drops its fraction, so 6.9 reads 6, while the balance
    // rounds its percentage, so 0.125 is 12.5 and reads 13%. Stroke tick 7 is 0.5 + 7 × 0.05 =
    // 0.85. A tag splits into two halves of four hexadecimal digits, so 0x0008103E reads
    // (0008,103E).
    const std::pair<QString, QString> cases[] = {
        {gapLabel(0), "Center gap · 0 pt"},
        {gapLabel(20), "Center gap · 20 pt"},
        {gapLabel(6.9), "Center gap · 6 pt"},
        {strokeLabel(0.75), "Annotation stroke · 0.75 pt"},
        {strokeLabel(strokeScale.value(7)), "Annotation stroke · 0.85 pt"},
        {balanceLabel(0.5), "Default CT ↔ PET balance · 50%"},
        {balanceLabel(0), "Default CT ↔ PET balance · 0%"},
        {balanceLabel(1), "Default CT ↔ PET balance · 100%"},
        {balanceLabel(0.125), "Default CT ↔ PET balance · 13%"},
        {trackballLabel(1), "Trackball sensitivity · 1.00×"},
        {trackballLabel(rotationScale.value(rotationScale.ticks())), "Trackball sensitivity · 4.00×"},
        {cineStepLabel(1), "Cine rotation step · 1.0°"},
        {sensitivityLabel(1), "Window / Level sensitivity · 1.00×"},
        {studyCountText(0), "0 studies"},
        {customPresetCaption(1), "1 of 3 custom presets"},
        {calloutHeader(QStringLiteral("PET/SPECT")), "PET/SPECT callouts"},
        {metricKey(QStringLiteral("CT"), QStringLiteral("Min/Max HU")), "CT.Min/Max HU"},
        {tagText(0x0008103E), "(0008,103E)"},
    };
    for (const auto& [made, wanted] : cases) EXPECT_EQ(made, wanted);
}

TEST(SettingsPageRules, StartupGridsAndTheCrosshairText)
{
    const QStringList titles = gridTitles();
    EXPECT_EQ(titles.size(), 14);
    EXPECT_EQ(titles.front(), QStringLiteral("1×1"));
    EXPECT_EQ(titles.back(), QStringLiteral("2×6"));
    EXPECT_TRUE(titles.contains(QStringLiteral("2+1")));
    // A modality without an entry, here "US", starts with 2×2; the others get their stored title.
    const std::map<QString, QString> grids{{"CT", "1×3"}, {"MR", "4×4"}};
    EXPECT_EQ(startupGrid(grids, QStringLiteral("US")), QStringLiteral("2×2"));
    EXPECT_EQ(startupGrid(grids, QStringLiteral("CT")), QStringLiteral("1×3"));
    EXPECT_EQ(startupGrid(grids, QStringLiteral("MR")), QStringLiteral("4×4"));

    // A new record has the green accent. Saving an accent selects it, so the text then gives the
    // saved name instead of "Custom".
    StationConfiguration record;
    EXPECT_EQ(crosshairColorText(record), QStringLiteral("Matches accent · Green"));
    record.accent = WorkstationAccent::custom;
    record.saveAccent(QStringLiteral("Hospital Blue"));
    EXPECT_EQ(crosshairColorText(record), QStringLiteral("Matches accent · Hospital Blue"));
}

// Each value is tried both as a minimum and as a maximum against the same opposite bound. SUV
// bounds must differ, so 8 against 8 is refused both ways, while lung bounds may be equal. An SUV
// minimum may be 0 but not negative, so -1 below 8 fails there and passes for the lung.
TEST(SettingsPageRules, NumberFieldGuards)
{
    struct Case {
        double value;
        double other;
        bool suvMinimum, suvMaximum, lungMinimum, lungMaximum;
    };
    // `other` is the opposite bound.
    const Case cases[] = {
        {8, 8, false, false, true, true},
        {7.5, 8, true, false, true, false},
        {2.5, 2, false, true, false, true},
        {-1, 8, false, false, true, false},
        {0, 8, true, false, true, false},
        {inf, 2, false, false, false, false},
        {-inf, 2, false, false, false, false},
        {nan, 2, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(acceptsSUVMinimum(c.value, c.other), c.suvMinimum) << c.value;
        EXPECT_EQ(acceptsSUVMaximum(c.value, c.other), c.suvMaximum) << c.value;
        EXPECT_EQ(acceptsLungMinimum(c.value, c.other), c.lungMinimum) << c.value;
        EXPECT_EQ(acceptsLungMaximum(c.value, c.other), c.lungMaximum) << c.value;
    }
}

TEST(SettingsPageRules, OptionLists)
{
    const std::vector<LabelledOption> luts = lutOptions();
    ASSERT_EQ(luts.size(), 28u);
    EXPECT_EQ(luts.front().stored, QStringLiteral("BW"));
    // Counts the entries whose shown title differs from the stored name. Only "HotMetal" may
    // differ: its title changed for the list, but the stored name must stay the one that records
    // hold.
    int renamed = 0;
    for (const LabelledOption& option : luts)
        if (option.title != option.stored) {
            ++renamed;
            EXPECT_EQ(option.title, QStringLiteral("WarmMetal (HotMetal)"));
            EXPECT_EQ(option.stored, QStringLiteral("HotMetal"));
        }
    EXPECT_EQ(renamed, 1);

    const QStringList presets = vrtPresetNames();
    EXPECT_EQ(presets.size(), 33);
    EXPECT_EQ(presets.front(), QStringLiteral("Bone"));
    // A set drops repeats, so a name listed twice would make it smaller than 33. The shortcut
    // actions are checked the same way.
    EXPECT_EQ(std::set<QString>(presets.begin(), presets.end()).size(), 33u);

    const QStringList actions = shortcutActions();
    EXPECT_EQ(actions.size(), 46);
    EXPECT_EQ(std::set<QString>(actions.begin(), actions.end()).size(), 46u);
    EXPECT_EQ(actions.front(), QStringLiteral("Import DICOM"));
    EXPECT_EQ(actions.back(), QStringLiteral("Mediastinal BP Reference"));
    // Two actions are shown under another name; one without a special name, such as "Zoom", comes
    // back unchanged.
    EXPECT_EQ(shownActionName(QStringLiteral("Hide Viewport Overlays")), QStringLiteral("Hide Text"));
    EXPECT_EQ(shownActionName(QStringLiteral("Sync")), QStringLiteral("Sync Menu"));
    EXPECT_EQ(shownActionName(QStringLiteral("Zoom")), QStringLiteral("Zoom"));

    const std::vector<AnonymizationRow> rows = anonymizationRows();
    QStringList labels;
    for (const AnonymizationRow& row : rows) labels << row.label;
    EXPECT_EQ(labels, (QStringList{"Accession Number", "Birth Date", "Institution Name", "Patient Age", "Patient ID",
                                   "Patient Name", "Patient Sex", "Referring Physician", "Series Description",
                                   "Study Description"}));
    // The indexes rest on the alphabetical order of the labels checked above: 8 is "Series
    // Description" and 0 is "Accession Number".
    EXPECT_EQ(rows[8].tag, QStringLiteral("(0008,103E)"));
    EXPECT_EQ(rows[0].tag, QStringLiteral("(0008,0050)"));
}

// The result is either the complete new map or the sentence of refusal, and the map passed in is
// left as it was. Recording never takes a shortcut away from another action; it refuses instead.
TEST(SettingsPageRules, RecordingAShortcut)
{
    using Keys = std::map<QString, QString>;
    const Keys defaults = StationConfiguration::defaultKeys();
    // Without "Cancel Tool" nothing holds Esc, so the pair of Esc cases shows that the key is
    // refused for being assigned and not for being reserved.
    std::map<QString, QString> withoutCancel = defaults;
    withoutCancel.erase(QStringLiteral("Cancel Tool"));
    std::map<QString, QString> withOrphan = defaults;
    withOrphan[QStringLiteral("Retired Action")] = QStringLiteral("Q");
    struct Case {
        const std::map<QString, QString>* keys;
        const char* action;
        const char* text;
        bool stored;
    };
    // Several rows change just one thing. ⌘W is accepted for "Close Study" and refused for "Save";
    // for "Save", the digit 1 is refused and 7 accepted. An action may record the shortcut it
    // already has, which must not count as a clash with itself.
    const Case cases[] = {
        {&defaults, "Pan", "Z", false},            // Zoom's
        {&defaults, "Close Study", "⌘W", true},    // the one exception to the reserved list
        {&defaults, "Save", "⌘W", false},
        {&defaults, "Save", "⌫", false},
        {&defaults, "Clear All", "⌘⌫", true},      // its own shortcut
        {&defaults, "Save", "1", false},
        {&defaults, "Save", "7", true},
        {&defaults, "Zoom", "Esc", false},         // Cancel Tool's
        {&withoutCancel, "Zoom", "Esc", true},
        {&withOrphan, "Save", "Q", false},         // an entry without a row still counts
        {&defaults, "Save", "⌘,", false},
    };
    for (const Case& c : cases) {
        const QString action = QString::fromUtf8(c.action);
        const QString text = QString::fromUtf8(c.text);
        const auto result = recordShortcut(*c.keys, action, text);
        if (c.stored) {
            // The expected map is the input with one entry set, so comparing whole maps also shows
            // that no other action lost or changed its key.
            Keys wanted = *c.keys;
            wanted[action] = text;
            // Checked before std::get, which throws when the variant holds the other type.
            ASSERT_TRUE(std::holds_alternative<Keys>(result)) << c.action << " " << c.text;
            EXPECT_EQ(std::get<Keys>(result), wanted);
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(result)) << c.action << " " << c.text;
            EXPECT_EQ(std::get<QString>(result), QStringLiteral("That shortcut is already assigned or reserved."));
        }
    }
}

TEST(SettingsPageRules, LoadingThePresetEditor)
{
    // 350.5 and 45.25 are exact in binary even as floats, so they can be compared with doubles
    // below without a tolerance.
    const std::vector<CTWindowPreset> saved{{QStringLiteral("Abdomen"), {350.5f, 45.25f}}};
    const std::vector<CTWindowPreset> choices = presetChoices(saved);
    // Seven built-in presets come first and the saved one is added at the end.
    ASSERT_EQ(choices.size(), 8u);
    EXPECT_EQ(choices.front().name, QStringLiteral("Soft Tissue"));
    EXPECT_EQ(choices.back().name, QStringLiteral("Abdomen"));

    // The editor starts with a typed name and the window 1 and 2, values the preset does not have,
    // so the checks show that loading replaces all three.
    PresetEditor editor{QStringLiteral("Bone"), QStringLiteral("typed"), 1, 2};
    loadPreset(editor, choices);
    EXPECT_EQ(editor.name, QStringLiteral("Bone"));
    EXPECT_EQ(editor.width, 2000);
    EXPECT_EQ(editor.level, 300);
    editor.preset = QStringLiteral("Abdomen");
    loadPreset(editor, choices);
    EXPECT_EQ(editor.width, 350.5);
    editor.preset = QString();  // "New custom preset": the name empties, the window stays
    loadPreset(editor, choices);
    EXPECT_TRUE(editor.name.isEmpty());
    EXPECT_EQ(editor.width, 350.5);
    EXPECT_EQ(editor.level, 45.25);
    // An unmatched name loads nothing, so the name stays empty from the step before. If case were
    // ignored, it would now read "Abdomen".
    editor.preset = QStringLiteral("abdomen");  // exact names only
    loadPreset(editor, choices);
    EXPECT_TRUE(editor.name.isEmpty());
}

}  // namespace
}  // namespace cardenor
