/*
 * Checks the rules that turn a Workspace, its marks and the station settings into the inspector's
 * texts, switches and rows, without building a widget. A test typically installs volumes, stores
 * marks made by mark() and asks a free function for the result, then swaps anatomy or nuclear to
 * change the modality or unit. Some calls also write back: selectMeasurementRow() stores and
 * selects marks, and paletteBinding() changes colour tables and focus. The metal reduction state
 * hangs on a CT volume instead and is watched through its changed signal. Expected sizes follow by
 * hand from the 3-4-5 geometry in mark().
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "inspector/InspectorRules.h"
#include "mar/MetalReduction.h"
#include "preferences/SettingsSource.h"
#include "measure/PatientNotes.h"
#include "segmentation/CTLineInitialization.h"
#include "segmentation/LesionMask.h"
#include "support/QtPrinting.h"
#include "support/ScopedSettings.h"
#include "viewport/ViewportTesting.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;

// Gives each voxel the same value, so a sample anywhere inside the box reads that value. Without a
// unit the recipe's own default stays in place.
std::shared_ptr<Volume> filled(const char* modality, float value, const char* unit = nullptr)
{
    BoxRecipe recipe;
    recipe.modality = QString::fromLatin1(modality);
    if (unit) recipe.unit = QString::fromLatin1(unit);
    recipe.voxels.assign(std::size_t(recipe.size.x * recipe.size.y * recipe.size.z), value);
    return box(recipe);
}

// For round tools a is the centre and b lies on the rim, which gives an area of 25π = 78.54 mm²
// and a sphere of 523.60 mm³. Polygons run from a through the vertices to b. The id is not set
// here, yet tests tell marks apart by it.
ImageMeasurement mark(DrawTool tool, std::int64_t seriesNumber = 1, std::shared_ptr<Volume> target = nullptr)
{
    ImageMeasurement m;
    m.tool = tool;
    m.seriesNumber = seriesNumber;
    m.a = {0, 0, 0};
    m.b = {3, 4, 0};  // r = 5
    m.targetVolume = std::move(target);
    return m;
}

// The figures differ from one another, so a value shown in the wrong row is noticed. They also
// agree among themselves: 10 values with mean 2 sum to 20.
RegionStatistics distribution()
{
    RegionStatistics d;
    d.count = 10;
    d.mean = 2;
    d.median = 1.5;
    d.sd = 0.25;
    d.minimum = 1;
    d.maximum = 3;
    d.sum = 20;
    return d;
}

// With one volume the balance is pinned to that side, 0% for CT and 100% for PET, and cannot be
// moved. With both it follows alpha, unless the fusion of the focused pane was cleared.
TEST(InspectorRules, BalanceFollowsTheLoadedVolumesAndTheClearedFusion)
{
    struct Case {
        bool ct, pet;
        float alpha;
        bool cleared;
        const char* text;
        bool enabled;
    };
    // Alpha is 0.5 in each case, so a text other than 50% must come from the rule and not from the
    // stored value.
    for (const Case c : {Case{true, false, 0.5f, false, "0%", false}, Case{false, true, 0.5f, false, "100%", false},
                         Case{true, true, 0.5f, false, "50%", true}, Case{true, true, 0.5f, true, "0%", false}}) {
        Workspace m;
        m.loading().install(c.ct ? test::ct() : nullptr, c.pet ? test::pet() : nullptr, {0, 0, 0});
        m.windowing().alpha.set(c.alpha);
        m.focus(Pane::fused);
        if (c.cleared) {
            m.clearFusion(Pane::fused);
            // Makes sure the clearing took effect, so that a failure below points at the balance
            // rule itself.
            ASSERT_TRUE(m.isFusionCleared(Pane::fused));
        }
        EXPECT_EQ(balanceText(balanceValue(m)), QString::fromUtf8(c.text)) << c.ct << c.pet << c.cleared;
        EXPECT_EQ(balanceEnabled(m), c.enabled) << c.ct << c.pet << c.cleared;
    }
    // Halves round away from zero.
    EXPECT_EQ(balanceText(0.125f), QStringLiteral("13%"));
    // The float nearest 0.52 lies slightly below it, at about 0.51999998, so cutting off the
    // decimals could show 51%. The 0.125 above is exact in binary and makes 12.5 a true half.
    EXPECT_EQ(balanceText(0.52f), QStringLiteral("52%"));
}

// The group needs an emission volume whose unit is an SUV unit; a PET in BQML hides it just as a
// missing volume does.
TEST(InspectorRules, SUVGroupAndNoticeCompareTextsPlainly)
{
    Workspace m;
    m.loading().install(test::ct(), test::pet(), {0, 0, 0});
    EXPECT_TRUE(showsSUVGroup(m));
    m.nuclear.set(test::volumeOf("PT", "BQML"));
    EXPECT_FALSE(showsSUVGroup(m));
    m.nuclear.set(nullptr);
    EXPECT_FALSE(showsSUVGroup(m));

    EXPECT_FALSE(showsSUVNotice(QStringLiteral("SUVbw"), QStringLiteral("SUVbw")));
    EXPECT_TRUE(showsSUVNotice(QStringLiteral("SUVbw"), QStringLiteral("SUVbsa")));
    EXPECT_FALSE(showsSUVNotice(QStringLiteral("SUVbsa"), QStringLiteral("SUVbsa")));
    // Shows that the notice is not a bare test for unequal texts: these two differ, but the second
    // contains the first, and no notice appears.
    EXPECT_FALSE(showsSUVNotice(QStringLiteral("SUL"), QStringLiteral("SUVlbm / SUL")));
}

TEST(InspectorRules, VolumeRenderingTexts)
{
    EXPECT_EQ(hotspotText(18), QStringLiteral("18 mm"));
    // Millimetres are cut off, not rounded, so 7.9 shows as 7. The spoken text must agree with the
    // shown one.
    EXPECT_EQ(hotspotText(7.9f), QStringLiteral("7 mm"));
    EXPECT_EQ(hotspotSpokenText(7.9f), QStringLiteral("7 millimetres"));
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the
    // conversion; it shows as 0.
    EXPECT_EQ(hotspotText(std::nanf("")), QStringLiteral("0 mm"));
    // The locale is passed in, which keeps the expected text independent of the machine's
    // settings.
    EXPECT_EQ(opacityText(0.52f, QLocale::c()), QStringLiteral("52%"));

    // The lumen: only an origin inside the anatomy below −475 HU hides the hint.
    Workspace owner;
    // A value of -900 is well below the limit of -475, so from here on just the origin decides.
    owner.anatomy.set(filled("CT", -900));
    EXPECT_TRUE(showsLumenHint(owner));  // no origin
    owner.vrt().vrtLumenOrigin.set(Float3{0, 0, 0});
    EXPECT_FALSE(showsLumenHint(owner));
    owner.vrt().vrtLumenOrigin.set(Float3{0, 0, 5000});  // outside the box
    EXPECT_TRUE(showsLumenHint(owner));
    // Back inside the box, so that the value of 40 is the one thing left that can bring the hint
    // back.
    owner.vrt().vrtLumenOrigin.set(Float3{0, 0, 0});
    owner.anatomy.set(filled("CT", 40));  // soft tissue
    EXPECT_TRUE(showsLumenHint(owner));
    owner.anatomy.set(nullptr);
    EXPECT_TRUE(showsLumenHint(owner));

    std::vector<ImageMeasurement> lesions{mark(DrawTool::segment, 1), mark(DrawTool::segment, 2)};
    // A selected id is kept while it is among the lesions. An unknown or absent one falls back to
    // the first lesion, and an empty list gives no selection, even for an id that was valid
    // elsewhere.
    EXPECT_EQ(contourSelection(lesions, lesions[1].id), lesions[1].id);
    EXPECT_EQ(contourSelection(lesions, QStringLiteral("NONE")), lesions[0].id);
    EXPECT_EQ(contourSelection(lesions, std::nullopt), lesions[0].id);
    EXPECT_EQ(contourSelection({}, lesions[0].id), std::nullopt);
}

TEST(InspectorRules, HardwareWellIsOpaqueAndAPickStoresOne)
{
    const QColor initial = hardwareWellColor(Workspace().vrt().hardwareColor());
    // QColor keeps its channels as 16-bit integers, so a float does not come back exactly and
    // needs a tolerance. Full alpha does survive and is compared exactly.
    EXPECT_NEAR(initial.redF(), 0.74, 1e-3);
    EXPECT_NEAR(initial.greenF(), 0.85, 1e-3);
    EXPECT_NEAR(initial.blueF(), 0.98, 1e-3);
    EXPECT_EQ(initial.alphaF(), 1.0f);
    const QColor well = hardwareWellColor({0.2f, 0.4f, 0.6f, 0.5f});
    EXPECT_NEAR(well.redF(), 0.2, 1e-3);
    EXPECT_EQ(well.alphaF(), 1.0f);

    // Given as hue, saturation and value to check the conversion: hue 0.5 at full strength is
    // cyan, red 0 with green and blue 1. The alpha of 0.3 must be dropped.
    const std::optional<Float4> picked = pickedHardwareColor(QColor::fromHsvF(0.5f, 1.0f, 1.0f, 0.3f));
    ASSERT_TRUE(picked);
    EXPECT_NEAR(picked->x, 0.0, 1e-3);
    EXPECT_NEAR(picked->y, 1.0, 1e-3);
    EXPECT_NEAR(picked->z, 1.0, 1e-3);
    EXPECT_EQ(picked->w, 1.0f);
    // A default QColor is invalid, as QColorDialog returns it on cancel, and yields nothing to
    // store.
    EXPECT_FALSE(pickedHardwareColor(QColor()));
}

TEST(InspectorRules, ListHeightAndExtrasOrder)
{
    // Each row takes 25 and the height stops growing at four rows: 3 rows give 75, while 5 and 40
    // both give 100.
    for (const auto& [rows, height] : std::vector<std::pair<int, int>>{{0, 0}, {1, 25}, {3, 75}, {4, 100}, {5, 100}, {40, 100}})
        EXPECT_EQ(measurementListHeight(rows), height) << rows;

    // The patient's marks on the focused volume that this tab does not list,
    // by series number, then id text.
    Workspace owner;
    const auto pet = test::pet();
    owner.loading().install(test::ct(), pet, {0, 0, 0});
    owner.focus(Pane::emission);
    Workspace other;
    // Stands both in the owner's list and in the notes below, and must be left out of the extras
    // or it would show twice.
    ImageMeasurement listed = mark(DrawTool::roi, 1, pet);
    owner.marks().measurements.set({listed});
    ImageMeasurement late = mark(DrawTool::roi, 3, pet);
    ImageMeasurement b = mark(DrawTool::roi, 2, pet);
    // Fixed ids settle the tie between the two marks of series 2. The mark b gets the lower order
    // number below, yet a must come first, so the id text decides and not the order of entry.
    b.id = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000000");
    ImageMeasurement a = mark(DrawTool::roi, 2, pet);
    a.id = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000000");
    ImageMeasurement elsewhere = mark(DrawTool::roi, 1, test::volumeOf("PT"));
    elsewhere.targetVolume = nullptr;  // belongs to nothing loaded here
    std::map<QString, PatientNotes::Entry> entries;
    std::int64_t order = 0;
    // The entries point at the workspace holding each mark, so that workspace is declared before
    // the entries and the notes and outlives both.
    for (const ImageMeasurement& m : {listed, late, b, a, elsewhere}) entries[m.id] = {&other, m, order++};
    auto notes = std::make_shared<PatientNotes>();
    notes->setEntries(entries);

    const std::vector<ImageMeasurement> extras = extraMeasurements(owner, owner, notes.get());
    ASSERT_EQ(extras.size(), 3u);
    EXPECT_EQ(extras[0].id, a.id);
    EXPECT_EQ(extras[1].id, b.id);
    EXPECT_EQ(extras[2].id, late.id);
    // One mark of the owner's own plus three extras.
    EXPECT_EQ(listedRowCount(owner, extras.size()), 4);
    // A workspace without patient notes is allowed and has no extras.
    EXPECT_TRUE(extraMeasurements(owner, owner, nullptr).empty());
}

TEST(InspectorRules, RowTextShowsTheLesionVolumeUnlessSegmentedFromUptake)
{
    ImageMeasurement plain = mark(DrawTool::roi, 4);
    EXPECT_EQ(measurementRowText(plain, StationConfiguration()), plain.label());
    ImageMeasurement lesion = mark(DrawTool::segment, 2);
    auto mask = std::make_shared<LesionMask>();
    mask->settings.mode = SegmentationMode::lesion;
    lesion.segmentation = mask;
    // The mask is empty, so the volume reads 0.00, but it is still written. The mode decides, not
    // the amount: the uptake mask below is just as empty and adds nothing.
    EXPECT_EQ(measurementRowText(lesion, StationConfiguration()), lesion.label() + QStringLiteral("  0.00 cm³"));
    auto uptake = std::make_shared<LesionMask>();
    uptake->settings.mode = SegmentationMode::uptake;
    lesion.segmentation = uptake;
    EXPECT_EQ(measurementRowText(lesion, StationConfiguration()), lesion.label());
}

// An extra is a mark that the patient's notes know from another workspace. Pressing its row has to
// move it here before it can be selected, whereas a row of the source changes the selection alone.
TEST(InspectorRules, ARowPressStoresAnExtraThenSelects)
{
    Workspace owner;
    const auto pet = test::pet();
    owner.loading().install(test::ct(), pet, {0, 0, 0});
    Workspace other;
    // Both workspaces use one set of notes, in which the entry below names the other workspace as
    // the extra's holder.
    other.marks().patientNotes = owner.marks().patientNotes;
    ImageMeasurement own = mark(DrawTool::roi, 1, pet);
    ImageMeasurement second = mark(DrawTool::roi, 2, pet);
    owner.marks().measurements.set({own, second});
    ImageMeasurement extra = mark(DrawTool::arrow, 1, pet);
    other.marks().measurements.set({extra});
    owner.marks().patientNotes->setEntries({{extra.id, {&other, extra, 0}}});

    // A row of the source writes no mark; a plain press selects alone, a
    // toggling one adds.
    bool wrote = false;
    // The signal carries the address of the property that changed, which separates a write to the
    // marks from the selection change a press must cause. The "or" keeps an early hit from being
    // overwritten by a later signal.
    QObject::connect(&owner, &Workspace::changed, &owner,
                     [&](const void* property) { wrote = wrote || property == &owner.marks().measurements; });
    selectMeasurementRow(owner, {extra}, own, false);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(owner.marks().selectedIDs(), std::vector<QString>{own.id});
    selectMeasurementRow(owner, {extra}, second, true);
    EXPECT_EQ(owner.marks().selectedIDs(), (std::vector<QString>{own.id, second.id}));
    selectMeasurementRow(owner, {extra}, second, false);
    EXPECT_EQ(owner.marks().selectedIDs(), std::vector<QString>{second.id});

    // An extra row is first stored into the active workspace.
    selectMeasurementRow(owner, {extra}, extra, false);
    // Two own marks plus the extra, added at the end. The other workspace must lose its copy, or
    // the mark would exist twice.
    ASSERT_EQ(owner.marks().measurements().size(), 3u);
    EXPECT_EQ(owner.marks().measurements().back().id, extra.id);
    EXPECT_TRUE(other.marks().measurements().empty());
    EXPECT_EQ(owner.marks().selectedIDs(), std::vector<QString>{extra.id});
}

// A segmented mark gets the lesion form, and lines, angles, texts and arrows show a value. A
// polygon gets the box where an emission volume is loaded or where it names a CT source, and
// otherwise just a radius.
TEST(InspectorRules, InspectedFormsAndTheMaskLine)
{
    Workspace ctOnly;
    ctOnly.loading().install(test::ct(), nullptr, {0, 0, 0});
    Workspace fused;
    fused.loading().install(test::ct(), test::pet(), {0, 0, 0});
    ImageMeasurement lesion = mark(DrawTool::segment);
    lesion.segmentation = std::make_shared<LesionMask>();
    EXPECT_EQ(inspectedForm(lesion, ctOnly), InspectedForm::lesion);
    for (const DrawTool tool : {DrawTool::measure, DrawTool::angle, DrawTool::annotate, DrawTool::arrow})
        EXPECT_EQ(inspectedForm(mark(tool), fused), InspectedForm::value) << rawValue(tool).toStdString();
    ImageMeasurement polygon = mark(DrawTool::closedPolygon);
    EXPECT_EQ(inspectedForm(polygon, ctOnly), InspectedForm::radius);
    EXPECT_EQ(inspectedForm(polygon, fused), InspectedForm::box);
    // The same polygon on the same CT-only study moves from the radius to the box through this
    // field alone.
    polygon.ctSourceID = QStringLiteral("CT");
    EXPECT_EQ(inspectedForm(polygon, ctOnly), InspectedForm::box);

    CTLineInitialization start;
    start.hu = {-900, -400};
    start.radius = 12;
    // Bounds and radius are written with one decimal even when whole, so 12 reads 12.0.
    EXPECT_EQ(maskLine(start), QStringLiteral("Mask -900.0 to -400.0 HU  ·  Radius 12.0 mm"));
}

TEST(InspectorRules, MTVThresholdOfASelectedInspectedSphere)
{
    // The bound is the largest of the image's top, the shown threshold and 30: (10, 2.5) gives 30,
    // (10, 35) gives 35 and (45, 2.5) gives 45. The slider can thus reach the value it shows.
    for (const auto& [top, shown, bound] :
         std::vector<std::tuple<float, float, float>>{{10, 2.5f, 30}, {10, 35, 35}, {45, 2.5f, 45}, {45, 50, 50}, {30, 1, 30}})
        EXPECT_EQ(mtvUpperBound(top, shown), bound) << top << " " << shown;

    Workspace m;
    m.loading().install(test::ct(), test::pet(), {0, 0, 0});
    ImageMeasurement sphere = mark(DrawTool::voi);
    m.marks().measurements.set({sphere});
    m.marks().selectedIDs.set({sphere.id});
    // Being selected is not enough; the sphere must also be the inspected mark.
    EXPECT_FALSE(mtvThreshold(m, m));  // not inspected
    m.marks().inspectedID.set(sphere.id);
    std::optional<MTVThreshold> threshold = mtvThreshold(m, m);
    ASSERT_TRUE(threshold);
    EXPECT_EQ(threshold->label, QStringLiteral("MTV threshold · SUVbw"));
    EXPECT_EQ(threshold->scale, 1.0f);
    EXPECT_EQ(threshold->upperBound, 30.0f);
    // The sphere keeps no threshold yet, so this 2.50 is the default, shown at scale 1.
    EXPECT_EQ(boundValueText(threshold->counted * threshold->scale, QString()), QStringLiteral("2.50"));

    // A record whose threshold is not the workspace's: the record's, and
    // the slider's range reaches it.
    m.windowing().threshold.set(3.0f);
    sphere.mtvThreshold = 2.5f;
    // The stored list holds copies, so a change to the local sphere has no effect until it is set
    // again.
    m.marks().measurements.set({sphere});
    threshold = mtvThreshold(m, m);
    ASSERT_TRUE(threshold);
    EXPECT_EQ(threshold->counted, 2.5f);
    // The 2.5 above equals the default, so it cannot show by itself that the record is read. A
    // value of 40 can, and it also lifts the upper bound from 30 to 40.
    sphere.mtvThreshold = 40.0f;
    m.marks().measurements.set({sphere});
    EXPECT_EQ(mtvThreshold(m, m)->counted, 40.0f);
    EXPECT_EQ(mtvThreshold(m, m)->upperBound, 40.0f);
    // A record that keeps none was counted at the default.
    sphere.mtvThreshold.reset();
    m.marks().measurements.set({sphere});
    // The workspace's threshold is still 3.0 here, so this also shows that a record without one
    // does not borrow it.
    EXPECT_EQ(mtvThreshold(m, m)->counted, defaultMTVThreshold);

    // Without an emission volume the unit reads "SUVbw" and the scale is 1.
    m.nuclear.set(nullptr);
    threshold = mtvThreshold(m, m);
    ASSERT_TRUE(threshold);
    EXPECT_EQ(threshold->scale, 1.0f);
    // A unit that is not an SUV unit: none.
    m.nuclear.set(test::volumeOf("PT", "BQML"));
    EXPECT_FALSE(mtvThreshold(m, m));
    // Another tool: none.
    m.nuclear.set(test::pet());
    // Selected and inspected like the sphere before it, with an SUV volume loaded again, so the
    // tool is the one reason left for no threshold.
    ImageMeasurement circle = mark(DrawTool::roi);
    m.marks().measurements.set({circle});
    m.marks().selectedIDs.set({circle.id});
    m.marks().inspectedID.set(circle.id);
    EXPECT_FALSE(mtvThreshold(m, m));
}

// Drops the row kind so that a table can be compared as label and value pairs; tests that care
// about the kind compare whole rows.
std::vector<std::pair<QString, QString>> texts(const std::vector<StatisticsBox::Row>& rows)
{
    std::vector<std::pair<QString, QString>> result;
    for (const StatisticsBox::Row& row : rows) result.emplace_back(row.label, row.value);
    return result;
}

TEST(InspectorRules, StatisticsBoxOfEmissionMarks)
{
    Workspace pet;
    pet.loading().install(test::ct(), test::pet(), {0, 0, 0});
    ImageMeasurement circle = mark(DrawTool::roi);
    circle.stats.distribution = distribution();
    circle.stats.peak = 2.75f;
    // Set on the circle as well, to show that the MTV row depends on the tool: the circle lists
    // the peak alone, and the sphere made from it adds the volume.
    circle.stats.mtv = 4.5f;
    StatisticsBox box = statisticsBox(circle, pet);
    EXPECT_EQ(box.title, QStringLiteral("PET region statistics"));
    using Rows = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(texts(box.rows), (Rows{{"Area", "78.54 mm²"},
                                     {"Radius", "5.00 mm"},
                                     {"Mean SUV", "2.00 SUVbw"},
                                     {"Median SUV", "1.50 SUVbw"},
                                     {"SD", "0.25 SUVbw"},
                                     {"Min SUV", "1.00 SUVbw"},
                                     {"Max SUV", "3.00 SUVbw"},
                                     {"Sum", "20.00 SUVbw"}}));
    EXPECT_EQ(texts(box.suvRows), (Rows{{"SUVpeak · 1 cm³", "2.75 SUVbw"}}));
    EXPECT_FALSE(box.showsProfile);

    ImageMeasurement sphere = circle;
    sphere.tool = DrawTool::voi;
    box = statisticsBox(sphere, pet);
    // The volume is 4/3 · π · 5³ = 523.60 mm³.
    EXPECT_EQ(box.rows[0], (StatisticsBox::Row{"Volume", "523.60 mm³", StatisticsBox::RowKind::doubleValue}));
    EXPECT_EQ(texts(box.suvRows), (Rows{{"SUVpeak · 1 cm³", "2.75 SUVbw"}, {"MTV · sphere VOI", "4.50 cm³"}}));

    // A non-SUV emission unit: no suffix, no SUV rows.
    pet.nuclear.set(test::volumeOf("NM", "counts"));
    box = statisticsBox(sphere, pet);
    EXPECT_EQ(box.title, QStringLiteral("Emission region statistics"));
    // Rows 0 and 1 are size and radius, so the mean is row 2. Its label loses "SUV" along with the
    // unit.
    EXPECT_EQ(box.rows[2].label, QStringLiteral("Mean"));
    EXPECT_EQ(box.rows[2].value, QStringLiteral("2.00 counts"));
    EXPECT_TRUE(box.suvRows.empty());

    // No distribution: six dashes, the size rows keep their values.
    pet.nuclear.set(test::pet());
    circle.stats.distribution.reset();
    box = statisticsBox(circle, pet);
    EXPECT_EQ(box.rows[0].value, QStringLiteral("78.54 mm²"));
    // Rows 2 to 7 come from the distribution, while the size comes from the mark's geometry and
    // does not need one.
    for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(box.rows[i].value, QStringLiteral("—")) << i;
}

TEST(InspectorRules, StatisticsBoxOfAnatomicalPathsAndPlanarMarks)
{
    Workspace ct;
    ct.loading().install(test::ct(), test::pet(), {0, 0, 0});
    ImageMeasurement polygon = mark(DrawTool::closedPolygon);
    // Together with a and b this makes a right triangle with legs 3 and 4, hence an area of 6 mm².
    polygon.vertices = {{3, 0, 0}};
    polygon.b = {3, 4, 0};
    polygon.normal = {0, 0, 1};
    // Naming a CT source makes the box read the anatomy although a PET is loaded. The peak set
    // below must then not produce an SUV row.
    polygon.ctSourceID = QStringLiteral("CT");
    polygon.stats.distribution = distribution();
    polygon.stats.peak = 9;
    StatisticsBox box = statisticsBox(polygon, ct);
    EXPECT_EQ(box.title, QStringLiteral("CT region statistics"));
    EXPECT_EQ(box.rows[0].value, QStringLiteral("6.00 mm²"));
    // A polygon has no radius row, so the statistics start at row 1.
    EXPECT_EQ(box.rows[1].label, QStringLiteral("Mean HU"));
    EXPECT_EQ(box.rows[1].value, QStringLiteral("2.00 HU"));
    EXPECT_EQ(box.rows[3].label, QStringLiteral("SD"));
    EXPECT_TRUE(box.suvRows.empty());

    // The title and the labels follow the modality of the loaded anatomy: "HU" gives way to
    // "signal" for MR.
    ct.anatomy.set(test::volumeOf("MR"));
    box = statisticsBox(polygon, ct);
    EXPECT_EQ(box.title, QStringLiteral("MR region statistics"));
    EXPECT_EQ(box.rows[1].label, QStringLiteral("Mean signal"));

    // An open polygon on PET: length, six rows, the profile from two points, never SUV rows.
    Workspace pet;
    pet.loading().install(test::ct(), test::pet(), {0, 0, 0});
    ImageMeasurement path = mark(DrawTool::openPolygon);
    path.b = {10, 0, 0};
    path.stats.distribution = distribution();
    path.stats.peak = 3;
    // Each point is a distance along the path and the value there. A line needs two of them, so
    // the single point set further down hides the profile.
    path.stats.profile = {{0, 1}, {10, 3}};
    box = statisticsBox(path, pet);
    // The length plus the six rows of the distribution.
    EXPECT_EQ(box.rows.size(), 7u);
    EXPECT_EQ(box.rows[0].label, QStringLiteral("Length"));
    EXPECT_EQ(box.rows[0].value, QStringLiteral("10.00 mm"));
    EXPECT_TRUE(box.showsProfile);
    EXPECT_TRUE(box.suvRows.empty());
    path.stats.profile = {{0, 1}};
    EXPECT_FALSE(statisticsBox(path, pet).showsProfile);

    // A planar detector image: the rows of the shared statistics rows.
    ReferenceSeries series = test::planarSeries(1, false);
    // The mark targets the planar frame while the workspace still holds CT and PET, so the choice
    // of rows must come from the mark's own volume.
    ImageMeasurement planar = mark(DrawTool::roi, 1, series.frames[0].planarVolume);
    planar.stats.distribution = distribution();
    box = statisticsBox(planar, pet);
    const auto expected = Measurements::statisticsRows(planar, box.shown, planar.targetVolume->unit(), QStringLiteral("mm"));
    ASSERT_EQ(box.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(box.rows[i].label, expected[i].first);
        EXPECT_EQ(box.rows[i].kind, StatisticsBox::RowKind::table);
    }

    // Distance 5 of 10 lands at half of 100, and value 2, halfway between 1 and 3, at half of 44.
    EXPECT_EQ(profilePoint({5, 2}, 10, 1, 3, {100, 44}), QPointF(50, 22));
    // A path of length 0 and a range from 1 to 1 would both divide by zero. The point must land at
    // the left edge and the bottom, since y grows downwards.
    EXPECT_EQ(profilePoint({0, 1}, 0, 1, 1, {100, 44}), QPointF(0, 44));
}

// The box's size and radius rows follow the length unit as the statistics
// card's size row does; MTV and the SUVpeak sphere keep their cm³.
TEST(InspectorRules, StatisticsBoxSizesFollowTheLengthUnit)
{
    ImageMeasurement circle = mark(DrawTool::roi);  // r = 5 mm
    ImageMeasurement sphere = mark(DrawTool::voi);
    sphere.stats.mtv = 4.5f;
    ImageMeasurement polygon = mark(DrawTool::closedPolygon);
    polygon.vertices = {{3, 0, 0}};  // 6 mm²
    polygon.normal = {0, 0, 1};
    ImageMeasurement path = mark(DrawTool::openPolygon);
    // Chosen for the rounding after conversion: 23.46 mm is 2.346 cm and shows as 2.35 cm.
    path.b = {23.46f, 0, 0};

    struct Case {
        const ImageMeasurement* mark;
        const char* unit;
        const char* size;
        const char* radius;  // none: no radius row
    };
    // Going from mm to cm divides lengths by 10, areas by 100 and volumes by 1000, so 78.54 mm²
    // becomes 0.79 cm² and 523.60 mm³ becomes 0.52 cm³.
    for (const Case c : {Case{&circle, "mm", "78.54 mm²", "5.00 mm"}, Case{&circle, "cm", "0.79 cm²", "0.50 cm"},
                         Case{&sphere, "mm", "523.60 mm³", "5.00 mm"}, Case{&sphere, "cm", "0.52 cm³", "0.50 cm"},
                         Case{&polygon, "mm", "6.00 mm²", nullptr}, Case{&polygon, "cm", "0.06 cm²", nullptr},
                         Case{&path, "mm", "23.46 mm", nullptr}, Case{&path, "cm", "2.35 cm", nullptr}}) {
        StationConfiguration configuration;
        configuration.lengthUnit = QString::fromLatin1(c.unit);
        // The unit is not an argument of statisticsBox(); it reaches the box through the
        // workspace's settings, so each case builds its own workspace.
        Workspace pet{SettingsSource(configuration)};
        pet.loading().install(test::ct(), test::pet(), {0, 0, 0});
        const std::string what = rawValue(c.mark->tool).toStdString() + " in " + c.unit;
        const StatisticsBox box = statisticsBox(*c.mark, pet);
        ASSERT_GE(box.rows.size(), 2u) << what;
        EXPECT_EQ(box.rows[0].value, QString::fromUtf8(c.size)) << what;
        EXPECT_EQ(box.rows[0].value,
                  Measurements::statisticsRows(*c.mark, box.shown, box.unit, configuration.lengthUnit)[0].second)
            << what << ": the card's size row";
        // Round marks have the radius in row 1, where polygons and paths already show their first
        // statistic.
        EXPECT_EQ(box.rows[1].label == u"Radius", c.radius != nullptr) << what;
        if (c.radius) {
            EXPECT_EQ(box.rows[1].value, QString::fromUtf8(c.radius)) << what;
        }
        if (c.mark->tool == DrawTool::voi) {
            // Checked under both units, and the text must be the same in each.
            EXPECT_EQ(box.suvRows.back(), (StatisticsBox::Row{"MTV · sphere VOI", "4.50 cm³", StatisticsBox::RowKind::floatValue}))
                << what;
        }
    }
    // The radius line of a mark the box does not show (a CT-only study).
    EXPECT_EQ(radiusText(polygon, QStringLiteral("mm")), QStringLiteral("5.00 mm"));
    // The radius is the distance from a to b, here 5 mm, and the polygon's vertex plays no part in
    // it.
    EXPECT_EQ(radiusText(polygon, QStringLiteral("cm")), QStringLiteral("0.50 cm"));
}

TEST(InspectorRules, ValueRowFormats)
{
    // The suffix is joined on without a space here, whereas the two value formats below put one
    // before the unit and show a dash when there is no value.
    EXPECT_EQ(boundValueText(2.5f, QStringLiteral("x")), QStringLiteral("2.50x"));
    EXPECT_EQ(floatValueText(1.234f, QStringLiteral("mm")), QStringLiteral("1.23 mm"));
    EXPECT_EQ(floatValueText(std::nullopt, QStringLiteral("mm")), QStringLiteral("—"));
    // Rounds away from zero and keeps its sign, rather than ending as -0.00.
    EXPECT_EQ(doubleValueText(-0.005, QStringLiteral("HU")), QStringLiteral("-0.01 HU"));
    EXPECT_EQ(doubleValueText(std::nullopt, QStringLiteral("HU")), QStringLiteral("—"));
}

// Follows one state through switching on, a change of strength, switching off and an update with
// an unsuitable volume. The calls build on one another, so their order matters.
TEST(MetalReductionState, UpdateClearsTheMessageAndSwitchingOffTheProgress)
{
    const auto ct = test::ct();
    // The state belongs to the volume, so the shared pointer above has to stay alive for as long
    // as the reference is used.
    MetalReduction& state = ct->metalReduction();
    QSignalSpy changes(&state, &MetalReduction::changed);
    state.update(true, MARStrength::low, ct, SettingsSource());
    EXPECT_EQ(changes.count(), 3);  // strength, enabled, the reconstruction's progress 0
    state.setProgress(0.4);
    state.setMessage(QStringLiteral("No metal"));
    // The three signals from before, plus one each for the progress and the message.
    EXPECT_EQ(changes.count(), 5);
    EXPECT_TRUE(marStrengthSelected(state, MARStrength::low));
    // A new strength makes the old message out of date, so it is cleared.
    state.update(true, MARStrength::high, ct, SettingsSource());
    EXPECT_TRUE(state.message().isEmpty());
    EXPECT_EQ(state.progress(), 0.4);  // a running reconstruction goes on
    state.update(false, MARStrength::high, ct, SettingsSource());
    EXPECT_FALSE(state.progress());
    // A strength counts as selected just while the reduction is on. The strength itself is
    // remembered, as the next check shows.
    EXPECT_FALSE(marStrengthSelected(state, MARStrength::high));
    EXPECT_EQ(state.strength(), MARStrength::high);
    // A volume other than a CT in HU changes nothing.
    state.update(true, MARStrength::low, test::pet(), SettingsSource());
    EXPECT_FALSE(state.enabled());
}

}  // namespace
}  // namespace cardenor

namespace cardenor {
namespace {

// A planar study and a fused one use the same binding but write to different places: the emission
// pane's table in the first, the standard table in the second.
TEST(InspectorRules, ColourTableOfPlanarAndFusedImages)
{
    Workspace planar;
    ReferenceSeries series = test::planarSeries(1, false);
    planar.nuclear.set(series.frames[0].planarVolume);
    ASSERT_TRUE(planar.isPlanar());
    EXPECT_EQ(paletteTitle(planar), QStringLiteral("NM LUT"));
    // Focus is first put on the fused pane, so that the write through the binding has to bring it
    // to the emission pane.
    planar.focus(Pane::fused);
    // Taken as a copy, because the write below must leave the standard table as it was.
    const PanePalettes before = planar.palettes();
    paletteBinding(planar).set(Palette::hotGreen);
    EXPECT_EQ(planar.palette(Pane::emission), Palette::hotGreen);
    EXPECT_EQ(planar.palettes().standard, before.standard);
    EXPECT_EQ(planar.focusedPane(), Pane::emission);
    EXPECT_EQ(paletteBinding(planar)(), Palette::hotGreen);

    Workspace fused;
    fused.loading().install(test::ct(), test::pet(), {0, 0, 0});
    EXPECT_EQ(paletteTitle(fused), QStringLiteral("Fusion LUT"));
    // The fused pane gets a table of its own first. Setting a new one must remove this override,
    // or jet would go on hiding the iron stored as standard.
    fused.palettes.modify([](PanePalettes& tables) { tables.overrides[Pane::fused] = Palette::jet; });
    paletteBinding(fused).set(Palette::iron);
    EXPECT_EQ(fused.palettes().standard, Palette::iron);
    EXPECT_FALSE(fused.palettes().overrides.contains(Pane::fused));
    // Reading back through the binding shows that the pane now falls back to the standard table.
    EXPECT_EQ(paletteBinding(fused)(), Palette::iron);
}

}  // namespace
}  // namespace cardenor
