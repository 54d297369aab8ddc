#pragma once

#include <memory>

#include "measure/ImageMeasurement.h"
#include "scene/Camera.h"
#include "support/QtPrinting.h"
#include "volume/Volume.h"

// Small volumes and marks for the measurement, segmentation and annotation tests.
namespace cardenor::test {

struct VolumeRecipe {
    QString modality = QStringLiteral("PT");
    QString study = QStringLiteral("1.2.840.1");
    QString frame = QStringLiteral("1.2.840.1.9");
    QString stack = QStringLiteral("1.2.840.1.5/PT/1");
    Int3 size{4, 4, 4};
    Float3 spacing{1, 1, 1};
    Float3 origin{};
};

inline std::shared_ptr<Volume> makeVolume(const VolumeRecipe& recipe = {})
{
    Volume::Parameters p;
    p.name = recipe.modality + QStringLiteral(" series");
    p.modality = recipe.modality;
    p.study = recipe.study;
    p.size = recipe.size;
    p.spacing = recipe.spacing;
    p.origin = recipe.origin;
    p.frame = recipe.frame;
    p.unit = recipe.modality == u"CT" ? QStringLiteral("HU") : QStringLiteral("SUVbw");
    p.voxels.assign(std::size_t(recipe.size.x * recipe.size.y * recipe.size.z), 0.0f);
    p.sourceStack = recipe.stack;
    return Volume::make(std::move(p));
}

// An axial view at 1 mm per point, 400 × 400 points, centred on the
// origin: world (x, y) shows at view (200 + x, 200 + y).
inline Camera axialView()
{
    Camera camera;
    camera.right = {1, 0, 0};
    camera.down = {0, 1, 0};
    camera.normal = {0, 0, 1};
    camera.scale = 1;
    camera.size = {400, 400};
    return camera;
}

inline std::shared_ptr<Volume> ctVolume()
{
    VolumeRecipe recipe;
    recipe.modality = QStringLiteral("CT");
    recipe.stack = QStringLiteral("1.2.840.1.6/CT/1");
    return makeVolume(recipe);
}

// A numbered mark of a tool with every field set to something other than
// its default, as a reader's mark would be.
inline ImageMeasurement sampleMark(DrawTool tool, std::int64_t number = 3)
{
    ImageMeasurement m;
    m.number = number;
    m.seriesNumber = 2;
    m.tool = tool;
    m.normal = {0, 0, 1};
    m.a = {1.5f, -2.25f, 3};
    m.b = {4, 5.5f, 3};
    m.vertices = {{2, 2, 3}, {3, -1, 3}};
    m.drawingRight = {0, 1, 0};
    m.note = QStringLiteral("Läsion, rechts");
    m.annotationLabelAxis = Float3{1, 0, 0};
    m.annotationScale = 0.75f;
    m.perpendicularFraction = 0.25f;
    m.projectionArrow = false;
    m.sourcePane = Pane::fused;
    m.sourcePlane = Pane::coronal;
    m.sourceRotation = Quaternion{0, 0, 0.38268343f, 0.9238795f};
    m.ctSourceID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    m.emissionSourceID = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    m.collapsedStatisticsPanes = {Pane::axial, Pane::mip};
    m.statisticsBoxAnchors = {{Pane::axial, Point{0.25, 0.75}}, {Pane::mip, Point{0.5, 0.125}}};
    m.sliceAnchor = NativeSliceAnchor{{0, 0, 0}, {0, 0, 1}, {2.5f, 3.5f}};
    return m;
}

}  // namespace cardenor::test
