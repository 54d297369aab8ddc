/*
 * Checks the workstation's settings: their defaults, their encoded form, and the answers worked
 * out from them, such as the accent in effect, length texts, visible statistics and folders. Tests
 * of decoding start from the encoded defaults, change an entry and decode again, so each shows the
 * effect of one departure from a valid dictionary. Comparison of whole configurations carries most
 * round trips, which makes equality itself part of what is tested. The last tests cover the fixed
 * tables beside the settings: shortcut texts, metric groups, field tags and units.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/Uuid.h"
#include "platform/PlistJson.h"
#include "platform/KeyedCoding.h"
#include "preferences/SettingsTables.h"
#include "preferences/StationConfiguration.h"

namespace cardenor {
namespace {

// Builds a new dictionary on each call, so a test can change its copy without touching another's.
PlistDict encodedDefaults() { return StationConfiguration().encode().dictValue(); }

TEST(StationConfiguration, DefaultsAndTheirJSONForm)
{
    const StationConfiguration c;
    const PlistDict dict = encodedDefaults();
    EXPECT_EQ(dict.size(), 60u);  // 61 fields, "selectedAccentID" left out while absent
    EXPECT_FALSE(dict.count(QStringLiteral("selectedAccentID")));
    EXPECT_EQ(dict.at(QStringLiteral("accent")), PlistValue(QStringLiteral("Green")));
    EXPECT_EQ(dict.at(QStringLiteral("computeEngine")), PlistValue(QStringLiteral("GPU")));
    // The colour's parts are fractions of 255: 83, 213 and 138.
    EXPECT_EQ(dict.at(QStringLiteral("customAccentRGB")),
              PlistValue(PlistArray{PlistValue(0.3254901960784314), PlistValue(0.8352941176470589),
                                    PlistValue(0.5411764705882353)}));
    EXPECT_EQ(c.keys.size(), 15u);
    // Written in the form shortcutText gives for Control with Backspace, so that the two can be
    // compared as text.
    EXPECT_EQ(c.keys.at(QStringLiteral("Clear All")), QStringLiteral("⌘⌫"));
    EXPECT_EQ(c.numberPresets.at(QStringLiteral("4")), QStringLiteral("Lung"));
    EXPECT_EQ(c.stripped.size(), 6u);
    EXPECT_EQ(c.databasePath, defaultDatabaseFolder());
    EXPECT_EQ(StationConfiguration::decodeJSON(c.encodeJSON()), c);
}

TEST(StationConfiguration, SavedVolumeRenderingPresetsRoundTripThroughJSON)
{
    StationConfiguration c;
    c.computeEngine = ComputeEngine::cpu;
    // The fields are moved away from their defaults, so one that encoding or decoding dropped
    // would make the comparison fail.
    c.savedFilterCurves = {VRTFilterCurve::builtIn().at(2)};
    CustomVRTTransfer custom;
    custom.id = QString::fromStdString(makeUuidText());
    custom.name = QStringLiteral("Mine");
    custom.base = QStringLiteral("Bone");
    // Values such as 0.1f have no exact decimal form. The comparison is exact, so the JSON has to
    // carry enough digits to give back the same floats.
    custom.curve = {0, 0.1f, 0.2f, 0.35f, 0.5f, 0.6f, 0.8f, 1};
    custom.opacity = 0.7f;
    custom.window = WidthLevel{1500, 300};
    c.customVRTTransfers = {custom};
    EXPECT_EQ(StationConfiguration::decodeJSON(c.encodeJSON()), c);
}

TEST(StationConfiguration, StrictDecodingNeedsEveryKeyButTheSelectedAccent)
{
    // Leaves out one key at a time. The selected accent is absent from the defaults and so is not
    // among the keys tried.
    for (const auto& entry : encodedDefaults()) {
        PlistDict dict = encodedDefaults();
        dict.erase(entry.first);
        EXPECT_THROW(StationConfiguration::decode(PlistValue(dict)), CodingError) << entry.first.toStdString();
    }
    // Near misses, one for each rule: names are matched with their case, a number does not come
    // from text, 15.5 is not whole, 1 is not a boolean, a colour needs three parts, and a key that
    // may be absent must still be valid when present.
    const struct {
        const char* key;
        PlistValue value;
    } wrong[] = {
        {"accent", PlistValue(QStringLiteral("green"))},
        {"computeEngine", PlistValue(QStringLiteral("gpu"))},
        {"fps", PlistValue(QStringLiteral("fast"))},
        {"fps", PlistValue(15.5)},
        {"security", PlistValue(1)},
        {"customAccentRGB", PlistValue(PlistArray{PlistValue(1.0), PlistValue(1.0)})},
        {"selectedAccentID", PlistValue(QStringLiteral("not-a-uuid"))},
    };
    for (const auto& c : wrong) {
        PlistDict dict = encodedDefaults();
        // Adds the key where the defaults lack it, as with the selected accent, and replaces the
        // value otherwise.
        dict.insert_or_assign(QString::fromLatin1(c.key), c.value);
        EXPECT_THROW(StationConfiguration::decode(PlistValue(dict)), CodingError) << c.key;
    }
    // Integral JSON numbers are integers, whole reals too; unknown keys are ignored.
    PlistDict dict = encodedDefaults();
    dict.insert_or_assign(QStringLiteral("fps"), PlistValue(24.0));
    // The opposite conversion to the one above: an integer is accepted where the field holds a
    // real.
    dict.insert_or_assign(QStringLiteral("gap"), PlistValue(8));
    dict.insert_or_assign(QStringLiteral("someday"), PlistValue(true));
    const StationConfiguration decoded = StationConfiguration::decode(PlistValue(dict));
    EXPECT_EQ(decoded.fps, 24);
    EXPECT_EQ(decoded.gap, 8.0);
}

TEST(StationConfiguration, SetsCompareByContentArraysByOrder)
{
    StationConfiguration c;
    c.hiddenOverlays = {QStringLiteral("Age"), QStringLiteral("Sex")};
    c.savedAccents = {{QUuid::createUuid(), QStringLiteral("A"), {0, 0, 1}},
                      {QUuid::createUuid(), QStringLiteral("B"), {1, 0, 0}}};
    c.accent = WorkstationAccent::custom;
    c.selectedAccentID = c.savedAccents[1].id;

    PlistValue value = parseJson(c.encodeJSON());
    // A reference into value, so the edits below change what is decoded afterwards.
    PlistDict& dict = value.dictValue();
    // Ids are written in upper case without braces; reading, tested below, accepts lower case too.
    EXPECT_EQ(dict.at(QStringLiteral("selectedAccentID")).stringValue(),
              c.savedAccents[1].id.toString(QUuid::WithoutBraces).toUpper());
    auto& overlays = dict.at(QStringLiteral("hiddenOverlays")).arrayValue();
    // Hidden overlays are a set that happens to be written as an array, so reversing the entries
    // changes nothing.
    std::reverse(overlays.begin(), overlays.end());
    EXPECT_EQ(StationConfiguration::decode(value), c);
    // Lower-case UUID text reads as the same id.
    dict.insert_or_assign(QStringLiteral("selectedAccentID"),
                          PlistValue(c.savedAccents[1].id.toString(QUuid::WithoutBraces).toLower()));
    EXPECT_EQ(StationConfiguration::decode(value), c);
    auto& accents = dict.at(QStringLiteral("savedAccents")).arrayValue();
    // Saved accents are a list the user sees in order. The two entries differ, so reversing them
    // gives another configuration.
    std::reverse(accents.begin(), accents.end());
    EXPECT_NE(StationConfiguration::decode(value), c);
}

TEST(StationConfiguration, AccentInEffect)
{
    StationConfiguration c;
    const NamedAccent saved{QUuid::createUuid(), QStringLiteral("Mine"), {0.1, 0.2, 0.3}};
    c.savedAccents = {saved};
    c.accent = WorkstationAccent::blue;
    c.selectedAccentID = saved.id;
    // The selected id names an existing accent, but it has no effect while a built-in colour is
    // chosen.
    EXPECT_EQ(c.selectedSavedAccent(), std::nullopt);
    EXPECT_EQ(c.accentName(), QStringLiteral("Blue"));

    c.accent = WorkstationAccent::custom;
    EXPECT_EQ(c.accentName(), QStringLiteral("Mine"));
    EXPECT_EQ(c.accentRGB(), saved.rgb);

    // An id that matches no saved accent falls back to the custom colour and the plain name
    // "Custom".
    c.selectedAccentID = QUuid::createUuid();
    EXPECT_EQ(c.accentName(), QStringLiteral("Custom"));
    EXPECT_EQ(c.accentRGB(), c.customAccentRGB);
}

TEST(StationConfiguration, SavingAnAccent)
{
    StationConfiguration c;
    c.savedAccents = {{QUuid::createUuid(), QStringLiteral("Night"), {0.1, 0.2, 0.3}}};
    // Names are compared without surrounding white space and without regard to case, against the
    // built-in accents as well as the saved ones. A name of spaces alone is empty once trimmed.
    EXPECT_FALSE(c.canSaveAccent(QStringLiteral("  green \n")));
    EXPECT_FALSE(c.canSaveAccent(QStringLiteral("NIGHT")));
    EXPECT_FALSE(c.canSaveAccent(QStringLiteral("   ")));
    EXPECT_TRUE(c.canSaveAccent(QStringLiteral("Dawn")));

    c.accent = WorkstationAccent::custom;
    c.selectedAccentID = c.savedAccents[0].id;
    // Saves the colour in effect under the trimmed name and selects the new entry.
    c.saveAccent(QStringLiteral("  Dawn "));
    ASSERT_EQ(c.savedAccents.size(), 2u);
    EXPECT_EQ(c.savedAccents[1].name, QStringLiteral("Dawn"));
    EXPECT_EQ(c.savedAccents[1].rgb, (RGBTriple{0.1, 0.2, 0.3}));  // the selected accent's colour
    EXPECT_EQ(c.selectedAccentID, c.savedAccents[1].id);

    const StationConfiguration before = c;
    // The name differs from the saved "Dawn" in case alone, so saving does nothing, and the
    // selection stays as it was.
    c.saveAccent(QStringLiteral("dawn"));
    EXPECT_EQ(c, before);
}

TEST(StationConfiguration, LengthText)
{
    StationConfiguration c;
    c.lengthUnit = QStringLiteral("cm");
    // Lengths come in as millimetres: 12.34 / 10 = 1.234, shown with one decimal unless another
    // count is given.
    EXPECT_EQ(c.lengthText(12.34f), QStringLiteral("1.2 cm"));
    c.lengthUnit = QStringLiteral("mm");
    EXPECT_EQ(c.lengthText(12.34f, 2), QStringLiteral("12.34 mm"));
    c.lengthUnit = QStringLiteral("in");
    EXPECT_EQ(c.lengthText(25.0f, 0), QStringLiteral("25 in"));
}

TEST(StationConfiguration, VisibleStatistics)
{
    using Rows = std::vector<StationConfiguration::StatisticsRow>;
    // Reduces the rows to their labels, keeping the order, so that the comparisons do not depend
    // on the values.
    const auto labels = [](const Rows& rows) {
        QStringList result;
        for (const auto& row : rows) result << row.first;
        return result;
    };
    StationConfiguration c;
    // An entry is a group and a metric joined by a dot. The group is not the modality code: "PT"
    // looks under "PET/SPECT". A metric may cover two rows, so "Min/Max HU" hides "Max HU" and
    // "Area/Volume" hides "Area".
    c.hiddenMetrics = {QStringLiteral("PET/SPECT.SUVpeak"), QStringLiteral("CT.Min/Max HU"),
                       QStringLiteral("PET/SPECT.Min"), QStringLiteral("MR.Area/Volume")};
    const Rows pet{{QStringLiteral("Max"), {}}, {QStringLiteral("Min"), {}}, {QStringLiteral("SUVpeak"), {}},
                   {QStringLiteral("Mean"), {}}};
    EXPECT_EQ(labels(c.visibleStatistics(pet, QStringLiteral("PT"))),
              (QStringList{QStringLiteral("Max"), QStringLiteral("Mean")}));
    const Rows ct{{QStringLiteral("Max HU"), {}}, {QStringLiteral("Mean HU"), {}}, {QStringLiteral("Sum"), {}}};
    EXPECT_EQ(labels(c.visibleStatistics(ct, QStringLiteral("CT"))),
              (QStringList{QStringLiteral("Mean HU"), QStringLiteral("Sum")}));
    const Rows mr{{QStringLiteral("Median"), {}}, {QStringLiteral("Area"), {}}, {QStringLiteral("SD"), {}}};
    EXPECT_EQ(labels(c.visibleStatistics(mr, QStringLiteral("MR"))), (QStringList{QStringLiteral("SD")}));
    c.hiddenMetrics.clear();
    // "Median" stays out even with nothing hidden, so its absence above was not due to the list;
    // "Area" comes back.
    EXPECT_EQ(labels(c.visibleStatistics(mr, QStringLiteral("MR"))),
              (QStringList{QStringLiteral("Area"), QStringLiteral("SD")}));
    EXPECT_TRUE(c.visibleStatistics({}, QStringLiteral("CT")).empty());
}

TEST(StationConfiguration, Folders)
{
    StationConfiguration c;
    // Before a path is chosen there is no folder at all, which callers must tell apart from a
    // path.
    EXPECT_EQ(c.exportFolderURL(), std::nullopt);
    c.exportPath = QStringLiteral("/data/exports");
    EXPECT_EQ(c.exportFolderURL(), QStringLiteral("/data/exports"));
}

TEST(SettingsTables, ShortcutText)
{
    // Control is shown as ⌘ and Meta as ⌃, and the signs follow the order ⌃⌥⇧⌘ however the flags
    // were combined. Backspace and Delete share one sign. Arrows, function keys, Tab and a
    // modifier pressed alone give no text, so they cannot become shortcuts. Letters are shown in
    // upper case, also outside ASCII.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<QString> text;
    } cases[] = {
        {Qt::Key_R, Qt::ControlModifier, QStringLiteral("⌘R")},
        {Qt::Key_Backspace, Qt::ControlModifier, QStringLiteral("⌘⌫")},
        {Qt::Key_Delete, Qt::NoModifier, QStringLiteral("⌫")},
        {Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier, QStringLiteral("⇧⌘S")},
        {Qt::Key_Escape, Qt::NoModifier, QStringLiteral("Esc")},
        {Qt::Key_A, Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier, QStringLiteral("⌃⌥⇧⌘A")},
        {Qt::Key_Left, Qt::ControlModifier, std::nullopt},
        {Qt::Key_Down, Qt::NoModifier, std::nullopt},
        {Qt::Key_F1, Qt::NoModifier, std::nullopt},
        {Qt::Key_Shift, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Tab, Qt::NoModifier, std::nullopt},
        {Qt::Key_1, Qt::NoModifier, QStringLiteral("1")},
        {int(U'é'), Qt::NoModifier, QStringLiteral("É")},
    };
    for (const auto& c : cases) EXPECT_EQ(shortcutText({c.key, c.modifiers}), c.text) << c.key;
}

TEST(SettingsTables, TablesAndUnits)
{
    EXPECT_EQ(overlayItems().size(), 8);
    EXPECT_EQ(metricGroups().size(), 3u);
    EXPECT_EQ(metricGroups()[1].metrics.size(), 6);
    EXPECT_EQ(strippedFieldTags().size(), 10u);
    // A DICOM tag in one number: group 0008 in the upper half, element 103E in the lower.
    EXPECT_EQ(strippedFieldTags().at(QStringLiteral("Series Description")), 0x0008103Eu);
    // A default label missing from the table would have no tag to look up, so the two lists have
    // to be changed together.
    for (const QString& label : StationConfiguration::defaultStripped()) EXPECT_TRUE(strippedFieldTags().count(label));
    EXPECT_TRUE(isSUVUnit(QStringLiteral("SUL")));
    // Units are matched with their case; lower-case text is not taken for an SUV unit.
    EXPECT_FALSE(isSUVUnit(QStringLiteral("suvbw")));
    EXPECT_FALSE(isSUVUnit(QStringLiteral("BQML")));
    EXPECT_EQ(workstationShortcutNotification, QStringLiteral("nerith.workstationShortcut"));
    EXPECT_EQ(thumbnailCacheClearedNotification, QStringLiteral("nerith.thumbnailCacheCleared"));
}

TEST(SettingsTables, StorageFolderPrefersAnExistingNerithViewerFolder)
{
    QTemporaryDir data;
    EXPECT_EQ(databaseFolderIn(data.path()), data.path() + QStringLiteral("/Cardenor"));
    QDir(data.path()).mkdir(QStringLiteral("Cardenor"));
    // Both folders exist now, and the one made last wins over the one that was the answer before.
    QDir(data.path()).mkdir(QStringLiteral("Nerith Viewer"));
    EXPECT_EQ(databaseFolderIn(data.path()), data.path() + QStringLiteral("/Nerith Viewer"));
    EXPECT_TRUE(defaultDatabaseFolder().endsWith(QStringLiteral("/Cardenor")));
}

}  // namespace
}  // namespace cardenor
