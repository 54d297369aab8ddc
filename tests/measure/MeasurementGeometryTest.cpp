#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "measure/ImageMeasurement.h"
#include "measure/MeasurementDrag.h"
#include "measure/MeasurementHit.h"
#include "measure/SegmentLabelFrame.h"
#include "scene/Camera.h"
#include "segmentation/LesionMask.h"
#include "support/MarkTesting.h"
#include "support/ScopedSettings.h"
#include "support/ValueTesting.h"
#include "theme/WorkstationTheme.h"
#include "volume/Volume.h"

namespace cardenor {
namespace {

using Kind = MeasurementHandle::Kind;
using Part = MeasurementHit::Part;

using test::axialView;

// Keeps the right axis of the axial view but looks along +y with −z pointing down, so a larger z
// appears higher in the view. Offsets along y vanish in this projection, which the leader and
// arrow tests rely on.
Camera coronal()
{
    Camera camera = axialView();
    camera.down = {0, 0, -1};
    camera.normal = {0, 1, 0};
    return camera;
}

// Text 7 points wide per character and 13.2 high: labels of w = 7n + 4, h = 16.
const TextMeasurer fixedMeasurer = [](const QString& text) { return Size{7.0 * text.size(), 13.2}; };

// What the points mean depends on the tool. Polygons run from a through the vertices to b, a
// perpendicular has its base from a to the first vertex with b as the caliper's end, an angle has
// its apex at the vertex, and a circle angle has it at a.
ImageMeasurement mark(DrawTool tool, Float3 a, Float3 b, std::vector<Float3> vertices = {})
{
    ImageMeasurement m;
    m.tool = tool;
    m.normal = {0, 0, 1};
    m.a = a;
    m.b = b;
    m.vertices = std::move(vertices);
    return m;
}

// Labels are off by default, so that a hit on an outline or a handle cannot be taken over by a
// label lying above it.
std::optional<MeasurementHit> hitAt(const ImageMeasurement& m, Point p, bool labels = false,
                                    const Camera& camera = axialView(), Pane pane = Pane::axial)
{
    return m.hit(p, camera, pane, 0, labels, fixedMeasurer, QStringLiteral("mm"));
}

TEST(MeasurementGeometry, ValueTextsFollowTheLengthUnit)
{
    // The expected numbers follow from simple shapes: √(15² + 20²) = 25 for the line and 10 × 15 =
    // 150 for the polygon. The perpendicular has a base of 20, and its b lies 5 from the base and
    // is mirrored, so the caliper measures 10.
    const ImageMeasurement line = mark(DrawTool::measure, {0, 0, 0}, {15, 20, 0});
    const ImageMeasurement polygon = mark(DrawTool::closedPolygon, {0, 0, 0}, {0, 15, 0}, {{10, 0, 0}, {10, 15, 0}});
    ImageMeasurement perpendicular = mark(DrawTool::perpendicular, {0, 0, 0}, {10, 5, 0}, {{20, 0, 0}});
    EXPECT_EQ(line.valueText(QStringLiteral("mm")), "25.0 mm");
    EXPECT_EQ(line.valueText(QStringLiteral("cm")), "2.5 cm");
    EXPECT_EQ(polygon.valueText(QStringLiteral("mm")), "150.0 mm²");
    // Areas divide by 100 rather than 10 and take two decimals in centimetres: 150 mm² becomes
    // 1.50 cm².
    EXPECT_EQ(polygon.valueText(QStringLiteral("cm")), "1.50 cm²");
    EXPECT_EQ(perpendicular.valueText(QStringLiteral("mm")), "20.0 × 10.0 mm");
    EXPECT_EQ(perpendicular.valueText(QStringLiteral("cm")), "2.0 × 1.0 cm");
    EXPECT_EQ(mark(DrawTool::openPolygon, {0, 0, 0}, {10, 10, 0}, {{10, 0, 0}}).valueText(QStringLiteral("mm")),
              "20.0 mm");

    const ImageMeasurement angle = mark(DrawTool::angle, {10, 0, 0}, {0, 10, 0}, {{0, 0, 0}});
    EXPECT_EQ(angle.valueText(QStringLiteral("mm")), "90.0°");
    EXPECT_TRUE(angle.hasExtent());
    // The apex is a, so the polyline runs from the vertex through a to b. The arms point at 45°
    // and 180°, which makes 135°.
    const ImageMeasurement circleAngle = mark(DrawTool::circleAngle, {0, 0, 0}, {-10, 0, 0}, {{10, 10, 0}});
    EXPECT_EQ(circleAngle.valueText(QStringLiteral("mm")), "135.0°");
    EXPECT_EQ(circleAngle.polylines(), (std::vector<std::vector<Float3>>{{{10, 10, 0}, {0, 0, 0}, {-10, 0, 0}}}));

    // An arm of 0.001 mm has no angle, and the mark is not kept.
    const ImageMeasurement flat = mark(DrawTool::angle, {10, 0, 0}, {0.001f, 0, 0}, {{0, 0, 0}});
    EXPECT_EQ(flat.valueText(QStringLiteral("mm")), "—");
    EXPECT_FALSE(flat.hasExtent());
    // A base of 0.0005 mm has no usable direction to set a caliper against, so a single polyline
    // remains and there is no value.
    const ImageMeasurement noBase = mark(DrawTool::perpendicular, {0, 0, 0}, {0, 5, 0}, {{0.0005f, 0, 0}});
    EXPECT_EQ(noBase.polylines().size(), 1u);
    EXPECT_EQ(noBase.valueText(QStringLiteral("mm")), "—");
    EXPECT_FALSE(noBase.hasExtent());
    EXPECT_TRUE(perpendicular.hasExtent());

    ImageMeasurement arrow = mark(DrawTool::arrow, {0, 0, 0}, {5, 5, 0});
    EXPECT_EQ(arrow.valueText(QStringLiteral("mm")), "");
    ImageMeasurement note = mark(DrawTool::annotate, {0, 0, 0}, {5, 5, 0});
    note.note = QStringLiteral("Läsion");

    // Uncalibrated planar frames measure in pixels, but not spheres or notes.
    test::VolumeRecipe recipe;
    // Changing the modality is not enough for this case: the detector view set below is what marks
    // the volume as a planar frame.
    recipe.modality = QStringLiteral("NM");
    auto planar = test::makeVolume(recipe);
    planar->setDetectorView(Volume::DetectorView{QStringLiteral("1"), QStringLiteral("ANT"), false, false});
    for (ImageMeasurement* m : {&note, &perpendicular}) m->targetVolume = planar;
    ImageMeasurement roi = mark(DrawTool::roi, {0, 0, 0}, {10, 0, 0});
    ImageMeasurement voi = mark(DrawTool::voi, {0, 0, 0}, {10, 0, 0});
    ImageMeasurement area = polygon;
    roi.targetVolume = voi.targetVolume = area.targetVolume = planar;
    // The requested centimetres are ignored for the circle, whose radius of 10 is given in pixels.
    // The sphere with the same points still converts to 1.0 cm.
    EXPECT_EQ(roi.valueText(QStringLiteral("cm")), "10.0 px");
    EXPECT_EQ(voi.valueText(QStringLiteral("cm")), "1.0 cm");
    EXPECT_EQ(area.valueText(QStringLiteral("cm")), "150.0 px²");
    EXPECT_EQ(perpendicular.valueText(QStringLiteral("cm")), "20.0 × 10.0 px");
    EXPECT_EQ(note.valueText(QStringLiteral("mm")), "Läsion");
}

TEST(MeasurementGeometry, LabelsAnchorsAndExtents)
{
    ImageMeasurement liver = mark(DrawTool::voi, {0, 0, 0}, {15, 0, 0});
    // The reference organ takes precedence over the label made from the tool's prefix and the
    // series number, so the 7 does not appear.
    liver.seriesNumber = 7;
    liver.referenceOrgan = ReferenceOrgan::liver;
    EXPECT_EQ(liver.label(), "LIVER_REF");
    ImageMeasurement roi = mark(DrawTool::roi, {0, 0, 0}, {3, 4, 0});
    roi.seriesNumber = 3;
    EXPECT_EQ(roi.label(), "ROI3");
    EXPECT_EQ(roi.calloutAnchor(), (Float3{0, 0, 0}));
    // The extent follows the shape: πr² with r = 5 for the circle, and 4/3 πr³ with 15³ = 3375 for
    // the sphere.
    EXPECT_DOUBLE_EQ(roi.extent(), std::numbers::pi * 25);
    EXPECT_DOUBLE_EQ(liver.extent(), 4 * std::numbers::pi * 3375 / 3);

    // An open path has its anchor on the path itself, here at the corner 10 mm along its 20 mm,
    // and not midway between the ends at (5, 5), where nothing is drawn.
    const ImageMeasurement path = mark(DrawTool::openPolygon, {0, 0, 0}, {10, 10, 0}, {{10, 0, 0}});
    EXPECT_EQ(path.calloutAnchor(), (Float3{10, 0, 0}));
    EXPECT_FLOAT_EQ(float(path.extent()), 20);
    // A path without length still has a place for its callout, though it has no extent.
    const ImageMeasurement still = mark(DrawTool::openPolygon, {2, 2, 0}, {2, 2, 0}, {{2, 2, 0}});
    EXPECT_EQ(still.calloutAnchor(), (Float3{2, 2, 0}));
    EXPECT_FALSE(still.hasExtent());

    // The anchor of a closed shape is its centroid: the corners (0, 0), (3, 0) and (0, 3) average
    // to (1, 1), and the area is 3 × 3 / 2 = 4.5.
    const ImageMeasurement triangle = mark(DrawTool::closedPolygon, {0, 0, 0}, {0, 3, 0}, {{3, 0, 0}});
    expectNear(*triangle.calloutAnchor(), {1, 1, 0});
    EXPECT_DOUBLE_EQ(triangle.enclosedArea(), 4.5);
    // Points on one line enclose no area, so there is no centroid to anchor to and no extent.
    const ImageMeasurement collinear = mark(DrawTool::closedPolygon, {0, 0, 0}, {2, 0, 0}, {{1, 0, 0}});
    EXPECT_FALSE(collinear.calloutAnchor());
    EXPECT_FALSE(collinear.hasExtent());
    // The points a and b are opposite corners, so sides of 4 and 6 give an area of 24, and the
    // centre lies midway between them.
    ImageMeasurement square = mark(DrawTool::square, {0, 0, 0}, {4, 6, 0});
    EXPECT_EQ(square.calloutAnchor(), (Float3{2, 3, 0}));
    EXPECT_DOUBLE_EQ(square.extent(), 24);
    EXPECT_FALSE(mark(DrawTool::segment, {0, 0, 0}, {1, 0, 0}).calloutAnchor());
}

TEST(MeasurementGeometry, PerpendicularFootSlidesAndConstrains)
{
    ImageMeasurement m = mark(DrawTool::perpendicular, {0, 0, 0}, {10, 5, 0}, {{20, 0, 0}});
    EXPECT_EQ(m.perpendicularFoot(), (Float3{10, 0, 0}));
    // The target is projected onto the base, so its y of 3 is dropped and the fraction becomes 15
    // / 20 = 0.75. The caliper's end b moves along by the same 5, which keeps the caliper at its
    // length and at a right angle.
    m.movePerpendicularFoot({15, 3, 0});
    EXPECT_EQ(m.perpendicularFraction, 0.75f);
    EXPECT_EQ(m.b, (Float3{15, 5, 0}));
    // Keeps the height of the given point but moves it to the line through the foot, so x returns
    // from 30 to 15.
    EXPECT_EQ(m.perpendicularConstrained({30, 30, 0}), (Float3{15, 30, 0}));
    // A target before the start of the base is held at fraction 0, so the foot cannot leave the
    // base.
    m.movePerpendicularFoot({-40, 0, 0});
    EXPECT_EQ(m.perpendicularFraction, 0.0f);
    // A fraction that is not a number falls back to the start of the base instead of spreading
    // into the coordinates.
    m.perpendicularFraction = std::nanf("");
    EXPECT_EQ(m.perpendicularFoot(), m.a);
    EXPECT_EQ(mark(DrawTool::measure, {0, 0, 0}, {1, 0, 0}).perpendicularConstrained({3, 4, 5}), (Float3{3, 4, 5}));
}

TEST(SegmentLabelFrame, PlacesBeyondTheEndOrBeside)
{
    // The label starts 9 points past the segment's end and is centred on its height: x = 60 + 9
    // and y = 50 − 12 / 2.
    EXPECT_EQ(segmentLabelFrame({10, 50}, {60, 50}, {30, 12}, {200, 100}), (Rect{69, 44, 30, 12}));
    // Beyond the end the label would reach 195 + 9 + 30 = 234 in a view 200 wide. It goes beside
    // the segment instead, 9 points below it, with x held at 200 − 30 = 170.
    EXPECT_EQ(segmentLabelFrame({10, 50}, {195, 50}, {30, 12}, {200, 100}), (Rect{170, 59, 30, 12}));
    // A point: to its right. A label wider than the view: at x = 0.
    EXPECT_EQ(segmentLabelFrame({50, 50}, {50, 50}, {30, 12}, {200, 100}), (Rect{59, 44, 30, 12}));
    EXPECT_EQ(segmentLabelFrame({10, 50}, {60, 50}, {300, 12}, {200, 100}).x, 0);
    // Every place covers the segment: the ideal place, outside the view.
    EXPECT_EQ(segmentLabelFrame({0, 5}, {10, 5}, {30, 12}, {10, 10}), (Rect{19, -1, 30, 12}));
}

TEST(MeasurementHitTest, CirclesHandlesAndTolerances)
{
    // A circle of view radius 50.
    const ImageMeasurement circle = mark(DrawTool::roi, {0, 0, 0}, {50, 0, 0});
    // The point is 48 from the centre, 2 inside the rim, and close enough to count as the outline.
    const auto outline = hitAt(circle, {200, 248});
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->part, Part::outline);
    EXPECT_DOUBLE_EQ(outline->distance, 2);
    // At 40 from the centre the rim is too far for an outline hit, so the point is in the
    // interior. The distance reported is still the one to the rim, 50 − 40 = 10.
    const auto inside = hitAt(circle, {200, 240});
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->part, Part::interior);
    EXPECT_DOUBLE_EQ(inside->distance, 10);
    EXPECT_EQ(inside->mark.id, circle.id);
    EXPECT_FALSE(hitAt(circle, {200, 257}));
    EXPECT_FALSE(hitAt(circle, {200, 240}, false, axialView(), Pane::mip));

    // Handles 4 and 5 points away: the nearer, in either order.
    for (const bool reversed : {false, true}) {
        const Float3 near{4, 0, 0};
        const Float3 far{-5, 0, 0};
        const ImageMeasurement line = reversed ? mark(DrawTool::measure, far, near) : mark(DrawTool::measure, near, far);
        // The line itself runs through this point at distance 0, yet a handle within reach is
        // preferred, since otherwise the ends of a short line could not be grabbed.
        const auto hit = hitAt(line, {200, 200});
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->part, Part::handle);
        EXPECT_DOUBLE_EQ(hit->distance, 4);
        EXPECT_EQ(hit->handle, MeasurementHandle::of(reversed ? Kind::end : Kind::start));
    }

    // 6 points from a handle hits it; 6.01 points does not (nor the line).
    const ImageMeasurement line = mark(DrawTool::measure, {0, 0, 0}, {100, 0, 0});
    const auto six = hitAt(line, {194, 200});
    ASSERT_TRUE(six);
    EXPECT_EQ(six->part, Part::handle);
    EXPECT_FALSE(hitAt(line, {193.99, 200}));
    const auto onLine = hitAt(line, {250, 205});
    ASSERT_TRUE(onLine);
    EXPECT_EQ(onLine->part, Part::outline);
    EXPECT_DOUBLE_EQ(onLine->distance, 5);
}

TEST(MeasurementHitTest, LabelsOutlinesAndInteriors)
{
    // The value label of a 50 mm line: "50.0 mm", 53 × 16, 9 points past its end.
    const ImageMeasurement line = mark(DrawTool::measure, {0, 0, 0}, {50, 0, 0});
    const auto label = line.valueLabelFrame(axialView(), fixedMeasurer, QStringLiteral("mm"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text, "50.0 mm");
    // The text has 7 characters, so the width is 7 × 7 + 4 = 53. The line ends at (250, 200),
    // which puts the frame at x = 250 + 9 and y = 200 − 16 / 2.
    EXPECT_EQ(label->frame, (Rect{259, 192, 53, 16}));
    const auto onLabel = hitAt(line, {280, 200}, true);
    ASSERT_TRUE(onLabel);
    EXPECT_EQ(onLabel->part, Part::label);
    // Without labels the same point is 30 points past the end of the line and hits nothing.
    EXPECT_FALSE(hitAt(line, {280, 200}, false));
    EXPECT_FALSE(mark(DrawTool::roi, {0, 0, 0}, {5, 0, 0}).valueLabelFrame(axialView(), fixedMeasurer, QStringLiteral("mm")));
    // A line far outside the pane has no label.
    EXPECT_FALSE(mark(DrawTool::measure, {900, 0, 0}, {950, 0, 0}).valueLabelFrame(axialView(), fixedMeasurer, QStringLiteral("mm")));

    // Closed outlines: near the edge is outline, inside is interior.
    const ImageMeasurement square = mark(DrawTool::square, {-50, -50, 0}, {50, 50, 0});
    // The square covers 150 to 250 in the view, so y = 153 is 3 from its top edge, while the
    // nearest corner handle is 20 away.
    const auto edge = hitAt(square, {230, 153});
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->part, Part::outline);
    EXPECT_DOUBLE_EQ(edge->distance, 3);
    const auto middle = hitAt(square, {210, 190});
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->part, Part::interior);
    EXPECT_DOUBLE_EQ(middle->distance, 40);
    // These are the same four corners with the left side left open. Such a path has no interior,
    // so the point that hit the square misses here.
    EXPECT_FALSE(hitAt(mark(DrawTool::openPolygon, {-50, -50, 0}, {-50, 50, 0}, {{50, -50, 0}, {50, 50, 0}}),
                       {210, 190}));

    // The perpendicular tool's caliper line slides the foot.
    const ImageMeasurement perpendicular = mark(DrawTool::perpendicular, {0, 0, 0}, {50, 30, 0}, {{100, 0, 0}});
    // The caliper stands at x = 250, 4 points from this position, and 15 points separate the
    // pointer from both b and the foot. The hit reports distance 0 rather than 4 and names the
    // sliding handle, so a drag moves the foot.
    const auto caliper = hitAt(perpendicular, {254, 215});
    ASSERT_TRUE(caliper);
    EXPECT_EQ(caliper->part, Part::outline);
    EXPECT_EQ(caliper->distance, 0);
    EXPECT_EQ(caliper->handle, MeasurementHandle::of(Kind::slideCaliper));
    // On the base line there is no handle to name, which leaves the hit without one.
    const auto base = hitAt(perpendicular, {280, 204});
    ASSERT_TRUE(base);
    EXPECT_EQ(base->part, Part::outline);
    EXPECT_FALSE(base->handle);

    // Circle and angle: the ring through the first arm's end counts as outline.
    const ImageMeasurement circleAngle = mark(DrawTool::circleAngle, {0, 0, 0}, {0, -40, 0}, {{40, 0, 0}});
    // This point lies on the side away from both arms, at √(28.28² + 28.28²) ≈ 40 from the centre,
    // so nothing but the ring can be hit.
    const auto ring = hitAt(circleAngle, {200 - 28.28, 200 + 28.28});
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->part, Part::outline);
    EXPECT_NEAR(ring->distance, 0, 0.01);
}

TEST(MeasurementHitTest, HandlesByTool)
{
    const Camera camera = axialView();
    // The order runs around the outline, from one corner to the next, and not start and end first.
    EXPECT_EQ(mark(DrawTool::square, {0, 0, 0}, {5, 5, 0}).handles(camera, Pane::axial, 0),
              (std::vector<MeasurementHandle>{MeasurementHandle::of(Kind::start),
                                              MeasurementHandle::of(Kind::horizontalCorner),
                                              MeasurementHandle::of(Kind::end),
                                              MeasurementHandle::of(Kind::verticalCorner)}));
    EXPECT_EQ(mark(DrawTool::perpendicular, {0, 0, 0}, {5, 5, 0}, {{10, 0, 0}}).handles(camera, Pane::axial, 0).back(),
              MeasurementHandle::of(Kind::oppositeCaliper));
    // A length has no handles in the projection pane, whereas the sphere below keeps its two.
    EXPECT_TRUE(mark(DrawTool::measure, {0, 0, 0}, {5, 5, 0}).handles(camera, Pane::mip, 0).empty());

    // A dense freehand stroke: handles 16 points apart, none within 8 of its end.
    std::vector<Float3> stroke;
    for (int x = 1; x < 100; ++x) stroke.push_back({float(x), 0, 0});
    const auto freehand = mark(DrawTool::freehand, {0, 0, 0}, {100, 0, 0}, stroke).handles(camera, Pane::axial, 0);
    std::vector<MeasurementHandle> expected{MeasurementHandle::of(Kind::start), MeasurementHandle::of(Kind::end)};
    // Vertex i lies at x = i + 1, so index 15 is 16 points from the start and the others follow
    // every 16. Index 95 at x = 96 would be next, but it is 4 points from the end and is left out.
    for (int i : {15, 31, 47, 63, 79}) expected.push_back(MeasurementHandle::vertex(i));
    EXPECT_EQ(freehand, expected);

    // A sphere seen from a plane 6 mm off its centre: its section's rim.
    ImageMeasurement sphere = mark(DrawTool::voi, {0, 0, 6}, {10, 0, 6});
    const auto section = sphere.handles(camera, Pane::axial, 0);
    ASSERT_EQ(section.size(), 2u);
    EXPECT_EQ(section[1], MeasurementHandle::sectionRadius(camera.right, camera.normal, 6));
    // The section's radius is √(10² − 6²) = 8, which puts the rim handle 8 points right of the
    // centre.
    EXPECT_EQ(sphere.screenPoint(section[1], camera), (Point{208, 200}));
    // The projection pane does not cut the sphere, so the rim is taken at depth 0, with the full
    // radius.
    EXPECT_EQ(sphere.handles(camera, Pane::mip, 0)[1], MeasurementHandle::sectionRadius(camera.right, camera.normal, 0));
}

TEST(MeasurementHitTest, LeadersAndArrowTails)
{
    ImageMeasurement note = mark(DrawTool::annotate, {0, 0, 0}, {40, -30, 0});
    note.note = QStringLiteral("Hi");
    // The leader bends halfway across at the height of b, and its level second half carries the
    // text.
    EXPECT_EQ(note.leaderPolyline(axialView()), (std::array<Point, 3>{Point{200, 200}, Point{220, 170}, Point{240, 170}}));
    EXPECT_EQ(note.screenPoint(MeasurementHandle::of(Kind::end), axialView()), (Point{240, 170}));
    const auto label = note.valueLabelFrame(axialView(), fixedMeasurer, QStringLiteral("mm"));
    ASSERT_TRUE(label);
    // Two characters give a width of 2 × 7 + 4 = 18. The frame ends at the leader's end, x = 240,
    // and its bottom at 167 stays 3 points above the level part.
    EXPECT_EQ(label->frame, (Rect{222, 151, 18, 16}));
    const auto onLeader = hitAt(note, {210, 185}, false);
    ASSERT_TRUE(onLeader);
    EXPECT_EQ(onLeader->part, Part::outline);

    // Near the pane's edge the leader is shortened to stay 2 points inside.
    ImageMeasurement edge = note;
    edge.a = {190, 0, 0};
    edge.b = edge.a + Float3{40, -30, 0};
    // The tip starts at (390, 200) and would end at x = 430. It is scaled to 8 / 40 of the offset
    // to stop at 398, and the height shrinks equally, 30 × 0.2 = 6, so the direction is kept.
    EXPECT_EQ(edge.leaderPolyline(axialView())[2], (Point{398, 194}));

    // Seen in a coronal pane, the offset drawn in the axial plane is kept.
    ImageMeasurement seen = mark(DrawTool::annotate, {0, 0, 0}, {0, 30, 0});
    const auto leader = seen.leaderPolyline(coronal());
    EXPECT_EQ(leader[2], (Point{200, 230}));

    // An arrow along the coronal viewing direction: a substitute tail of at most 28 points.
    const ImageMeasurement arrow = mark(DrawTool::arrow, {0, 100, 0}, {0, 0, 0});
    // The tail points up in the view, along +z. The arrow is 100 long and is cut to 28, whereas
    // the 10 mm arrow below keeps its length.
    EXPECT_EQ(arrow.substituteArrowTail(coronal()), (Float3{0, 0, 28}));
    EXPECT_EQ(arrow.screenPoint(MeasurementHandle::of(Kind::start), coronal()), (Point{200, 172}));
    EXPECT_EQ(mark(DrawTool::arrow, {0, 10, 0}, {0, 0, 0}).substituteArrowTail(coronal()), (Float3{0, 0, 10}));
    EXPECT_FALSE(arrow.substituteArrowTail(axialView()));
    // This arrow still appears 30 points long in the coronal view, so it needs no substitute.
    EXPECT_FALSE(mark(DrawTool::arrow, {0, 100, 30}, {0, 0, 0}).substituteArrowTail(coronal()));
}

TEST(MeasurementHitTest, SegmentationsHitInsideTheirMask)
{
    test::VolumeRecipe recipe;
    recipe.size = {10, 10, 10};
    auto volume = test::makeVolume(recipe);
    auto mask = std::make_shared<LesionMask>();
    mask->source = volume;
    // Cells are linear indices with x running fastest: (4 × 10 + 3) × 10 + 2 = 432.
    mask->cells = {(4 * 10 + 3) * 10 + 2};  // voxel (2, 3, 4)
    EXPECT_TRUE(mask->contains({2, 3, 4}));
    EXPECT_TRUE(mask->contains({2.49f, 2.5f, 4.4f}));  // halves round away from zero
    // Here x = 2.5 rounds to 3, the neighbouring voxel, while y = 2.5 above rounds into the
    // lesion.
    EXPECT_FALSE(mask->contains({2.5f, 3, 4}));
    // This rounds to −1, outside the grid. It has to be rejected before an index is formed, as an
    // index would run into the previous row.
    EXPECT_FALSE(mask->contains({-0.6f, 3, 4}));
    EXPECT_FALSE(mask->contains({std::nanf(""), 3, 4}));
    EXPECT_FALSE(LesionMask().contains({0, 0, 0}));

    ImageMeasurement lesion = mark(DrawTool::segment, {2, 3, 4}, {2, 3, 4});
    lesion.segmentation = mask;
    Camera camera = axialView();
    // With the camera centred on the voxel, view point (200, 200) maps back to (2, 3, 4), and 3
    // points to the right is x = 5, outside the mask.
    camera.center = {2, 3, 4};
    const auto hit = hitAt(lesion, {200, 200}, true, camera);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->part, Part::interior);
    EXPECT_EQ(hit->distance, 0);
    EXPECT_FALSE(hitAt(lesion, {200, 200}, true, camera, Pane::mip));
    EXPECT_FALSE(hitAt(lesion, {203, 200}, true, camera));
}

TEST(MeasurementHitTest, ValueLabelsMeasureWithTheLabelFont)
{
    EXPECT_EQ(ImageMeasurement::valueLabelFont(), workstationFont(11));
    // The sizes come from a real font, so the test compares them with each other and with zero
    // instead of fixing exact numbers.
    const TextMeasurer measure = fontMeasurer(ImageMeasurement::valueLabelFont());
    const Size short_ = measure(QStringLiteral("5.0 mm"));
    const Size long_ = measure(QStringLiteral("125.0 mm"));
    EXPECT_GT(short_.width, 0);
    EXPECT_GT(long_.width, short_.width);
    EXPECT_GT(short_.height, 0);
}

TEST(MeasurementDrag, AnchorFollowsTheHandleOrTheMark)
{
    MeasurementDrag drag;
    drag.mark = mark(DrawTool::measure, {1, 2, 3}, {4, 5, 6});
    // A new drag holds the end handle, so the anchor is b. When the whole mark is translated the
    // handle no longer matters and a is used.
    EXPECT_EQ(drag.handle, MeasurementHandle::of(Kind::end));
    EXPECT_EQ(drag.anchorPoint(), (Float3{4, 5, 6}));
    drag.translating = true;
    EXPECT_EQ(drag.anchorPoint(), (Float3{1, 2, 3}));
}

}  // namespace
}  // namespace cardenor
