/*
 * Pins down the stored form of a pane's settings, window presets and colour tables, and the rules
 * that pick a preset name or a palette. Several tests encode a value, decode it again, in some
 * cases by way of binary property-list bytes, and compare it with the original. Damaged input must
 * throw CodingError instead of falling back to a default. The tests share no state, but one needs
 * the plistutil program on the search path, to read the binary file independently of the code
 * under test.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/PropertyList.h"
#include "scene/AnatomicalWindow.h"
#include "scene/CTWindowPreset.h"
#include "scene/GridLayout.h"
#include "scene/Pane.h"
#include "scene/PaneIntensity.h"
#include "scene/SlabSettings.h"
#include "scene/WindowTarget.h"
#include "support/ValueTesting.h"
#include "workspace/PanePalettes.h"

namespace cardenor {
namespace {

Decimal d(const char* text) { return *Decimal::parse(text); }

TEST(PaneValues, RawValuesAreTheStoredTitles)
{
    const auto panes = allCases<Pane>();
    const char* titles[] = {"Axial", "Sagittal", "Coronal", "3D MIP", "CT Only", "PET Only", "Fused PET/CT"};
    // The titles stand in the order of allCases, and the count is checked before titles[i] is
    // read.
    ASSERT_EQ(panes.size(), 7u);
    for (std::size_t i = 0; i < panes.size(); ++i) {
        EXPECT_EQ(rawValue(panes[i]), QString::fromUtf8(titles[i]));
        EXPECT_EQ(fromRawValue<Pane>(QString::fromUtf8(titles[i])), panes[i]);
    }
    EXPECT_EQ(fromRawValue<Pane>("3D MIP"), Pane::mip);
    // Lookup needs the exact text, case included. "MIP" is no pane title but is the stored text of
    // SlabMode::maximum, so the type decides what a word means. plistCast below turns the same
    // failed lookup into an exception.
    EXPECT_EQ(fromRawValue<Pane>("MIP"), std::nullopt);
    EXPECT_EQ(fromRawValue<Pane>("axial"), std::nullopt);
    EXPECT_EQ(fromRawValue<SlabMode>("MIP"), SlabMode::maximum);
    EXPECT_EQ(fromRawValue<SlabMode>("MinIP"), SlabMode::minimum);
    EXPECT_EQ(rawValue(SlabMode::average), "Average");
    EXPECT_EQ(shaderCode(SlabMode::maximum), 0.0f);
    EXPECT_EQ(shaderCode(SlabMode::average), 2.0f);
    EXPECT_EQ(rawValue(WindowTarget::emission), "emission");
    EXPECT_EQ(allCases<GridLayout>()[0], GridLayout::clinical);
    EXPECT_EQ(rawValue(GridLayout::mpr), "Axial / Sagittal / Coronal / MIP");
    EXPECT_EQ(rawValue(GridLayout::clinical), "CT / PET / Fusion / MIP");
    EXPECT_THROW(plistCast<Pane>(PlistValue("MIP")), CodingError);
}

TEST(PaneValues, SlabSettingsDefaultAndCoding)
{
    EXPECT_EQ(SlabSettings{}, (SlabSettings{0, SlabMode::maximum}));
    const SlabSettings slab{12.5f, SlabMode::average};
    const PlistValue coded = slab.encode();
    EXPECT_EQ(coded.dictValue().at("mode"), PlistValue("Average"));
    EXPECT_EQ(SlabSettings::decode(coded), slab);
    // The default mode is maximum, yet a missing key is an error and is not filled in from it.
    PlistDict withoutMode = coded.dictValue();
    withoutMode.erase("mode");
    EXPECT_THROW(SlabSettings::decode(PlistValue(withoutMode)), CodingError);
}

TEST(PaneValues, BuiltInCTWindows)
{
    const std::vector<CTWindowPreset> expected = {
        {"Soft Tissue", {400, 40}}, {"Lung", {1500, -600}}, {"Bone", {2000, 300}}, {"Brain", {80, 40}},
        {"Mediastinum", {350, 50}}, {"Liver", {150, 30}},   {"Vascular", {600, 150}},
    };
    // Compares the order as well, which decides the name shown when two presets have equal values.
    EXPECT_EQ(CTWindowPreset::presets(), expected);
    const CTWindowPreset preset{"Custom 1", {1500, -600}};
    EXPECT_EQ(CTWindowPreset::decode(PropertyList::read(PropertyList::writeBinary(preset.encode()))), preset);
}

TEST(PaneValues, AnatomicalWindowShowsTheMatchingPresetName)
{
    std::vector<CTWindowPreset> presets = CTWindowPreset::presets();
    presets.push_back({"Abdomen", {400, 40}});
    // A preset is shown only if its width and level match. The stored name decides between equals,
    // so 400/40 with "Abdomen" shows Abdomen. "Lung" is 1500/−600 and does not fit, so the first
    // match in the list, Soft Tissue, is shown. At 401 nothing matches, whatever name is stored.
    const struct {
        AnatomicalWindow window;
        std::optional<QString> shown;
    } cases[] = {
        {{{400, 40}, std::nullopt}, QString("Soft Tissue")},
        {{{400, 40}, QString("Abdomen")}, QString("Abdomen")},
        {{{400, 40}, QString("Lung")}, QString("Soft Tissue")},
        {{{401, 40}, std::nullopt}, std::nullopt},
        {{{401, 40}, QString("Soft Tissue")}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.window.matchingPresetName(presets), c.shown);

    // The numbers compare as floats do, so a window with NaN differs even from an identical one;
    // the name counts too.
    const float nan = std::nanf("");
    EXPECT_FALSE((AnatomicalWindow{{nan, 40}, {}} == AnatomicalWindow{{nan, 40}, {}}));
    EXPECT_FALSE((AnatomicalWindow{{400, 40}, {}} == AnatomicalWindow{{400, 40}, QString("Soft Tissue")}));
}

TEST(PaneValues, AnatomicalWindowWritesItsNameOnlyWhenPresent)
{
    const AnatomicalWindow free{{350, 50}, std::nullopt};
    // The one entry is the window itself: an absent name leaves no key, and decoding reads that as
    // no name.
    EXPECT_EQ(free.encode().dictValue().size(), 1u);
    EXPECT_EQ(AnatomicalWindow::decode(free.encode()), free);
    const AnatomicalWindow named{{350, 50}, QString("Mediastinum")};
    EXPECT_EQ(AnatomicalWindow::decode(named.encode()), named);
}

TEST(PaneValues, PaneIntensityDefaultAndDerivedValues)
{
    const PaneIntensity standard;
    EXPECT_EQ(standard.anatomicalSetting, (AnatomicalWindow{{400, 40}, std::nullopt}));
    EXPECT_EQ(standard.emission.lowerBound, Decimal(0));
    EXPECT_EQ(standard.emission.upperBound, Decimal(10));
    // Half the width of 400 lies on either side of the level 40: 40 − 200 = −160 and 40 + 200 =
    // 240.
    EXPECT_EQ(standard.anatomicalRange(), (ClosedRange<double>{-160, 240}));
    EXPECT_EQ(standard.windowWidthLevel(), (WidthLevel{400, 40}));

    PaneIntensity intensity;
    intensity.emission = {d("0.1"), d("4.99")};
    EXPECT_EQ(intensity.emissionLowerBound(), 0.1f);
    EXPECT_EQ(intensity.emissionUpperBound(), 4.99f);
    PaneIntensity same = intensity;
    // Bounds compare by decimal value: the trailing zero of 4.990 makes no difference, a 1 in the
    // seventh place does.
    same.emission.upperBound = d("4.990");
    EXPECT_EQ(same, intensity);
    same.emission.upperBound = d("4.9900001");
    EXPECT_NE(same, intensity);
}

TEST(PaneValues, PaneIntensityStoresDecimalTextAndNeedsItsEmissionRange)
{
    PaneIntensity intensity;
    intensity.anatomicalSetting = {{1500, -600}, QString("Lung")};
    // Twelve significant digits are more than a float holds, so the bound comes back unchanged
    // only if no float is involved on the way.
    intensity.emission = {d("2.5"), d("100000.000001")};
    const PlistValue coded = PropertyList::read(PropertyList::writeBinary(intensity.encode()));
    EXPECT_EQ(coded.dictValue().at("emission"), PlistValue(PlistArray{PlistValue("2.5"), PlistValue("100000.000001")}));
    EXPECT_EQ(PaneIntensity::decode(coded), intensity);

    PlistDict withoutEmission = coded.dictValue();
    withoutEmission.erase("emission");
    EXPECT_THROW(PaneIntensity::decode(PlistValue(withoutEmission)), CodingError);

    // In turn: the upper bound below the lower, one bound missing, a comma as decimal separator,
    // and numbers in place of text.
    for (const PlistArray& bad : {PlistArray{PlistValue("5"), PlistValue("2")}, PlistArray{PlistValue("1")},
                                  PlistArray{PlistValue("1"), PlistValue("2,5")}, PlistArray{PlistValue(1), PlistValue(2)}}) {
        PlistDict dict = coded.dictValue();
        dict["emission"] = PlistValue(bad);
        EXPECT_THROW(PaneIntensity::decode(PlistValue(dict)), CodingError);
    }
}

TEST(PaneValues, PanePalettesChooseTheTableOfAPane)
{
    // Without an override, emission takes inverse for either flag, mip takes it only when the flag
    // is true, and fused keeps the standard table. An override wins over all of this, as the
    // second value shows.
    const PanePalettes plain{Palette::pet, {}};
    EXPECT_EQ(plain.palette(Pane::emission, false), Palette::inverse);
    EXPECT_EQ(plain.palette(Pane::emission, true), Palette::inverse);
    EXPECT_EQ(plain.palette(Pane::mip, true), Palette::inverse);
    EXPECT_EQ(plain.palette(Pane::mip, false), Palette::pet);
    EXPECT_EQ(plain.palette(Pane::fused, true), Palette::pet);
    const PanePalettes overridden{Palette::pet, {{Pane::emission, Palette::iron}, {Pane::mip, Palette::jet}}};
    EXPECT_EQ(overridden.palette(Pane::emission, true), Palette::iron);
    EXPECT_EQ(overridden.palette(Pane::mip, true), Palette::jet);
}

TEST(PaneValues, PanePalettesOverridesAreAFlatArrayInTheBinaryFile)
{
    const PanePalettes palettes{Palette::pet, {{Pane::fused, Palette::iron}}};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("palettes.plist");
    {
        // The inner scope closes the file, so the bytes are written out before the other process
        // reads them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PropertyList::writeBinary(palettes.encode()));
    }
    const QString plistutil = QStandardPaths::findExecutable("plistutil");
    // A missing tool fails the test rather than skipping it.
    ASSERT_FALSE(plistutil.isEmpty()) << "plistutil (libplist-utils) is missing";
    QProcess process;
    process.start(plistutil, {"-i", path});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0);
    QString xml = QString::fromUtf8(process.readAllStandardOutput());
    // Removing all whitespace makes the match independent of indentation, but also closes up the
    // values: "Fused PET/CT" becomes "FusedPET/CT" in the expected text.
    xml.remove(QRegularExpression("\\s"));
    EXPECT_TRUE(xml.contains("<key>overrides</key><array><string>FusedPET/CT</string><string>HotIron</string></array>"))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains("<key>standard</key><string>PET</string>")) << xml.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(PanePalettes::decode(PropertyList::read(file.readAll())), palettes);
}

TEST(PaneValues, PaneDictionariesAlternateKeyAndValue)
{
    const PanePalettes palettes{Palette::bw, {{Pane::fused, Palette::iron}, {Pane::axial, Palette::jet}}};
    const PlistArray overrides = palettes.encode().dictValue().at("overrides").arrayValue();
    ASSERT_EQ(overrides.size(), 4u);
    EXPECT_EQ(PanePalettes::decode(palettes.encode()), palettes);

    const auto decodeOverrides = [](PlistArray array) {
        return PanePalettes::decode(PlistValue(PlistDict{{"standard", PlistValue("BW")}, {"overrides", PlistValue(array)}}));
    };
    // A pane given twice keeps its last palette: Jet, then PET, leaves PET. The errors that follow
    // are a key without a value, an unknown pane, a palette in the wrong case and a missing
    // overrides key, which does not count as an empty map.
    EXPECT_EQ(decodeOverrides({PlistValue("Axial"), PlistValue("Jet"), PlistValue("Axial"), PlistValue("PET")}).overrides,
              (PaneMap<Palette>{{Pane::axial, Palette::pet}}));
    EXPECT_THROW(decodeOverrides({PlistValue("Axial")}), CodingError);
    EXPECT_THROW(decodeOverrides({PlistValue("MIP"), PlistValue("Jet")}), CodingError);
    EXPECT_THROW(decodeOverrides({PlistValue("Axial"), PlistValue("hotiron")}), CodingError);
    EXPECT_THROW(PanePalettes::decode(PlistValue(PlistDict{{"standard", PlistValue("BW")}})), CodingError);
}

}  // namespace
}  // namespace cardenor
