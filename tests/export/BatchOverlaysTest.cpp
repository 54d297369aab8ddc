/*
 * Checks the text, marks and circles that BatchOverlays lays over an exported frame, and that
 * hiding patient data leaves no trace of it in the image. Each test builds a Scene of one CT and
 * one second volume with the same clinical record, then passes its model, a pane and the camera
 * on. Two tests read the resulting item list by kind and position; the third composes real images
 * and compares pixels. Positions are compared exactly, so the 512 × 512 camera and the margin of 8
 * are part of nearly every expected value.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "core/Failure.h"
#include "export/BatchOverlays.h"
#include "measure/RegionStatistics.h"
#include "support/MarkTesting.h"

#include "ExportPhantom.h"

namespace cardenor {
namespace {

using BatchOverlays::Item;

// The date matters most here: with patient data hidden it is the one line the top right corner
// keeps, so it must be set for the hidden case to be told from an empty corner.
ClinicalMetadata sentinel()
{
    ClinicalMetadata info = test::sentinelPatient();
    info.date = QStringLiteral("2024-01-02");
    info.age = QStringLiteral("054Y");
    info.sex = QStringLiteral("F");
    return info;
}

// Builds the volume straight from the recipe's geometry with every voxel 0, since the tests look
// at labels and not at image content. The record is repeated once per slice along z.
std::shared_ptr<Volume> withMetadata(test::VolumeRecipe recipe, const ClinicalMetadata& info)
{
    Volume::Parameters p;
    p.name = recipe.modality;
    p.modality = recipe.modality;
    p.study = recipe.study;
    p.frame = recipe.frame;
    p.size = recipe.size;
    p.spacing = recipe.spacing;
    p.origin = {-2, -2, -2};
    // The unit comes back in the expected texts: the window line and the ROI maximum both read
    // SUVbw from the second volume, which is not a CT.
    p.unit = recipe.modality == u"CT" ? QStringLiteral("HU") : QStringLiteral("SUVbw");
    p.voxels.assign(std::size_t(recipe.size.x * recipe.size.y * recipe.size.z), 0.0f);
    p.sourceStack = recipe.stack;
    p.clinicalFrames.assign(std::size_t(recipe.size.z), info);
    return Volume::make(std::move(p));
}

// The hidePatientData callback captures this, so a Scene must stay where it was built. A copied or
// moved one would go on reading the flag of the scene it came from.
struct Scene {
    bool hide = false;
    BatchOverlays::Model model;
    Camera camera = test::axialView();

    explicit Scene(const ClinicalMetadata& info = sentinel())
    {
        test::VolumeRecipe ct;
        ct.modality = QStringLiteral("CT");
        ct.stack = QStringLiteral("1.2.840.1.6/CT/1");
        model.anatomy = withMetadata(ct, info);
        model.nuclear = withMetadata({}, info);
        model.paneVolume = model.anatomy;
        model.emissionLower = 0;
        model.emissionUpper = 5;
        model.lengthUnit = QStringLiteral("mm");
        // With a factor of 1 and the volume's own unit, stored numbers appear unchanged in the
        // labels, for example 7.35 as 7.35 SUVbw.
        model.display = [](const Volume& v) { return Calibration{1, v.unit()}; };
        model.color = [](const ImageMeasurement&) { return QColor(Qt::yellow); };
        model.hidePatientData = [this] { return hide; };
        camera.size = {512, 512};
    }
    std::vector<Item> items(Pane pane = Pane::axial) const { return BatchOverlays::items(model, pane, camera); }
};

// Finds the first text at exactly this place, or null if there is none. The pointer refers into
// the given vector and dies when that vector is assigned again; where several texts share a place,
// the later ones go unseen.
const Item* textAt(const std::vector<Item>& items, Point place)
{
    for (const Item& item : items)
        if (item.kind == Item::Kind::text && item.place == place) return &item;
    return nullptr;
}

TEST(BatchOverlays, CornerTextsAndWindowLine)
{
    Scene scene;
    auto items = scene.items();
    ASSERT_TRUE(textAt(items, {8, 8}));
    EXPECT_EQ(textAt(items, {8, 8})->text, "Sentinel Hospital\nWB\nAxial");
    // The right and bottom corners sit at 512 - 8 = 504. Their texts grow inwards from there,
    // which is why the alignment flags are checked with the position.
    ASSERT_TRUE(textAt(items, {504, 8}));
    EXPECT_TRUE(textAt(items, {504, 8})->alignRight);
    EXPECT_EQ(textAt(items, {504, 8})->text, sentinel().overlayLines().join('\n'));
    // On the CT pane too, the emission window as stored.
    ASSERT_TRUE(textAt(items, {8, 504}));
    EXPECT_TRUE(textAt(items, {8, 504})->alignBottom);
    EXPECT_EQ(textAt(items, {8, 504})->text, QString::fromUtf8("SUVbw  0.00 – 5.00"));

    // Flipping the flag is enough, because the callback is asked again when the items are rebuilt.
    // Institution and patient lines go; study, pane name and date stay.
    scene.hide = true;
    items = scene.items(Pane::coronal);
    EXPECT_EQ(textAt(items, {8, 8})->text, "WB\nCoronal");
    EXPECT_EQ(textAt(items, {504, 8})->text, "2024-01-02");

    ClinicalMetadata bare;
    Scene blank(bare);
    blank.model.nuclear = nullptr;
    items = blank.items(Pane::mip);
    ASSERT_EQ(items.size(), 1u);  // no date, no emission volume
    EXPECT_EQ(items[0].text, "3D MIP");
}

TEST(BatchOverlays, MarksAndTheirLabels)
{
    Scene scene;
    const QString pet = scene.model.nuclear->id(), ct = scene.model.anatomy->id();
    ImageMeasurement roi = test::sampleMark(DrawTool::roi, 1);
    roi.seriesNumber = 1;
    roi.a = {0, 0, 0};
    roi.b = {1, 0, 0};
    roi.vertices.clear();
    roi.emissionSourceID = pet;
    roi.ctSourceID.reset();
    roi.stats.distribution = RegionStatistics{};
    roi.stats.distribution->maximum = 7.35;
    // Same place and number as roi but no statistics, so its label must shrink to the bare ROI1.
    ImageMeasurement bare = roi;
    bare.stats.distribution.reset();
    ImageMeasurement length = test::sampleMark(DrawTool::measure, 2);
    length.a = {0, 0, 0};
    length.b = {10, 0, 0};
    length.vertices.clear();
    length.emissionSourceID.reset();
    length.ctSourceID = ct;
    ImageMeasurement foreign = roi;
    foreign.emissionSourceID = QStringLiteral("NOT-LOADED");
    ImageMeasurement far = length;  // outside the exported slab
    far.a.z = far.b.z = 50;
    // Copied from far, so it also lies at z = 50; only the tool differs. That it is painted and
    // far is not shows the slab test passes arrows by.
    ImageMeasurement arrow = far;
    arrow.tool = DrawTool::arrow;
    scene.model.marks = {roi, bare, length, foreign, far, arrow};

    const Point anchor = scene.camera.viewPoint(roi.calloutAnchor().value_or(roi.a));
    auto items = scene.items();
    std::vector<std::size_t> painted;
    for (const Item& item : items)
        if (item.kind == Item::Kind::mark) painted.push_back(item.mark);
    // Indices into model.marks: 3 drops out because its emission source is not loaded, 4 because
    // it lies outside the slab.
    EXPECT_EQ(painted, (std::vector<std::size_t>{0, 1, 2, 5}));  // arrows always
    ASSERT_TRUE(textAt(items, {anchor.x + 6, anchor.y + 4}));
    // The labels of roi and bare share one place, where textAt would find only the first.
    // Collecting them all also checks that they come in mark order.
    std::vector<QString> labels;
    for (const Item& item : items)
        if (item.kind == Item::Kind::text && item.place == Point{anchor.x + 6, anchor.y + 4}) labels.push_back(item.text);
    EXPECT_EQ(labels, (std::vector<QString>{QString::fromUtf8("ROI1 · max 7.35 SUVbw"), "ROI1"}));
    EXPECT_FALSE(textAt(items, scene.camera.viewPoint(length.b)));  // no label in an axial frame

    // The MIP pane of the PET: circles of diameter 6 at the anchors, the
    // length mark of the CT left out.
    scene.model.paneVolume = scene.model.nuclear;
    items = scene.items(Pane::mip);
    std::vector<Point> circles;
    for (const Item& item : items)
        if (item.kind == Item::Kind::circle) circles.push_back(item.place);
    // Three marks share this anchor: roi, bare and foreign. Two circles mean that the one with the
    // source not loaded stays out here too.
    EXPECT_EQ(circles, (std::vector<Point>{anchor, anchor}));
    // A length mark of the MIP's own volume shows its value text at b.
    length.ctSourceID = pet;
    // The model holds copies, so the changed source takes effect only once the marks are stored
    // anew.
    scene.model.marks = {length};
    items = scene.items(Pane::mip);
    ASSERT_TRUE(textAt(items, scene.camera.viewPoint(length.b)));
    EXPECT_EQ(textAt(items, scene.camera.viewPoint(length.b))->text, length.valueText("mm"));
}

TEST(BatchOverlays, ComposedFramesHideThePatient)
{
    QImage frame(512, 512, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(30, 60, 90));
    Scene scene;
    int painted = 0;
    // Counts calls and draws nothing, so the composed images can differ by their text alone.
    scene.model.paintMark = [&](QPainter&, const ImageMeasurement&, const Camera&) { ++painted; };
    ImageMeasurement arrow = test::sampleMark(DrawTool::arrow, 1);
    arrow.ctSourceID.reset();
    arrow.emissionSourceID.reset();
    scene.model.marks = {arrow};
    // The same record with the identifying fields emptied but the date kept. Once hidden, the full
    // record must give exactly the image this one gives.
    ClinicalMetadata blanked = sentinel();
    blanked.institution.clear();
    blanked.patient.clear();
    blanked.patientPN.clear();
    blanked.id.clear();
    blanked.age.clear();
    blanked.sex.clear();
    Scene blank(blanked);
    blank.model.marks = scene.model.marks;

    const QImage shown = BatchOverlays::compose(frame, scene.model, Pane::axial, scene.camera);
    EXPECT_EQ(shown.size(), QSize(512, 512));
    EXPECT_EQ(painted, 1);
    // Guards the equality below: while data is shown the two records must look different, or equal
    // images would prove nothing.
    EXPECT_NE(shown, BatchOverlays::compose(frame, blank.model, Pane::axial, blank.camera));
    scene.hide = blank.hide = true;
    const QImage hidden = BatchOverlays::compose(frame, scene.model, Pane::axial, scene.camera);
    EXPECT_EQ(hidden, BatchOverlays::compose(frame, blank.model, Pane::axial, blank.camera));
    // Text lies inside the margins; the middle is the frame.
    EXPECT_EQ(hidden.pixelColor(256, 256), QColor(30, 60, 90));
    // A point at 4 lies outside the margin of 8 and keeps the frame colour. The strip from (8, 8)
    // holds the top left text, which is drawn even when patient data is hidden.
    EXPECT_EQ(hidden.pixelColor(4, 4), QColor(30, 60, 90));
    EXPECT_NE(hidden.copy(8, 8, 40, 11), frame.copy(8, 8, 40, 11));
}

}  // namespace
}  // namespace cardenor
