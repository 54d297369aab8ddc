/*
 * Checks the data model of marks without any pointer input: the tool tables, the points that
 * handles stand for, and which volume a mark belongs to. It also covers the region a mark hands on
 * for statistics and the size at which it shows in a given camera and pane. Visibility is answered
 * by an optional size, so 0 means just touching the plane while an empty result means not drawn.
 * Many cases change one mark or recipe step by step, so later expectations in a test depend on the
 * assignments before them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "measure/DrawTool.h"
#include "measure/ImageMeasurement.h"
#include "measure/PlanarContour.h"
#include "scene/Camera.h"
#include "segmentation/LesionMask.h"
#include "support/MarkTesting.h"
#include "support/ValueTesting.h"

namespace cardenor {
namespace {

using test::makeVolume;
using test::VolumeRecipe;

// The thickness defaults to zero, so a test that does not pass one leaves visibility to the slab
// given to visibleSize.
Camera axialCamera(Float3 center, float thickness = 0)
{
    Camera camera;
    camera.right = {1, 0, 0};
    camera.down = {0, 1, 0};
    camera.normal = {0, 0, 1};
    camera.center = center;
    camera.scale = 0.5f;
    camera.size = {200, 100};
    camera.sliceThickness = thickness;
    return camera;
}

TEST(DrawTool, TitlesPrefixesAndGroups)
{
    struct Row {
        DrawTool tool;
        const char* title;
        const char* prefix;
    };
    // The rows must stay in the order of the enumeration, because they are compared by position
    // with the list of cases. Prefixes may repeat, as with POLY and ROI, but titles may not, since
    // they are also the raw values read back below.
    const Row rows[] = {
        {DrawTool::cursor, "Crosshair", ""},          {DrawTool::window, "Window / Level", ""},
        {DrawTool::zoom, "Zoom", ""},                 {DrawTool::pan, "Pan", ""},
        {DrawTool::rotate, "Rotate", ""},             {DrawTool::slices, "Navigate Slices", ""},
        {DrawTool::annotate, "Annotate", "ANNOT"},    {DrawTool::arrow, "Arrow", "ARROW"},
        {DrawTool::measure, "Length", "LENGTH"},      {DrawTool::angle, "Angle", "ANGLE"},
        {DrawTool::circleAngle, "Circle and Angle", "CIRCLEANGLE"},
        {DrawTool::perpendicular, "Perpendicular Lines", "PERP"},
        {DrawTool::openPolygon, "Open Polygon", "POLY"}, {DrawTool::closedPolygon, "Closed Polygon", "POLY"},
        {DrawTool::voi, "Sphere", "VOI"},             {DrawTool::roi, "Circle", "ROI"},
        {DrawTool::segment, "Segmentation", "SEG"},   {DrawTool::square, "Square", "ROI"},
        {DrawTool::freehand, "Freehand", "ROI"},
    };
    const auto cases = allCases<DrawTool>();
    ASSERT_EQ(cases.size(), std::size(rows));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i], rows[i].tool);
        EXPECT_EQ(rawValue(rows[i].tool), QString::fromUtf8(rows[i].title));
        EXPECT_EQ(labelPrefix(rows[i].tool), QString::fromUtf8(rows[i].prefix));
        EXPECT_EQ(fromRawValue<DrawTool>(QString::fromUtf8(rows[i].title)), rows[i].tool);
    }
    EXPECT_EQ(fromRawValue<DrawTool>("Sphere"), DrawTool::voi);
    EXPECT_EQ(fromRawValue<DrawTool>("Circle"), DrawTool::roi);
    // Raw values are case-sensitive. The lookup answers with an empty optional, while the cast
    // from a property list throws for the same text.
    EXPECT_EQ(fromRawValue<DrawTool>("sphere"), std::nullopt);
    EXPECT_THROW(plistCast<DrawTool>(PlistValue("sphere")), CodingError);

    EXPECT_EQ(std::vector<DrawTool>(roiTools().begin(), roiTools().end()),
              (std::vector<DrawTool>{DrawTool::openPolygon, DrawTool::closedPolygon, DrawTool::roi, DrawTool::square,
                                     DrawTool::freehand}));
    EXPECT_EQ(std::vector<DrawTool>(statisticsTools().begin(), statisticsTools().end()).back(), DrawTool::voi);
    EXPECT_EQ(statisticsTools().size(), 6u);
    for (DrawTool tool : cases) {
        // The numbers are positions in the table above, counted from 0: 6 is annotate, 8 to 11 run
        // from length to perpendicular, 12 and 13 are the polygons, and 17 and 18 are square and
        // freehand. Inserting a tool in the middle shifts these ranges.
        const int i = int(tool);
        EXPECT_EQ(collectsPoints(tool), i >= 9 && i <= 13) << i;
        EXPECT_EQ(isMeasureTool(tool), i >= 8 && i <= 11) << i;
        // The circle at 15 is not in this group, although it is one of the ROI tools.
        EXPECT_EQ(enclosesArea(tool), i == 13 || i == 17 || i == 18) << i;
        EXPECT_EQ(hasValueLabel(tool), (i >= 8 && i <= 11) || i == 6) << i;
    }
}

TEST(ImageMeasurement, DefaultsOfANewMark)
{
    const ImageMeasurement first;
    const ImageMeasurement second;
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.id, first.id.toUpper());
    // Ids are in the 36-character UUID form, hyphens included and without braces.
    EXPECT_EQ(first.id.size(), 36);
    EXPECT_EQ(first.annotationScale, 1.0f);
    EXPECT_EQ(first.drawingRight, (Float3{1, 0, 0}));
    EXPECT_EQ(first.sourceRotation, Quaternion::identity());
    EXPECT_EQ(first.stats, Measurements());
    EXPECT_TRUE(first.vertices.empty());
}

TEST(ImageMeasurement, HandlePositions)
{
    ImageMeasurement m;
    m.tool = DrawTool::perpendicular;
    m.a = {0, 0, 0};
    m.b = {3, 4, 0};
    m.vertices = {{10, 0, 0}};
    EXPECT_EQ(m.point(MeasurementHandle::of(MeasurementHandle::Kind::start)), m.a);
    EXPECT_EQ(m.point(MeasurementHandle::of(MeasurementHandle::Kind::end)), m.b);
    EXPECT_EQ(m.point(MeasurementHandle::vertex(0)), (Float3{10, 0, 0}));
    // The foot sits half way without a fraction; the opposite caliper mirrors b.
    EXPECT_EQ(m.point(MeasurementHandle::of(MeasurementHandle::Kind::slideCaliper)), (Float3{5, 0, 0}));
    // The point b is reflected through the foot, not across the base: 2 × 5 − 3 = 7 and 0 − 4 =
    // −4.
    EXPECT_EQ(m.point(MeasurementHandle::of(MeasurementHandle::Kind::oppositeCaliper)), (Float3{7, -4, 0}));
    m.perpendicularFraction = 1.5f;  // clamped
    EXPECT_EQ(m.point(MeasurementHandle::of(MeasurementHandle::Kind::slideCaliper)), (Float3{10, 0, 0}));

    // A sphere of radius 5: the section rim at depth 3 lies 4 along right;
    // a depth beyond the radius gives the centre.
    EXPECT_EQ(m.point(MeasurementHandle::sectionRadius({0, 1, 0}, {0, 0, 1}, 3)), (Float3{0, 4, 0}));
    EXPECT_EQ(m.point(MeasurementHandle::sectionRadius({0, 1, 0}, {0, 0, 1}, 7)), m.a);

    ImageMeasurement square;
    square.tool = DrawTool::square;
    square.a = {0, 0, 0};
    square.b = {4, 2, 0};
    // The corners run from a through the horizontal corner to b and then the vertical corner, so
    // neighbours in the list share an edge.
    EXPECT_EQ(square.outlinePoints(),
              (std::vector<Float3>{{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}}));
    EXPECT_EQ(square.point(MeasurementHandle::of(MeasurementHandle::Kind::horizontalCorner)), (Float3{4, 0, 0}));
    EXPECT_EQ(square.point(MeasurementHandle::of(MeasurementHandle::Kind::verticalCorner)), (Float3{0, 2, 0}));

    EXPECT_EQ(MeasurementHandle::vertex(1), MeasurementHandle::vertex(1));
    EXPECT_NE(MeasurementHandle::vertex(1), MeasurementHandle::vertex(2));
    // Handles of one kind differ when their index or depth differs, so a handle identifies one
    // exact grip.
    EXPECT_NE(MeasurementHandle::sectionRadius({1, 0, 0}, {0, 0, 1}, 1),
              MeasurementHandle::sectionRadius({1, 0, 0}, {0, 0, 1}, 2));
}

TEST(ImageMeasurement, TranslationMovesPointsOnly)
{
    ImageMeasurement m = test::sampleMark(DrawTool::closedPolygon);
    // The result is a moved copy with the same id, so it still stands for the same mark. The slice
    // anchor stays behind with the normal, although a, b and the vertices move.
    const ImageMeasurement moved = m.translated({1, 2, 3});
    EXPECT_EQ(moved.a, (m.a + Float3{1, 2, 3}));
    EXPECT_EQ(moved.b, (m.b + Float3{1, 2, 3}));
    EXPECT_EQ(moved.vertices[1], (m.vertices[1] + Float3{1, 2, 3}));
    EXPECT_EQ(moved.normal, m.normal);
    EXPECT_EQ(moved.sliceAnchor, m.sliceAnchor);
    EXPECT_EQ(moved.id, m.id);
}

TEST(ImageMeasurement, Ownership)
{
    const auto pet = makeVolume();
    VolumeRecipe otherRecipe;
    otherRecipe.stack = QStringLiteral("other");
    const auto sameFrame = makeVolume(otherRecipe);
    // The recipe keeps its changed stack and the shared frame, so the study is the one new
    // difference from the volume before.
    otherRecipe.study = QStringLiteral("9.9");
    const auto otherStudy = makeVolume(otherRecipe);
    VolumeRecipe frameless;
    frameless.frame.clear();
    const auto noFrame = makeVolume(frameless);
    const auto noFrameTwin = makeVolume(frameless);

    ImageMeasurement m;
    // A mark without a target volume belongs to nothing.
    EXPECT_FALSE(m.belongs(*pet));
    m.targetVolume = pet;
    EXPECT_TRUE(m.belongs(*pet));
    // A different stack is no obstacle as long as study and frame agree.
    EXPECT_TRUE(m.belongs(*sameFrame));
    EXPECT_FALSE(m.belongs(*otherStudy));
    m.targetVolume = noFrame;
    EXPECT_TRUE(m.belongs(*noFrame));
    // The twin comes from the same recipe, but without a frame nothing shows that two volumes
    // share coordinates, so identity of the object is required.
    EXPECT_FALSE(m.belongs(*noFrameTwin));

    // A segmentation belongs to its source object alone.
    auto mask = std::make_shared<LesionMask>();
    mask->source = sameFrame;
    m.segmentation = mask;
    // The target volume alone would admit both volumes, as they share a frame. The mask's source
    // overrides it.
    m.targetVolume = pet;
    EXPECT_FALSE(m.belongs(*pet));
    EXPECT_TRUE(m.belongs(*sameFrame));
}

TEST(ImageMeasurement, RegionsAndAnnotationPoints)
{
    ImageMeasurement closed;
    closed.tool = DrawTool::closedPolygon;
    closed.a = {0, 0, 0};
    closed.b = {2, 0, 0};
    // Two points enclose nothing, so the closed polygon has no region, while the same points make
    // a valid open path with its centre halfway and a radius of 1.
    EXPECT_FALSE(closed.region());
    ImageMeasurement open = closed;
    open.tool = DrawTool::openPolygon;
    ASSERT_TRUE(open.region());
    EXPECT_EQ(open.region()->center, (Float3{1, 0, 0}));
    EXPECT_EQ(open.region()->radius, 1.0f);
    EXPECT_EQ(open.region()->vertices.size(), 2u);

    closed.vertices = {{2, 3, 0}};
    ASSERT_TRUE(closed.region());
    // The centre is the mean of the three corners: (0 + 2 + 2) / 3 = 4/3 and (0 + 3 + 0) / 3 = 1.
    EXPECT_EQ(closed.region()->center, (Float3{4.0f / 3, 1, 0}));

    ImageMeasurement sphere;
    sphere.tool = DrawTool::voi;
    sphere.normal = {0, 0, 1};
    sphere.a = {1, 1, 1};
    sphere.b = {1, 1, 4};
    // The radius is the distance from a to b, 4 − 1 = 3, and a sphere passes on no vertices.
    EXPECT_EQ(*sphere.region(), (Region{{1, 1, 1}, {0, 0, 1}, 3, DrawTool::voi, {}}));
    sphere.tool = DrawTool::measure;
    EXPECT_FALSE(sphere.region());

    ImageMeasurement arrow;
    arrow.tool = DrawTool::arrow;
    arrow.a = {1, 0, 0};
    arrow.b = {2, 0, 0};
    // An arrow refers to its tip b, whereas a note refers to a. The projection flag removes the
    // point for arrows but has no effect once the tool is annotate.
    EXPECT_EQ(arrow.annotationPoint(), arrow.b);
    arrow.projectionArrow = true;
    EXPECT_FALSE(arrow.annotationPoint());
    arrow.tool = DrawTool::annotate;
    EXPECT_EQ(arrow.annotationPoint(), arrow.a);

    // Regions that compare equal hash equally, −0 included.
    const Region plus{{0, 1, 2}, {0, 0, 1}, 0, DrawTool::roi, {}};
    const Region minus{{-0.0f, 1, 2}, {0, 0, 1}, -0.0f, DrawTool::roi, {}};
    EXPECT_EQ(plus, minus);
    EXPECT_EQ(std::hash<Region>()(plus), std::hash<Region>()(minus));
}

TEST(ImageMeasurement, VisibleSize)
{
    ImageMeasurement sphere;
    sphere.tool = DrawTool::voi;
    sphere.normal = {0, 0, 1};
    sphere.a = {0, 0, 10};
    sphere.b = {5, 0, 10};
    // Centre 7 from the plane with a 4 mm slab: 5 from the slab's face,
    // exactly the radius, gives 0; a hair farther gives nothing.
    EXPECT_EQ(sphere.visibleSize(axialCamera({0, 0, 3}), Pane::axial, 4), 0.0f);
    EXPECT_FALSE(sphere.visibleSize(axialCamera({0, 0, 2.99f}), Pane::axial, 4));
    // With no slab the centre is 3 from the plane, so the section's radius is √(25 − 9) = 4.
    EXPECT_EQ(sphere.visibleSize(axialCamera({0, 0, 7}), Pane::axial, 0), 4.0f);
    // The projection pane shows the full radius whatever the camera's depth.
    EXPECT_EQ(sphere.visibleSize(axialCamera({0, 0, -100}), Pane::mip, 0), 5.0f);

    ImageMeasurement arrow;
    arrow.tool = DrawTool::arrow;
    arrow.projectionArrow = true;
    arrow.normal = {0, 0, 1};
    arrow.a = {0, 0, 0};
    arrow.b = {3, 4, 0};
    // A projection arrow shows at its length, √(3² + 4²) = 5, and its distance from the camera's
    // centre does not matter.
    EXPECT_EQ(arrow.visibleSize(axialCamera({0, 0, 50}), Pane::mip, 0), 5.0f);
    EXPECT_FALSE(arrow.visibleSize(axialCamera({0, 0, 0}), Pane::axial, 0));
    Camera tilted = axialCamera({});
    // The direction must match instead: a tilt of about 6° is already enough to hide the arrow.
    tilted.normal = normalize(Float3{0, 0.1f, 1});
    EXPECT_FALSE(arrow.visibleSize(tilted, Pane::mip, 0));

    // A plain arrow is pinned at b and shown within half the thicker of
    // the camera's slice and the slab.
    arrow.projectionArrow.reset();
    // The camera's slice of 2 is thicker than the slab of 0, so the limit is 1 on either side of
    // b, inclusive.
    EXPECT_EQ(arrow.visibleSize(axialCamera({0, 0, 1}, 2), Pane::axial, 0), 5.0f);
    EXPECT_FALSE(arrow.visibleSize(axialCamera({0, 0, 1.01f}, 2), Pane::axial, 0));
    EXPECT_FALSE(arrow.visibleSize(axialCamera({0, 0, 0}), Pane::mip, 0));

    // A length shows in its plane, or in its anchoring slice.
    ImageMeasurement line;
    line.tool = DrawTool::measure;
    line.normal = {0, 0, 1};
    line.a = {0, 0, 0};
    line.b = {0, 2, 0};
    EXPECT_EQ(line.visibleSize(axialCamera({0, 0, 0.5f}), Pane::axial, 1), 2.0f);
    EXPECT_FALSE(line.visibleSize(axialCamera({0, 0, 0.6f}), Pane::axial, 1));
    // The anchor adds a second way to be visible. Its range reaches from −0.5 to 0.7 along the
    // normal, so the plane at 0.6 that was just refused now shows the line.
    line.sliceAnchor = NativeSliceAnchor{{0, 0, 0}, {0, 0, 1}, {-0.5f, 0.7f}};
    EXPECT_EQ(line.visibleSize(axialCamera({0, 0, 0.6f}), Pane::axial, 1), 2.0f);
    EXPECT_FALSE(line.visibleSize(axialCamera({0, 0, 0.6f}), Pane::mip, 1));
}

TEST(ImageMeasurement, SegmentationShowsWhereItsOutlineCutsThePlane)
{
    const auto volume = makeVolume();
    auto mask = std::make_shared<LesionMask>();
    mask->source = volume;
    mask->cells = {0};
    // The six directions close the surface around a single voxel. The outline is cut from these
    // faces, so the cell alone would not be enough.
    for (int direction = 0; direction < 6; ++direction)
        mask->faces.push_back(VoxelFace::make(*volume, {0, 0, 0}, direction));
    ImageMeasurement m;
    m.tool = DrawTool::segment;
    m.segmentation = mask;
    m.a = {0, 0, 0};
    m.b = {0, 3, 0};
    // The plane passes through the voxel, and the size returned is the distance from a to b, not
    // the size of the cut.
    EXPECT_EQ(m.visibleSize(axialCamera({0, 0, 0.25f}), Pane::axial, 0), 3.0f);
    EXPECT_FALSE(m.visibleSize(axialCamera({0, 0, 0.25f}), Pane::mip, 0));
    EXPECT_FALSE(m.visibleSize(axialCamera({0, 0, 2}), Pane::axial, 0));
}

TEST(PlanarContour, DominantPlaneAndCrossings)
{
    struct Case {
        Float3 normal;
        int x;
        int y;
    };
    // The axis with the largest normal component is dropped, whatever its sign, and the other two
    // follow in cyclic order: dropping x gives (1, 2), y gives (2, 0) and z gives (0, 1). On a tie
    // the earlier axis is dropped, so {1, 1, 0.5} drops x and {0.5, 1, 1} drops y.
    const Case cases[] = {
        {{0, 0, 1}, 0, 1}, {{1, 0, 0}, 1, 2}, {{0, -1, 0}, 2, 0},
        {{1, 1, 0.5f}, 1, 2}, {{1, 0.5f, 1}, 1, 2}, {{0.5f, 1, 1}, 2, 0},
    };
    for (const Case& c : cases) {
        const PlanarContour contour({}, c.normal);
        EXPECT_EQ(contour.x, c.x);
        EXPECT_EQ(contour.y, c.y);
        // A contour without points contains nothing, not even the origin.
        EXPECT_FALSE(contour.contains({0, 0, 0}));
    }
    const PlanarContour square({{0, 0, 5}, {4, 0, 5}, {4, 4, 5}, {0, 4, 5}}, {0, 0, 1});
    // The test takes place in the two kept axes, so a point 45 below the square's plane still
    // counts as inside.
    EXPECT_TRUE(square.contains({2, 2, -40}));
    EXPECT_FALSE(square.contains({5, 2, 5}));
    EXPECT_EQ(square.points[2], (Float2{4, 4}));
}

}  // namespace
}  // namespace cardenor
