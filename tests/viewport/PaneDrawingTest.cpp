// The pane's vector drawing, recorded call by call through Qt's own
// painter, and a few pixels of a real image.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "ViewportTesting.h"
#include "measure/AnnotationKey.h"
#include "measure/MeasurementDrag.h"
#include "measure/PatientNotes.h"
#include "segmentation/LesionMask.h"
#include "support/LesionPhantoms.h"
#include "support/MarkTesting.h"
#include "viewport/ProgramColors.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"
#include "viewport/ViewportModel.h"
#include "workspace/IntersectionLimb.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

// A PET/CT workspace whose axial pane is drawn with the 400 × 400 axial
// view of the mark tests (world x, y at view 200 + x, 200 + y).
struct Drawing {
    std::unique_ptr<Workspace> w = test::petCTWorkspace();
    ViewportModel model{*w, Pane::axial};
    Camera camera = test::axialView();
    test::RecordingDevice device;

    std::vector<test::Drawn> draw(const ImageMeasurement& mark, bool labels = true)
    {
        QPainter painter(&device);
        model.drawMeasurement(painter, mark, camera, labels);
        painter.end();
        return device.calls();
    }
};

ImageMeasurement arrow(float length)
{
    ImageMeasurement mark;
    mark.tool = DrawTool::arrow;
    mark.number = 3;
    mark.normal = {0, 0, 1};
    mark.a = {0, 0, 0};
    mark.b = {length, 0, 0};
    return mark;
}

TEST(MeasurementDrawing, ArrowHeadsGrowWithTheShaftUpToNinePoints)
{
    struct Case {
        float length;
        std::optional<double> head;
    } cases[] = {{10, 4.5}, {20, 9}, {35, 9}, {0.09f, std::nullopt}, {0.05f, std::nullopt}};
    for (const Case& c : cases) {
        Drawing d;
        const auto strokes = [&] {
            d.draw(arrow(c.length), false);
            return d.device.strokes();
        }();
        ASSERT_EQ(strokes.size(), 1u) << c.length;
        const auto points = test::pathPoints(strokes[0].path);
        const QPointF b(200 + c.length, 200);
        if (!c.head) {
            EXPECT_EQ(points.size(), 2u) << c.length;  // the shaft alone
            continue;
        }
        ASSERT_EQ(points.size(), 6u) << c.length;
        // Shaft P → B, then two strokes from B back along the shaft.
        const double h = *c.head;
        EXPECT_NEAR(points[3].x(), b.x() - h, 1e-4);
        EXPECT_NEAR(points[3].y(), b.y() - h * 0.42, 1e-4);
        EXPECT_NEAR(points[5].x(), b.x() - h, 1e-4);
        EXPECT_NEAR(points[5].y(), b.y() + h * 0.42, 1e-4);
        EXPECT_EQ(points[2], b);
        EXPECT_EQ(points[4], b);
    }
}

TEST(MeasurementDrawing, StrokeWidthsFollowTheLineWidthExceptForArrows)
{
    Drawing d;
    d.model.settings.lineWidth = 2;
    ImageMeasurement polygon = test::sampleMark(DrawTool::closedPolygon);
    polygon.a.z = polygon.b.z = 0;
    for (Float3& v : polygon.vertices) v.z = 0;
    polygon.sliceAnchor.reset();

    d.draw(polygon, false);
    ASSERT_FALSE(d.device.strokes().empty());
    EXPECT_EQ(d.device.strokes()[0].pen.widthF(), 2);
    EXPECT_EQ(d.device.strokes()[0].pen.color(), color(polygon));

    Drawing selected;
    selected.model.settings.lineWidth = 2;
    selected.w->marks().selectedIDs.set({polygon.id});
    selected.draw(polygon, false);
    EXPECT_EQ(selected.device.strokes()[0].pen.widthF(), 3);

    // Another mark being dragged is emphasised too.
    Drawing dragged;
    dragged.model.settings.lineWidth = 2;
    dragged.w->marks().measurementDrag.set(MeasurementDrag{polygon, Pane::axial});
    dragged.draw(polygon, false);
    EXPECT_EQ(dragged.device.strokes()[0].pen.widthF(), 3);

    // Arrows: 1, or 1.5 emphasised, whatever the line width.
    Drawing plain;
    plain.model.settings.lineWidth = 3;
    plain.draw(arrow(30), false);
    EXPECT_EQ(plain.device.strokes()[0].pen.widthF(), 1);
    Drawing chosen;
    chosen.model.settings.lineWidth = 3;
    const ImageMeasurement a = arrow(30);
    chosen.w->marks().selectedIDs.set({a.id});
    chosen.draw(a, false);
    EXPECT_EQ(chosen.device.strokes()[0].pen.widthF(), 1.5);
}

TEST(MeasurementDrawing, RegionMarksWithAndWithoutSeriesNumber)
{
    ImageMeasurement roi;
    roi.tool = DrawTool::roi;
    roi.number = 2;
    roi.normal = {0, 0, 1};
    roi.a = {0, 0, 0};
    roi.b = {10, 0, 0};

    // With a series number: the marker ring at the centre and no centre dot.
    roi.seriesNumber = 1;
    Drawing ringed;
    ringed.draw(roi);
    const auto rings = ringed.device.strokes();
    const auto isRingAtCentre = [](const test::Drawn& s) {
        return std::abs(s.path.boundingRect().width() - 6) < 1e-6 && s.path.boundingRect().center() == QPointF(200, 200);
    };
    EXPECT_EQ(std::count_if(rings.begin(), rings.end(), isRingAtCentre), 2);  // black under, colour over
    for (const test::Drawn& fill : ringed.device.calls())
        if (fill.isFill()) EXPECT_NE(fill.path.boundingRect().center(), QPointF(200, 200));

    // Without one: a dot at the centre and no ring; the circle of radius 10.
    roi.seriesNumber = 0;
    Drawing dotted;
    dotted.draw(roi);
    const auto strokes = dotted.device.strokes();
    EXPECT_EQ(std::count_if(strokes.begin(), strokes.end(), isRingAtCentre), 0);
    EXPECT_EQ(strokes[0].path.boundingRect(), QRectF(190, 190, 20, 20));
    bool centreDot = false;
    for (const test::Drawn& fill : dotted.device.calls())
        centreDot |= fill.isFill() && fill.path.boundingRect().center() == QPointF(200, 200);
    EXPECT_TRUE(centreDot);
}

TEST(MeasurementDrawing, AnnotationsHaveNoDarkBackingAndTextFollowsTheSwitch)
{
    ImageMeasurement note;
    note.tool = DrawTool::annotate;
    note.normal = {0, 0, 1};
    note.a = {0, 0, 0};
    note.b = {40, -30, 0};
    note.note = QStringLiteral("Node");
    Drawing d;
    d.draw(note);
    const auto texts = d.device.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Node");
    for (const test::Drawn& call : d.device.calls()) EXPECT_FALSE(call.isFill());

    // Texts off: handles still drawn, no value label.
    ImageMeasurement length = arrow(30);
    length.tool = DrawTool::measure;
    Drawing hidden;
    hidden.model.textVisible = false;
    hidden.draw(length);
    EXPECT_TRUE(hidden.device.texts().empty());
    int dots = 0;
    for (const test::Drawn& call : hidden.device.calls()) dots += call.isFill();
    EXPECT_EQ(dots, 2);
}

// A PET cube lesion whose stored axes lie in the plane z = 0.
std::shared_ptr<LesionMask> lesionWithAxes()
{
    test::Phantom phantom;
    phantom.size = {20, 20, 20};
    phantom.spacing = 1;
    phantom.value = [](Float3 p) { return std::abs(p.x) <= 3 && std::abs(p.y) <= 3 && std::abs(p.z) <= 3 ? 5.0f : 0.0f; };
    const auto volume = phantom.make();
    std::unordered_set<std::int64_t> cells;
    std::vector<Int3> list;
    for (std::int64_t z = 7; z <= 13; ++z)
        for (std::int64_t y = 7; y <= 13; ++y)
            for (std::int64_t x = 7; x <= 13; ++x) {
                list.push_back({x, y, z});
                cells.insert(phantom.index({x, y, z}));
            }
    auto mask = LesionMask::make(volume, cells, list, SegmentationSettings{}, std::nullopt, false, {0, 0, 0},
                                 std::nullopt, std::make_shared<SegmentationPeakCache>(), false);
    mask->axes = {LesionLine{{-11.705f, 0, 0}, {11.705f, 0, 0}}, LesionLine{{0, -6.01f, 0}, {0, 6.01f, 0}}};
    return mask;
}

TEST(MeasurementDrawing, LesionShowsOutlineAxesAndAxisTexts)
{
    ImageMeasurement lesion;
    lesion.tool = DrawTool::segment;
    lesion.number = 4;
    lesion.normal = {0, 0, 1};
    lesion.segmentation = lesionWithAxes();
    lesion.seriesNumber = 1;

    Drawing d;
    d.model.settings.lineWidth = 1;
    d.draw(lesion);
    const auto strokes = d.device.strokes();
    ASSERT_EQ(strokes.size(), 3u);  // the outline, then one line per axis; no handles, ring or label
    EXPECT_EQ(strokes[0].pen.widthF(), 1);
    EXPECT_EQ(strokes[1].pen.widthF(), 1.5);
    EXPECT_EQ(strokes[2].pen.widthF(), 1.5);
    for (const test::Drawn& call : d.device.calls()) EXPECT_FALSE(call.isFill());

    const auto texts = d.device.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "L 23.41 mm");
    EXPECT_EQ(texts[1].text, "S 12.02 mm");
    // Centred 8 points above the first axis's second end, 8 below the other's.
    EXPECT_NEAR(texts[0].textCentre().x(), 211.705, 0.01);
    EXPECT_NEAR(texts[0].textCentre().y(), 200 - 8, 0.01);
    EXPECT_NEAR(texts[1].textCentre().x(), 200, 0.01);
    EXPECT_NEAR(texts[1].textCentre().y(), 206.01 + 8, 0.01);
    EXPECT_EQ(texts[0].pen.color(), color(lesion));

    Drawing centimetres;
    centimetres.model.settings.lengthUnit = QStringLiteral("cm");
    centimetres.draw(lesion);
    EXPECT_EQ(centimetres.device.texts()[0].text, "L 2.34 cm");

    Drawing noText;
    noText.model.textVisible = false;
    noText.draw(lesion);
    EXPECT_TRUE(noText.device.texts().empty());
}

TEST(PaneOverlay, OrientationLettersAtTheirEdges)
{
    const auto w = test::petCTWorkspace();
    Camera camera = test::axialView();
    const auto letters = [&](Pane pane) {
        test::RecordingDevice device;
        QPainter painter(&device);
        ViewportModel(*w, pane).drawOverlay(painter, {400, 300}, camera, Qt::green, {}, {});
        painter.end();
        return device.texts();
    };

    // The CT-only pane of a PET/CT has its window bar in the side column,
    // so the left letter moves to x = 38.
    w->setReferenceLines(false);
    auto texts = letters(Pane::anatomy);
    ASSERT_EQ(texts.size(), 4u);
    const std::pair<const char*, QPointF> expected[] = {{"R", {38, 150}}, {"L", {388, 150}}, {"A", {200, 12}}, {"P", {200, 288}}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(texts[i].text, expected[i].first);
        EXPECT_NEAR(texts[i].textCentre().x(), expected[i].second.x(), 0.01);
        EXPECT_NEAR(texts[i].textCentre().y(), expected[i].second.y(), 0.01);
        EXPECT_EQ(texts[i].pen.color(), QColor(Qt::white));
    }
    // Without a window control in the column the left letter stands at 12.
    Workspace mr;
    mr.loading().install(test::volumeOf("MR"), nullptr, {});
    mr.setReferenceLines(false);
    test::RecordingDevice device;
    QPainter painter(&device);
    ViewportModel(mr, Pane::anatomy).drawOverlay(painter, {400, 300}, camera, Qt::green, {}, {});
    painter.end();
    EXPECT_NEAR(device.texts()[0].textCentre().x(), 12, 0.01);

    // Red in the emission pane; none on a planar image.
    EXPECT_EQ(letters(Pane::emission)[0].pen.color(), QColor(Qt::red));
    EXPECT_EQ(letters(Pane::mip)[0].pen.color(), QColor(Qt::red));  // MIP of the clinical grid
    Workspace planar;
    auto nm = test::volumeOf("NM");
    nm->setDetectorView(Volume::DetectorView{});
    planar.loading().install(nullptr, nm, {});
    test::RecordingDevice none;
    QPainter planarPainter(&none);
    ViewportModel(planar, Pane::emission).drawOverlay(planarPainter, {400, 300}, camera, Qt::green, {}, {});
    planarPainter.end();
    EXPECT_TRUE(none.texts().empty());
}

TEST(PaneOverlay, ReferenceLinesReachBeyondThePaneAndStopShortOfTheCursor)
{
    const auto w = test::petCTWorkspace();
    w->layout().applyArrangement(GridLayout::mpr);
    ViewportModel model(*w, Pane::axial);
    model.settings.gap = 6;
    const Size size{300, 200};
    const Camera camera = w->camera(Pane::axial, size);
    test::RecordingDevice device({300, 200});
    QPainter painter(&device);
    model.drawOverlay(painter, size, camera, Qt::green, {}, {});
    painter.end();
    const auto limbs = w->intersections(Pane::axial, camera);
    ASSERT_FALSE(limbs.empty());
    const Point c = camera.viewPoint(w->cursorPoint(Pane::axial));
    const double extent = std::hypot(std::max(std::abs(c.x), std::abs(300 - c.x)), std::max(std::abs(c.y), std::abs(200 - c.y))) + 1;
    const auto strokes = device.strokes();
    ASSERT_GE(strokes.size(), limbs.size());
    const auto points = test::pathPoints(strokes[0].path);
    ASSERT_EQ(points.size(), 4u);
    const Point d = limbs[0].direction;
    EXPECT_NEAR(points[0].x(), c.x - 6 * d.x, 1e-6);
    EXPECT_NEAR(points[1].x(), c.x - extent * d.x, 1e-6);
    EXPECT_NEAR(points[3].y(), c.y + extent * d.y, 1e-6);
    EXPECT_EQ(strokes[0].pen.widthF(), 0.85);
    EXPECT_NEAR(strokes[0].pen.color().alphaF(), 0.9, 0.01);
}

// A statistics mark on the emission volume whose maximum lies at `point`.
void addMaximum(Workspace& w, Float3 point)
{
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.normal = {0, 0, 1};
    mark.emissionSourceID = w.nuclear()->id();
    RegionStatistics statistics;
    statistics.maximumPoint = point;
    mark.stats.distribution = statistics;
    w.marks().patientNotes->setEntries({{mark.id, PatientNotes::Entry{&w, mark, 0}}});
}

TEST(PaneOverlay, MaximumPointsNearThePlaneOfTheSlice)
{
    // No slab, a camera slice thickness of 1 mm, a maximum 2 mm off the
    // axial plane: drawn over a 4 mm axial stack, not over a 3 mm one.
    for (const auto& [spacing, shown] : {std::pair{4.0f, true}, std::pair{3.0f, false}}) {
        test::BoxRecipe recipe;
        recipe.modality = QStringLiteral("PT");
        recipe.spacing = {4, 4, spacing};
        recipe.size = {20, 20, 20};
        Workspace w;
        w.loading().install(test::ct(), test::box(recipe), {});
        w.setReferenceLines(false);
        addMaximum(w, {0, 0, 2});
        Camera camera = test::axialView();
        camera.sliceThickness = 1;
        ViewportModel model(w, Pane::axial);
        model.patientNotes = w.marks().patientNotes.get();
        EXPECT_EQ(model.showsMaximumPoint({0, 0, 2}, camera, *w.nuclear()), shown) << spacing;

        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        model.drawOverlay(painter, {400, 400}, camera, Qt::green, {}, {});
        painter.end();
        const QColor ring = image.pixelColor(202, 200);  // on the red circle of diameter 5
        EXPECT_EQ(ring.red() > 150 && ring.green() < 80, shown) << spacing;

        // The MIP pane shows every maximum.
        ViewportModel mip(w, Pane::mip);
        EXPECT_TRUE(mip.showsMaximumPoint({0, 0, 50}, camera, *w.nuclear()));
    }
}

TEST(ReferenceOrgans, ReadingBesideItsCircle)
{
    const Size pane{300, 200};
    // Right of the circle when the text fits, else left of it.
    EXPECT_EQ(ViewportModel::referenceReadingOrigin({100, 90, 20, 20}, 150, pane), (Point{124, 100}));
    EXPECT_EQ(ViewportModel::referenceReadingOrigin({200, 90, 20, 20}, 150, pane), (Point{46, 100}));
    EXPECT_EQ(ViewportModel::referenceReadingOrigin({100, 90, 20, 20}, 250, pane), (Point{2, 100}));
    // Near the top edge the text's centre stays 7 points below it.
    EXPECT_EQ(ViewportModel::referenceReadingOrigin({100, -15, 20, 20}, 50, pane).y, 7);
    EXPECT_EQ(ViewportModel::referenceReadingOrigin({100, 190, 20, 20}, 50, pane).y, 193);
}

// A reading reads 4.5:1 over black, bright and soft-tissue greys and a
// crosshair line through it, from the pixels: the ground under the text is
// its backdrop, and the ink the text's strongest pixels.
TEST(ReferenceOrgans, ReadingReadsOverAnyImage)
{
    const QString text = QStringLiteral("MBP Ref: SUVmax 1.49 / SUVmean 1.49 SUL");
    const QFontMetricsF metrics(workstationFont(10));
    const Rect box{10, 20 - (metrics.height() + 2) / 2, metrics.horizontalAdvance(text) + 6, metrics.height() + 2};
    const QRect inside(int(box.x) + 2, int(box.y) + 2, int(box.width) - 4, int(box.height) - 4);
    const auto drawn = [&](const QColor& image, bool crosshair) {
        QImage picture(320, 40, QImage::Format_ARGB32_Premultiplied);
        picture.fill(image);
        QPainter painter(&picture);
        painter.setFont(workstationFont(10));
        if (crosshair) {
            // The crosshair, under the pane's texts.
            painter.setPen(QPen(QColor(255, 255, 0), 1));
            painter.drawLine(QPointF(0, 20.5), QPointF(320, 20.5));
        }
        ViewportModel::drawReferenceReading(painter, text, box);
        painter.end();
        return picture;
    };
    for (const QColor& image : {QColor(Qt::black), QColor(Qt::white), QColor(118, 112, 108), QColor(200, 200, 200)}) {
        // The crosshair does not run through the text.
        const QImage crossed = drawn(image, true);
        int yellow = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (const QColor c = crossed.pixelColor(x, y); c.red() > 150 && c.green() > 150 && c.blue() < 90) ++yellow;
        EXPECT_LT(yellow, 10) << "the crosshair through the reading over " << image.name().toStdString();
        const QImage under = drawn(image, false).copy(inside);
        std::vector<QColor> pixels;
        for (int y = 0; y < under.height(); ++y)
            for (int x = 0; x < under.width(); ++x) pixels.push_back(under.pixelColor(x, y));
        const auto luma = [](const QColor& c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
        std::nth_element(pixels.begin(), pixels.begin() + std::ptrdiff_t(pixels.size() / 2), pixels.end(),
                         [&](const QColor& a, const QColor& b) { return luma(a) < luma(b); });
        const QColor ground = pixels[pixels.size() / 2];
        // The ink: of the pixels that differ from the ground, the contrast nine in ten stay below.
        std::vector<double> inks;
        for (const QColor& c : pixels)
            if (contrastRatio(c, ground) > 1.5) inks.push_back(contrastRatio(c, ground));
        ASSERT_FALSE(inks.empty()) << image.name().toStdString();
        std::sort(inks.begin(), inks.end());
        EXPECT_GE(inks[inks.size() * 9 / 10], 4.5) << "over " << image.name().toStdString() << ", ground "
                                                   << ground.name().toStdString();
        // Red, as the spheres.
        QColor strongest = ground;
        for (const QColor& c : pixels)
            if (contrastRatio(c, ground) > contrastRatio(strongest, ground)) strongest = c;
        EXPECT_GT(strongest.red(), strongest.green() + 60) << image.name().toStdString();
    }
}

using Line = std::pair<Point, Point>;

// What a reading's backdrop lies over: outside the pane, its circle, an
// obstacle or a line; empty where it is clear.
std::string overWhat(const Rect& box, const Rect& circle, Size pane, const ViewportModel::ReadingObstacles& obstacles)
{
    std::ostringstream what;
    if (!(box.minX() >= 0 && box.minY() >= 0 && box.maxX() <= pane.width && box.maxY() <= pane.height))
        what << "outside the pane at " << box.x << ", " << box.y << "; ";
    if (box.intersects(circle)) what << "over its own circle; ";
    for (const auto* areas : {&obstacles.areas, &obstacles.controls})
        for (const Rect& area : *areas)
            if (box.intersects(area))
                what << "at " << box.x << ", " << box.y << " over " << area.x << ", " << area.y << ", " << area.width
                     << " × " << area.height << "; ";
    for (const Line& line : obstacles.lines)
        for (int k = 0; k <= 400; ++k) {
            const Point p{line.first.x + (line.second.x - line.first.x) * k / 400.0,
                          line.first.y + (line.second.y - line.first.y) * k / 400.0};
            if (box.outset(-0.01).contains(p)) {
                what << "crosses a line at " << p.x << ", " << p.y << "; ";
                break;
            }
        }
    return what.str();
}

// What the leader a reading there would have crosses or runs under (what
// its circle lies under aside); empty where it is clear or needs none.
std::string leaderOverWhat(const Rect& box, const Rect& circle, const ViewportModel::ReadingObstacles& obstacles)
{
    const auto leader = ViewportModel::referenceReadingLeader(circle, box);
    if (!leader) return {};
    const auto [a, b] = *leader;
    std::ostringstream what;
    const auto side = [](Point p, Point q, Point r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    for (const Line& line : obstacles.lines)
        if (side(line.first, line.second, a) * side(line.first, line.second, b) < 0 &&
            side(a, b, line.first) * side(a, b, line.second) < 0)
            what << "crosses the line from " << line.first.x << ", " << line.first.y << "; ";
    for (const auto* areas : {&obstacles.areas, &obstacles.controls})
        for (const Rect& area : *areas)
            for (int k = 1; k < 200 && !area.contains(a); ++k)
                if (area.outset(-0.01).contains(Point{a.x + (b.x - a.x) * k / 200.0, a.y + (b.y - a.y) * k / 200.0})) {
                    what << "runs under " << area.x << ", " << area.y << ", " << area.width << " × " << area.height
                         << "; ";
                    break;
                }
    return what.str();
}

// Whether a reading's backdrop lies within the pane, clear of its circle,
// of every obstacle and of the earlier readings, and is joined to its
// circle by a leader exactly where it lies apart from it, a leader that
// crosses no line and runs under nothing wherever the pane has such a
// place (looked for every 4 px).
void expectClear(const Rect& box, const Rect& circle, Size pane, const ViewportModel::ReadingObstacles& obstacles,
                 const std::string& what)
{
    const std::string over = overWhat(box, circle, pane, obstacles);
    EXPECT_EQ(over, "") << what;
    const auto leader = ViewportModel::referenceReadingLeader(circle, box);
    const double gx = std::max({circle.minX() - box.maxX(), box.minX() - circle.maxX(), 0.0});
    const double gy = std::max({circle.minY() - box.maxY(), box.minY() - circle.maxY(), 0.0});
    EXPECT_EQ(leader.has_value(), std::hypot(gx, gy) > 3) << what << ": a leader only where the reading lies apart";
    if (leader) {
        // From the circle's outline to the backdrop's edge.
        const Point c = circle.center();
        const double rx = circle.width / 2, ry = circle.height / 2;
        EXPECT_NEAR(std::hypot((leader->first.x - c.x) / rx, (leader->first.y - c.y) / ry), 1, 1e-6) << what;
        EXPECT_LT(distanceFromPoint(leader->second, box), 1e-6) << what;
    }
    const std::string crossing = leaderOverWhat(box, circle, obstacles);
    if (crossing.empty() || !over.empty()) return;
    for (double y = 0; y + box.height <= pane.height; y += 4)
        for (double x = 0; x + box.width <= pane.width; x += 4) {
            const Rect other{x, y, box.width, box.height};
            if (overWhat(other, circle, pane, obstacles).empty() && leaderOverWhat(other, circle, obstacles).empty()) {
                ADD_FAILURE() << what << ": the leader to " << box.x << ", " << box.y << ' ' << crossing
                              << "though one to " << x << ", " << y << " would be clear";
                return;
            }
        }
}

// The readings keep clear of the cards and of each other, and stay beside
// their circle where that is free.
TEST(ReferenceOrgans, ReadingsKeepClearOfCards)
{
    const Size pane{400, 300};
    const Size text{150, 14};
    const Rect circle{100, 140, 20, 20};
    const Rect plain = ViewportModel::referenceReadingBox(circle, text, pane);
    EXPECT_EQ(plain, (Rect{121, 142, 156, 16})) << "right of the circle, 3 round the text";
    EXPECT_FALSE(ViewportModel::referenceReadingLeader(circle, plain)) << "beside its circle it needs no leader";
    struct Case {
        const char* what;
        std::vector<Rect> occupied;
    };
    const std::vector<Case> cases{
        {"a card over the place", {{200, 120, 150, 60}}},
        {"a card right of the circle, and the reading above", {{121, 100, 279, 80}, {250, 0, 150, 100}}},
        {"cards docked down the right and under the circle", {{280, 0, 120, 300}, {0, 140, 280, 160}}},
        {"the other reading", {plain}},
    };
    for (const Case& c : cases) {
        const Rect box = ViewportModel::referenceReadingBox(circle, text, pane, {c.occupied});
        expectClear(box, circle, pane, {c.occupied}, c.what);
    }
    // Nowhere free: the place that covers least, never under a control. The
    // cards leave a strip too low for the reading, its start under the
    // window row.
    const Rect windowRow{0, 100, 24, 60};
    const std::vector<Rect> cards{{0, 0, 400, 100}, {0, 110, 400, 190}};
    const Rect crowded = ViewportModel::referenceReadingBox(circle, text, pane, {cards, {}, {windowRow}});
    EXPECT_FALSE(crowded.intersects(windowRow));
    double covered = 0;
    for (const Rect& card : cards) covered += crowded.intersectionArea(card);
    EXPECT_DOUBLE_EQ(covered, crowded.width * (crowded.height - 10)) << "over the strip at " << crowded.y;
}

// The readings keep clear of the pane's window row, its corner texts and
// the marks' markers and leader lines, as of the cards: a reading beside a
// sphere under the window row lost its first letters there.
TEST(ReferenceOrgans, ReadingsKeepClearOfControlsTextsAndMarkers)
{
    const Size pane{400, 300};
    const Size text{150, 14};
    const Rect circle{8, 140, 20, 20};
    const Rect windowRow{6, 63, 24, 174};
    const Rect plain = ViewportModel::referenceReadingBox(circle, text, pane);
    ASSERT_TRUE(plain.intersects(windowRow)) << "the place beside the circle lies under the window row";
    struct Case {
        const char* what;
        ViewportModel::ReadingObstacles obstacles;
    };
    const std::vector<Case> cases{
        {"the window row", {{}, {}, {windowRow}}},
        {"the window row and the bottom-left corner texts", {{{6, 150, 180, 40}}, {}, {windowRow}}},
        {"a sphere's circle where the reading goes", {{{40, 135, 30, 30}}, {}, {windowRow}}},
        {"a callout's leader across the pane", {{}, {Line{{0, 150}, {400, 150}}}, {}}},
        {"a card's connector up the pane and a leader down to a marker",
         {{{250, 140, 8, 8}}, {Line{{120, 0}, {120, 140}}, Line{{60, 170}, {254, 144}}}, {}}},
    };
    for (const Case& c : cases) {
        const Rect box = ViewportModel::referenceReadingBox(circle, text, pane, c.obstacles);
        EXPECT_NE(box, plain) << c.what;
        expectClear(box, circle, pane, c.obstacles, c.what);
    }
    // Lines everywhere: still clear of the window row.
    std::vector<Line> grid;
    for (double y = 0; y <= 300; y += 8) grid.push_back({{0, y}, {400, y}});
    const Rect crowded = ViewportModel::referenceReadingBox(circle, text, pane, {{}, grid, {windowRow}});
    EXPECT_FALSE(crowded.intersects(windowRow));
}

// A reading apart from its circle takes a place whose leader crosses no
// line, though a nearer place is free: here a leader runs under the circle,
// cards fill the pane right of it and the rows on its left. Where every
// leader crosses one, it crosses fewest.
TEST(ReferenceOrgans, AReadingsLeaderCrossesNoLineWhereAPlaceHasAClearOne)
{
    const Size pane{400, 300};
    const Size text{60, 14};
    const Rect circle{100, 140, 20, 20};
    const ViewportModel::ReadingObstacles obstacles{
        {{0, 90, 99, 100}, {141, 0, 259, 300}}, {Line{{40, 175}, {135, 175}}}, {}};
    const Rect box = ViewportModel::referenceReadingBox(circle, text, pane, obstacles);
    expectClear(box, circle, pane, obstacles, "a leader under the circle");
    EXPECT_LE(box.maxY(), circle.minY()) << "above its circle, the one way out, not at " << box.x << ", " << box.y;

    // Shut in by lines above and below, too close for a reading between
    // them, and cards beside: across one line above rather than two below,
    // though below is nearer.
    std::vector<Line> lines;
    for (const double y : {90, 100, 175, 185, 195}) lines.push_back({{0, y}, {400, y}});
    const ViewportModel::ReadingObstacles shutIn{{{0, 101, 99, 73}, {121, 101, 279, 73}}, lines, {}};
    const Rect across = ViewportModel::referenceReadingBox(circle, text, pane, shutIn);
    expectClear(across, circle, pane, shutIn, "shut in by lines");
    EXPECT_LE(across.maxY(), 90) << "across the one line above, not at " << across.x << ", " << across.y;
}

// MIP panes of the 1600 × 1000 and 1366 × 768 windows with one and three
// lesion spheres, each with its card, connector, circle and maximum point,
// and the two reference spheres where their readings fit on neither side:
// each reading finds a free place anywhere in the pane, with a leader to
// its circle where it lies apart.
TEST(ReferenceOrgans, ReadingsFindAFreePlaceAnywhereInThePane)
{
    struct Case {
        const char* what;
        Size pane;
        int spheres;
    };
    const Case cases[] = {
        {"1600 × 1000, one sphere", {520, 880}, 1},
        {"1600 × 1000, three spheres", {520, 880}, 3},
        {"1366 × 768, one sphere", {410, 650}, 1},
        {"1366 × 768, three spheres", {410, 650}, 3},
    };
    const Size text{262, 14};  // "Liver Ref: SUVmax 2.37 / SUVmean 1.92 SUVbw" at 10 points, and a little more
    for (const Case& c : cases) {
        const double w = c.pane.width, h = c.pane.height;
        ViewportModel::ReadingObstacles obstacles;
        obstacles.controls = {{6, h / 4, 24, h / 2}};  // the window row
        obstacles.areas = {{6, 6, 150, 44}, {w - 156, 6, 150, 44}, {6, h - 50, 180, 44}, {w - 126, h - 50, 120, 44}};
        // The lesions down the middle of the body, their cards docked on the
        // right, the connectors running across to them.
        for (int k = 0; k < c.spheres; ++k) {
            const Point lesion{w * 0.45 + 20 * k, h * 0.42 + 60 * k};
            const Rect card{w - 170, 70 + 110.0 * k, 160, 96};
            obstacles.areas.push_back(card);
            obstacles.areas.push_back(Rect{lesion.x - 14, lesion.y - 14, 28, 28});
            obstacles.areas.push_back(Rect{lesion.x + 3, lesion.y - 5, 8, 8});
            obstacles.lines.push_back({{card.minX(), card.center().y}, lesion});
        }
        // The liver under the lesions, the blood pool beside the heart, each
        // too far in for its reading on either side.
        const Rect liver{w * 0.45, h * 0.6, 46, 46}, blood{w * 0.5, h * 0.36, 18, 18};
        ASSERT_LT(w, liver.maxX() + 4 + text.width) << c.what;
        ASSERT_LT(liver.minX() - 4 - text.width, 0) << c.what;
        ViewportModel::ReadingObstacles clearOf = obstacles;
        clearOf.areas.push_back(blood);
        const Rect liverBox = ViewportModel::referenceReadingBox(liver, text, c.pane, clearOf);
        expectClear(liverBox, liver, c.pane, clearOf, std::string(c.what) + ", the liver");
        // The blood pool's reading keeps clear of the liver's and of its leader.
        clearOf.areas.back() = liver;
        clearOf.areas.push_back(liverBox);
        if (const auto leader = ViewportModel::referenceReadingLeader(liver, liverBox)) clearOf.lines.push_back(*leader);
        const Rect bloodBox = ViewportModel::referenceReadingBox(blood, text, c.pane, clearOf);
        expectClear(bloodBox, blood, c.pane, clearOf, std::string(c.what) + ", the blood pool");
        // Near its circle: no farther than the nearest free row would be.
        EXPECT_LT(distanceFromPoint(liver.center(), liverBox), 0.25 * h) << c.what;
    }
}

// The obstacles of the pane's own drawing: the cards with their
// connectors, the marks' circles and strokes, the orientation letters;
// never the reference spheres the readings stand beside.
TEST(ReferenceOrgans, ObstaclesOfThePanesDrawing)
{
    Drawing d;
    ImageMeasurement roi;
    roi.tool = DrawTool::roi;
    roi.normal = {0, 0, 1};
    roi.a = {0, 0, 0};
    roi.b = {10, 0, 0};
    ImageMeasurement length = arrow(30);
    length.tool = DrawTool::measure;
    ImageMeasurement liver = roi;
    liver.tool = DrawTool::voi;
    liver.referenceOrgan = ReferenceOrgan::liver;
    const auto obstacles = d.model.readingObstacles(d.camera, {}, {}, {roi, length, liver});
    const auto letters = d.model.orientationLetters(d.camera.size, d.camera);
    ASSERT_EQ(letters.size(), 4u);
    ASSERT_EQ(obstacles.areas.size(), 1 + letters.size()) << "the circle of radius 10 and the letters, not the liver's";
    EXPECT_EQ(obstacles.areas[0], (Rect{188, 188, 24, 24}));
    // Each letter's box about its centre, as tall as the text.
    const QFontMetricsF metrics(workstationFont(10));
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const Rect& box = obstacles.areas[1 + i];
        EXPECT_NEAR(box.center().x, letters[i].center.x, 1e-9) << letters[i].text.toStdString();
        EXPECT_NEAR(box.center().y, letters[i].center.y, 1e-9) << letters[i].text.toStdString();
        EXPECT_DOUBLE_EQ(box.height, metrics.height()) << letters[i].text.toStdString();
        EXPECT_GT(box.width, 0) << letters[i].text.toStdString();
    }
    ASSERT_EQ(obstacles.lines.size(), 1u);
    EXPECT_EQ(obstacles.lines[0], (std::pair{Point{200, 200}, Point{230, 200}}));
}

// Drawn on a pane, the two readings keep clear of a card laid where the
// first would go, and of each other; one placed apart from its circle is
// joined to it by a red leader.
TEST(ReferenceOrgans, BothReadingsAreDrawnClearOfTheCards)
{
    Drawing d;
    PatientNotes notes;
    d.model.patientNotes = &notes;
    const auto pet = d.w->nuclear();
    ASSERT_TRUE(pet);
    test::placeReferenceSpheres(notes, *pet, d.camera.worldPoint({120, 200}), d.camera.worldPoint({120, 204}));
    const Rect card{150, 185, 200, 30};
    QPainter painter(&d.device);
    painter.setFont(workstationFont(10));
    const auto drawn = d.model.drawReferenceOrgans(painter, {400, 400}, *pet, d.camera, {{card}, {}, {}});
    painter.end();
    const auto texts = d.device.texts();
    ASSERT_EQ(texts.size(), 2u);
    ASSERT_EQ(drawn.size(), 2u);
    const QRectF covered(card.x, card.y, card.width, card.height);
    for (const auto& text : texts) {
        EXPECT_TRUE(text.text.contains(QStringLiteral("SUVmax 2.37 / SUVmean 1.92"))) << text.text.toStdString();
        EXPECT_FALSE(text.textBox.intersects(covered)) << text.text.toStdString();
    }
    EXPECT_FALSE(texts[0].textBox.intersects(texts[1].textBox));
    // The circles overlap, so the second reading lies apart from its own.
    const auto apart = std::find_if(drawn.begin(), drawn.end(), [](const auto& r) { return r.leader.has_value(); });
    ASSERT_NE(apart, drawn.end()) << "no reading lies apart from its circle";
    const auto strokes = d.device.strokes();
    const bool led = std::any_of(strokes.begin(), strokes.end(), [&](const test::Drawn& stroke) {
        const auto points = test::pathPoints(stroke.path);
        return points.size() == 2 && stroke.pen.color() == QColor(Qt::red) &&
               points.front() == QPointF(apart->leader->first.x, apart->leader->first.y) &&
               points.back() == QPointF(apart->leader->second.x, apart->leader->second.y);
    });
    EXPECT_TRUE(led) << apart->text.toStdString() << ": its leader is not drawn";
}

TEST(Magnifier, DraggedMarkWithoutLabelsAndTheReticle)
{
    Drawing d;
    ImageMeasurement length = arrow(30);
    length.tool = DrawTool::measure;
    MeasurementDrag drag{length, Pane::axial};
    const Camera loupe = d.camera.loupe(drag.anchorPoint(), 100);
    QPainter painter(&d.device);
    d.model.drawMagnifier(painter, {100, 100}, drag, d.camera, loupe);
    painter.end();
    EXPECT_TRUE(d.device.texts().empty());
    const auto strokes = d.device.strokes();
    ASSERT_EQ(strokes.size(), 3u);  // the mark, the reticle in black, then in white
    EXPECT_EQ(strokes[1].pen.widthF(), 3);
    EXPECT_EQ(strokes[1].pen.color(), QColor(Qt::black));
    EXPECT_EQ(strokes[2].pen.widthF(), 1);
    const auto reticle = test::pathPoints(strokes[2].path);
    ASSERT_EQ(reticle.size(), 8u);
    EXPECT_EQ(reticle[0], QPointF(47, 50));
    EXPECT_EQ(reticle[1], QPointF(39, 50));
    EXPECT_EQ(reticle[7], QPointF(50, 61));
    for (const test::Drawn& call : d.device.calls()) EXPECT_FALSE(call.isFill());  // no handles
}

}  // namespace
}  // namespace cardenor
