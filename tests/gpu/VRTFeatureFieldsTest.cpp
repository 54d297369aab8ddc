/*
 * Checks the volumes and buffers that the GPU engine derives for rendering against values that can
 * be worked out by hand. A test builds a small volume or mask, asks the engine for what it
 * derives, and looks at single voxels read back as floats or at buffer lengths. Pointer
 * comparisons show when a second request is served from the cache and when it is computed anew.
 * Most tests use the one shared engine, so what it keeps can outlive a test; two make their own,
 * for a changed shader file and for a start on another thread.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <future>

#include "GpuTesting.h"
#include "core/Failure.h"
#include "render/gpu/VRTFeatureFields.h"
#include "segmentation/LesionMask.h"
#include "vrt/Tissue.h"
#include "vrt/VRTMask.h"
#include "workspace/Workspace.h"

namespace cardenor {
namespace {

// The code passed to field() chooses what is computed; one without a field, such as 2 below, gives
// null.
constexpr int marrowCode = 11;
constexpr int uptakeCode = 9;

// Reads one voxel of a volume stored with x running fastest, then y, then z: in 40 × 8 × 8 voxels,
// (3, 4, 4) is 3 + 40 * (4 + 8 * 4) = 1443. Nothing checks the range, so the coordinates must lie
// inside size.
float at(const std::vector<float>& values, Int3 size, int x, int y, int z)
{
    return values[std::size_t(x + size.x * (y + size.y * z))];
}

TEST(VRTFeatureFields, MarrowMapFindsCavitiesEnclosedByBone)
{
    GpuEngine& engine = GpuEngine::shared();
    // Declared ahead of the texture pointers, so that it is destroyed after them.
    const GpuContext::Current current(*engine.context());
    const auto closed = test::boneShell(48, false);
    const GpuTexturePtr field = engine.features().field(marrowCode, closed, engine.texture(closed), 0);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->size(), (Int3{48, 48, 48}));
    const std::vector<float> values = engine.readVolume(*field);
    EXPECT_EQ(at(values, field->size(), 24, 24, 24), 1.0f);  // marrow
    EXPECT_EQ(at(values, field->size(), 2, 2, 2), 0.0f);     // air outside
    EXPECT_EQ(at(values, field->size(), 24, 24, 10), 0.0f);  // the wall itself
    // The same volume again: the cached field.
    EXPECT_EQ(engine.features().field(marrowCode, closed, engine.texture(closed), 0), field);

    // Through a tunnel the outside floods the cavity: many passes, and
    // the flag read back only once per batch of them.
    const auto open = test::boneShell(48, true);
    const GpuTexturePtr flooded = engine.features().field(marrowCode, open, engine.texture(open), 0);
    const std::vector<float> reached = engine.readVolume(*flooded);
    EXPECT_EQ(at(reached, flooded->size(), 24, 24, 24), 0.0f);
    EXPECT_EQ(at(reached, flooded->size(), 14, 24, 24), 0.0f);  // the far side of the cavity
    // The count stops at the end of a batch of eight: a flood that settles in pass 19 counts as
    // 24. More than 16 means that at least three batches ran.
    EXPECT_GT(engine.features().lastFillPasses(), 16);
    EXPECT_EQ(engine.features().lastFillPasses() % 8, 0);
}

TEST(VRTFeatureFields, UptakeDistanceIsTheSquaredDistanceCappedAt40mm)
{
    GpuEngine& engine = GpuEngine::shared();
    const GpuContext::Current current(*engine.context());
    Volume::Parameters p;
    p.modality = QStringLiteral("PT");
    p.size = {40, 8, 8};
    p.spacing = {2, 2, 2};
    // The background of 0.5 stays under both cutoffs used below; the hot voxel's 9 lies between
    // them.
    p.voxels.assign(40 * 8 * 8, 0.5f);
    p.voxels[std::size_t(3 + 40 * (4 + 8 * 4))] = 9;  // one hot voxel at (3, 4, 4)
    std::shared_ptr<const Volume> pet = Volume::make(std::move(p));
    const GpuTexturePtr field = engine.features().field(uptakeCode, pet, engine.texture(pet), 2.0f);
    ASSERT_TRUE(field);
    const std::vector<float> values = engine.readVolume(*field);
    EXPECT_EQ(at(values, field->size(), 3, 4, 4), 0.0f);
    EXPECT_NEAR(at(values, field->size(), 8, 4, 4), 100.0f, 0.1f);  // 10 mm along x
    // Steps of 3, 2 and 1 voxels at 2 mm are 6, 4 and 2 mm, so the squares add up to 56.
    EXPECT_NEAR(at(values, field->size(), 6, 6, 5), 36 + 16 + 4, 0.1f);
    // 36 voxels are 72 mm, or 5184 squared; the cap leaves 40 * 40 = 1600.
    EXPECT_NEAR(at(values, field->size(), 39, 4, 4), 1600.0f, 1.0f);  // beyond 40 mm
    // A new cutoff computes the field again; the old one is not kept.
    const GpuTexturePtr higher = engine.features().field(uptakeCode, pet, engine.texture(pet), 20.0f);
    EXPECT_NE(higher, field);
    // No voxel reaches 20, so even the hot one holds the cap instead of 0.
    EXPECT_NEAR(at(engine.readVolume(*higher), field->size(), 3, 4, 4), 1600.0f, 1.0f);
    // The test still holds the first field, so its address cannot be reused and a different
    // pointer does mean a new texture.
    EXPECT_NE(engine.features().field(uptakeCode, pet, engine.texture(pet), 2.0f), field);
    // Other looks have no field.
    EXPECT_FALSE(engine.features().field(2, pet, engine.texture(pet), 2.0f));
}

TEST(VRTFeatureFields, MissingKernelIsNamed)
{
    QTemporaryDir folder;
    QFile source(QStringLiteral(CARDENOR_SOURCE_DIR "/resources/VolumeShader.txt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(source.readAll());
    // Renaming the function in a copy of the shader takes away one kernel. If the text were not
    // found, replace() would change nothing and the test would end at "no error".
    text.replace(QStringLiteral("void uptakeDistance()"), QStringLiteral("void uptakeDistances()"));
    const QString path = folder.path() + QStringLiteral("/VolumeShader.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    // Closing writes out what is still buffered, before the engine reads the path.
    file.close();
    // Made outside the try block: the engine must start without the kernel, and the error is due
    // at the first request for the field.
    const auto engine = GpuEngine::make({.shaderPath = path});
    const GpuContext::Current current(*engine->context());
    std::shared_ptr<const Volume> pet = test::spherePhantom(8, 2);
    try {
        engine->features().field(uptakeCode, pet, engine->texture(pet), 1);
        ADD_FAILURE() << "no error";
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), "Missing VRT field kernel: uptakeDistance");
    }
}

TEST(VRTFeatureFields, LesionFieldBoxesTheCellsInsideTheVolume)
{
    GpuEngine& engine = GpuEngine::shared();
    auto mask = std::make_shared<LesionMask>();
    mask->source = std::const_pointer_cast<Volume>(test::spherePhantom(16, 2));
    // Cells at x = 0 … 1 (the volume's edge), y = 5, z = 7 … 8.
    for (int z = 7; z <= 8; ++z)
        for (int x = 0; x <= 1; ++x) mask->cells.insert(x + 16 * (5 + 16 * z));
    const auto field = engine.lesionField(mask);
    ASSERT_TRUE(field);
    // Cells 0 … 1, 5 and 7 … 8 become 0 … 2, 4 … 6 and 6 … 9, which gives 3, 3 and 4 voxels.
    EXPECT_EQ(field->texture->size(), (Int3{3, 3, 4}));  // grown by one, clamped at x = 0
    EXPECT_EQ(field->offset.x, 0.0f);
    // The offset is minus the box's first cell over its size, and the scale is the volume's size
    // over the box's. Together they take a texture coordinate of the volume into the box: the
    // middle of cell y = 5 is 5.5 / 16, and 5.5 / 3 - 4 / 3 = 0.5, the middle of the box.
    EXPECT_FLOAT_EQ(field->offset.y, -4.0f / 3);
    EXPECT_FLOAT_EQ(field->offset.z, -6.0f / 4);
    EXPECT_FLOAT_EQ(field->scale.x, 16.0f / 3);
    EXPECT_EQ(field->scale.w, 1.0f);
    const std::vector<float> bytes = engine.readVolume(*field->texture);
    // Box voxel (0, 1, 1) is volume cell (0, 5, 7), which is in the mask; (2, 1, 1) is cell (2, 5,
    // 7), part of the margin.
    EXPECT_EQ(at(bytes, {3, 3, 4}, 0, 1, 1), 1.0f);
    EXPECT_EQ(at(bytes, {3, 3, 4}, 2, 1, 1), 0.0f);
    EXPECT_EQ(engine.lesionField(mask), field);

    auto empty = std::make_shared<LesionMask>();
    empty->source = mask->source;
    EXPECT_FALSE(engine.lesionField(empty));
}

TEST(VRTFeatureFields, MaskBuffersFollowTheListOfIds)
{
    GpuEngine& engine = GpuEngine::shared();
    Workspace w;
    // One row of pixels, so width must equal the number of pixels given.
    const auto mask = [](const char* id, std::int64_t width, std::vector<std::uint8_t> pixels) {
        VRTMask m;
        m.id = QString::fromLatin1(id);
        m.width = width;
        m.height = 1;
        m.pixels = std::move(pixels);
        return m;
    };
    const VRTMask a = mask("A", 3, {1, 0, 1});
    const VRTMask b = mask("B", 2, {0, 1});
    EXPECT_FALSE(engine.maskBuffers(w, {}));
    const auto first = engine.maskBuffers(w, {a, b});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->descriptors->length(), 2 * 96);
    EXPECT_EQ(first->pixels->length(), 8);  // 5 bytes, padded to words
    EXPECT_EQ(engine.maskBuffers(w, {a, b}), first);
    // The order of the ids counts: the same masks the other way round get buffers of their own.
    const auto reordered = engine.maskBuffers(w, {b, a});
    EXPECT_NE(reordered, first);
    EXPECT_EQ(reordered->ids, (std::vector<QString>{"B", "A"}));
}

// The shared engine starts on a thread of its own that then ends: the cut
// masks of a workspace must still go when the workspace goes.
TEST(VRTFeatureFields, MaskBuffersGoWithTheirWorkspaceWhenTheEngineStartedOnAnotherThread)
{
    // get() on a future from std::async also waits for its thread to end, so the thread is gone
    // before the next line.
    std::unique_ptr<GpuEngine> engine = std::async(std::launch::async, [] { return GpuEngine::make({}); }).get();
    VRTMask cut;
    cut.id = QStringLiteral("A");
    cut.width = 2;
    cut.height = 1;
    cut.pixels = {1, 0};
    // Watches the buffers without keeping them alive.
    std::weak_ptr<VRTMaskBuffers> kept;
    {
        // The local pointer goes first and the workspace after it, so only something still held by
        // the engine could keep the buffers past this block.
        Workspace w;
        const auto buffers = engine->maskBuffers(w, {cut});
        ASSERT_TRUE(buffers);
        kept = buffers;
    }
    EXPECT_TRUE(kept.expired());
}

}  // namespace
}  // namespace cardenor
