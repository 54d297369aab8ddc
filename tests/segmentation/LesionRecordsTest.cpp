/*
 * Pins down how segmentation records turn into property-list values and back, which input they
 * refuse, and how a saved lesion mask becomes a live one again. Two builders supply a valid
 * freehand slice and a valid CT mask record; the tests copy them, spoil one thing and expect a
 * refusal, so the builders themselves must stay valid. Decoding throws on absent or malformed
 * values, check() judges whether decoded values make sense together, and restored() also compares
 * them with the volume. The last tests work out voxel faces and the outline a plane cuts through
 * them.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/Failure.h"
#include "platform/ValueCoding.h"
#include "segmentation/FreehandSlice.h"
#include "segmentation/LesionMask.h"
#include "segmentation/SegmentationAdjustment.h"
#include "segmentation/SegmentationMode.h"
#include "support/MarkTesting.h"
#include "support/ValueTesting.h"

namespace cardenor {
namespace {

// A slice whose points agree in both frames: world = origin + x * right + y * down, so polygon
// point (1, 3) gives (5 + 1, 5 + 3, 2) = (6, 8, 2). The three axes are unit vectors at right
// angles. Keep this when changing the numbers, because check() has to pass on it.
FreehandSlice adjustment()
{
    FreehandSlice slice;
    slice.normal = {0, 0, 1};
    slice.right = {1, 0, 0};
    slice.down = {0, 1, 0};
    slice.origin = {5, 5, 2};
    slice.world = {{5, 5, 2}, {7, 5, 2}, {6, 8, 2}};
    slice.polygon = {{0, 0}, {2, 0}, {1, 3}};
    slice.oldInteriorOnLeft = false;
    return slice;
}

// Fills both optional parts, the line initialization and the drawing normal, so that the encoded
// record has its full eight keys. The cells are linear indices into the 4 x 4 x 4 grid and include
// both ends of its range, 0 and 63.
LesionMask::Saved ctSaved()
{
    LesionMask::Saved saved;
    saved.settings.mode = SegmentationMode::node;
    saved.settings.fixedSUV = 2.5f;
    saved.seed = {1.5f, 2, 3};
    saved.initialization = CTLineInitialization{{{0, 0, 0}, {4, 0, 0}}, {-100, 300}, 22.5f};
    saved.reachedBoundary = true;
    saved.cells = {0, 1, 17, 63};
    saved.edits = {adjustment()};
    saved.normal = Float3{0, 1, 0};
    saved.dimensions = {4, 4, 4};
    return saved;
}

TEST(SegmentationValues, ModesAndAdjustments)
{
    const auto modes = allCases<SegmentationMode>();
    ASSERT_EQ(modes.size(), 5u);
    EXPECT_EQ(rawValue(SegmentationMode::uptake), "PET/SPECT Lesion Segmentation");
    EXPECT_EQ(rawValue(SegmentationMode::lung), "Lung Nodule Segmentation");
    EXPECT_EQ(shortTitle(SegmentationMode::node), "Lymph Node");
    EXPECT_EQ(shortTitle(SegmentationMode::contour), rawValue(SegmentationMode::contour));
    EXPECT_EQ(symbolName(SegmentationMode::contour), "pencil.and.outline");

    const SegmentationAdjustment ct{ClosedRange<float>{100, 200}, 0.4f, 30};
    const SegmentationAdjustment pet{std::nullopt, 0.4f, 30};
    EXPECT_NE(ct, pet);
    EXPECT_EQ(ct, (SegmentationAdjustment{ClosedRange<float>{100, 200}, 0.4f, 30}));
    // NaN is unequal to itself, and the comparison keeps that: an adjustment holding one does not
    // even equal the same object.
    const SegmentationAdjustment notANumber{std::nullopt, std::numeric_limits<float>::quiet_NaN(), 30};
    EXPECT_NE(notANumber, notANumber);
}

TEST(SegmentationValues, SettingsAndLineCoding)
{
    const SegmentationSettings defaults;
    EXPECT_EQ(defaults.mode, SegmentationMode::uptake);
    EXPECT_EQ(defaults.fraction, 0.41f);
    EXPECT_EQ(defaults.radius, 40.0f);
    const PlistDict dict = defaults.encode().dictValue();
    // An unset fixedSUV is left out rather than written as an empty value, which leaves the four
    // keys required below.
    EXPECT_EQ(dict.size(), 4u);
    EXPECT_FALSE(dict.count("fixedSUV"));
    EXPECT_EQ(SegmentationSettings::decode(defaults.encode()), defaults);
    SegmentationSettings fixed;
    fixed.fixedSUV = 3.5f;
    EXPECT_EQ(SegmentationSettings::decode(fixed.encode()).fixedSUV, 3.5f);
    // The mode is stored as its full raw value, so a shorter text is an error and is not matched
    // by its beginning.
    PlistDict shortMode = dict;
    shortMode["mode"] = PlistValue("PET");
    EXPECT_THROW(SegmentationSettings::decode(PlistValue(shortMode)), CodingError);
    // A missing key throws instead of falling back to the default that a new settings object would
    // have.
    for (const char* key : {"mode", "fraction", "adaptive", "radius"}) {
        PlistDict missing = dict;
        missing.erase(key);
        EXPECT_THROW(SegmentationSettings::decode(PlistValue(missing)), CodingError) << key;
    }

    const CTLineInitialization line{{{0, 1, 2}, {3, 4, 5}}, {-100, 300}, 12};
    EXPECT_EQ(CTLineInitialization::decode(line.encode()), line);
    // The ends differ by 3 on each axis: sqrt(9 + 9 + 9) = sqrt(27).
    EXPECT_EQ(line.line.length(), std::sqrt(27.0f));
    PlistDict reversed = line.encode().dictValue();
    // HU bounds run from low to high. Decoding refuses the reversed pair instead of swapping it.
    reversed["hu"] = encodeFloats({300, -100});
    EXPECT_THROW(CTLineInitialization::decode(PlistValue(reversed)), CodingError);
}

TEST(FreehandSliceRecord, CodingAndChecks)
{
    FreehandSlice slice = adjustment();
    const PlistDict dict = slice.encode().dictValue();
    // The six keys tested below plus the optional flag, which is set here.
    EXPECT_EQ(dict.size(), 7u);
    EXPECT_EQ(FreehandSlice::decode(slice.encode()), slice);
    // Unset is not the same as false: false was written under its own key, while unset drops the
    // key and must come back as unset.
    slice.oldInteriorOnLeft.reset();
    EXPECT_FALSE(slice.encode().dictValue().count("oldInteriorOnLeft"));
    EXPECT_EQ(FreehandSlice::decode(slice.encode()), slice);
    for (const char* key : {"normal", "right", "down", "origin", "world", "polygon"}) {
        PlistDict missing = dict;
        missing.erase(key);
        EXPECT_THROW(FreehandSlice::decode(PlistValue(missing)), CodingError) << key;
    }

    EXPECT_NO_THROW(slice.check());
    FreehandSlice empty = slice;
    // Both lists are cleared so that their lengths still match; what check() refuses here is a
    // slice without points.
    empty.world.clear();
    empty.polygon.clear();
    EXPECT_THROW(empty.check(), CodingError);
    FreehandSlice uneven = slice;
    // Three world points against two polygon points: the lists describe the same points, so their
    // lengths must agree.
    uneven.polygon.pop_back();
    EXPECT_THROW(uneven.check(), CodingError);
    FreehandSlice tilted = slice;
    // This normal has length sqrt(1.01) and a dot product of 0.1 with down, so it is neither a
    // unit vector nor at right angles to the slice.
    tilted.normal = {0, 0.1f, 1};
    EXPECT_THROW(tilted.check(), CodingError);
    FreehandSlice notANumber = slice;
    notANumber.world[1].y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(notANumber.check(), CodingError);
}

TEST(LesionMaskSaved, CodingKeepsEveryField)
{
    const LesionMask::Saved saved = ctSaved();
    const PlistDict dict = saved.encode().dictValue();
    EXPECT_EQ(dict.size(), 8u);
    // Goes through the binary writer and reader too, so the values must survive as bytes and not
    // merely as objects in memory.
    EXPECT_EQ(LesionMask::Saved::decode(PropertyList::read(PropertyList::writeBinary(saved.encode()))), saved);

    // A PET mask has neither a line nor a drawing normal.
    LesionMask::Saved pet = saved;
    pet.initialization.reset();
    pet.normal.reset();
    // Clearing the edits does not drop their key: 8 keys less the two optional ones leaves 6, and
    // an empty list is still written.
    pet.edits.clear();
    EXPECT_EQ(pet.encode().dictValue().size(), 6u);
    EXPECT_EQ(LesionMask::Saved::decode(pet.encode()), pet);

    // Repeated and reordered cells give the same set; unknown keys are ignored.
    PlistDict repeated = dict;
    repeated["cells"] = PlistValue(PlistArray{PlistValue(63), PlistValue(1), PlistValue(1), PlistValue(0), PlistValue(17)});
    repeated["extra"] = PlistValue("ignored");
    EXPECT_EQ(LesionMask::Saved::decode(PlistValue(repeated)).cells, saved.cells);
    for (const char* key : {"settings", "seed", "reachedBoundary", "cells", "edits", "dimensions"}) {
        PlistDict missing = dict;
        missing.erase(key);
        EXPECT_THROW(LesionMask::Saved::decode(PlistValue(missing)), CodingError) << key;
    }
    PlistDict badEdit = dict;
    // The single edit has no keys at all; its decoding error must pass out through the mask
    // record.
    badEdit["edits"] = PlistValue(PlistArray{PlistValue(PlistDict{})});
    EXPECT_THROW(LesionMask::Saved::decode(PlistValue(badEdit)), CodingError);

    EXPECT_NO_THROW(saved.check());
    LesionMask::Saved emptyEdit = saved;
    // The record's own check() has to reach into its edits, since nothing else in this copy was
    // changed.
    emptyEdit.edits[0].world.clear();
    emptyEdit.edits[0].polygon.clear();
    EXPECT_THROW(emptyEdit.check(), CodingError);
}

TEST(LesionMaskSaved, RestoreChecksTheGrid)
{
    const auto volume = test::makeVolume();
    const LesionMask::Saved saved = ctSaved();
    const auto mask = LesionMask::restored(saved, volume);
    EXPECT_EQ(mask->source, volume);
    EXPECT_EQ(mask->cells, saved.cells);
    EXPECT_EQ(mask->edits, saved.edits);
    EXPECT_EQ(mask->settings, saved.settings);
    EXPECT_EQ(mask->initialization, saved.initialization);
    EXPECT_EQ(mask->drawingNormal, saved.normal);
    EXPECT_TRUE(mask->reachedBoundary);
    // from() undoes restored(): nothing in the record may be lost or altered on the way through a
    // live mask.
    EXPECT_EQ(LesionMask::Saved::from(*mask), saved);

    // True only for a Failure with exactly this message. No exception or another message gives
    // false, and an exception of another type leaves the lambda and fails the test.
    const auto refused = [&](LesionMask::Saved record) {
        try {
            LesionMask::restored(record, volume);
        } catch (const Failure& error) {
            return error.message() == "Saved segmentation does not match the source voxel grid.";
        }
        return false;
    };
    LesionMask::Saved shorter = saved;
    // The saved cells would still fit in 4 x 4 x 5, so the refusal comes from the dimensions
    // alone.
    shorter.dimensions = {4, 4, 5};
    EXPECT_TRUE(refused(shorter));
    LesionMask::Saved negative = saved;
    negative.cells.insert(-1);
    EXPECT_TRUE(refused(negative));
    LesionMask::Saved beyond = saved;
    // The first index past the grid: 4 * 4 * 4 = 64 cells are numbered 0 to 63.
    beyond.cells.insert(64);
    EXPECT_TRUE(refused(beyond));

    LesionMask::Saved none = saved;
    // With no cells there is nothing to average, so the centre falls back to the seed. The
    // boundary flag and the edits are dropped although the record has both, but the initialization
    // line stays.
    none.cells.clear();
    const auto empty = LesionMask::restored(none, volume);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(empty->center, saved.seed);
    EXPECT_FALSE(empty->reachedBoundary);
    EXPECT_TRUE(empty->edits.empty());
    EXPECT_EQ(empty->initialization, saved.initialization);
}

TEST(VoxelFace, CornersAndPlaneSections)
{
    test::VolumeRecipe recipe;
    recipe.spacing = {2, 2, 3};
    recipe.origin = {10, 0, 0};
    const auto volume = test::makeVolume(recipe);
    // The centre of voxel (1, 1, 1) is origin + index * spacing = (12, 2, 3). Half a voxel to each
    // side gives x 11 to 13, y 1 to 3 and z 1.5 to 4.5, from which the corners below follow.
    const VoxelFace top = VoxelFace::make(*volume, {1, 1, 1}, 4);  // +z
    EXPECT_EQ(top.a, (Float3{11, 1, 4.5f}));
    EXPECT_EQ(top.b, (Float3{13, 1, 4.5f}));
    EXPECT_EQ(top.c, (Float3{13, 3, 4.5f}));
    EXPECT_EQ(top.d, (Float3{11, 3, 4.5f}));
    const VoxelFace left = VoxelFace::make(*volume, {1, 1, 1}, 1);  // −x
    EXPECT_EQ(left.a, (Float3{11, 1, 1.5f}));
    EXPECT_EQ(left.c, (Float3{11, 3, 4.5f}));

    // A plane through the face's middle cuts it in one segment; a plane
    // through a corner line counts it as the non-positive side.
    const auto cut = left.section({0, 1, 0}, 2);
    ASSERT_TRUE(cut);
    // The plane y = 2 crosses the face from z = 1.5 to z = 4.5, hence the length 3. The plane y =
    // 5 misses it, as its y ends at 3.
    EXPECT_EQ(cut->length(), 3.0f);
    EXPECT_FALSE(left.section({0, 1, 0}, 5));
    // This plane contains the whole face: its corners are at distance zero, count as one side, and
    // give no crossing.
    EXPECT_FALSE(top.section({0, 0, 1}, 4.5f));
}

TEST(LesionMask, OutlineOfOneVoxel)
{
    const auto volume = test::makeVolume();
    LesionMask mask;
    mask.source = volume;
    mask.cells = {21};  // (1, 1, 1)
    // The mask is put together by hand, so its six faces have to be supplied along with the cell.
    for (int direction = 0; direction < 6; ++direction) mask.faces.push_back(VoxelFace::make(*volume, {1, 1, 1}, direction));
    const auto outline = mask.outline({0, 0, 1}, {0, 0, 1.2f});
    // A plane across z cuts the four side faces, one segment of length 1 each; the top and bottom
    // faces are parallel to it and add nothing.
    ASSERT_EQ(outline.size(), 4u);
    float perimeter = 0;
    for (const LesionLine& line : outline) perimeter += line.length();
    EXPECT_FLOAT_EQ(perimeter, 4);
    // A shift of 5e-5 along the normal gives equal lines, so tiny differences in the plane's
    // position do not change the outline.
    EXPECT_EQ(mask.outline({0, 0, 1}, {0, 0, 1.2f + 5e-5f}), outline);
    EXPECT_TRUE(mask.outline({0, 0, 1}, {0, 0, 3}).empty());
}

}  // namespace
}  // namespace cardenor
