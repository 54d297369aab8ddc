// StudyImport::makeVolume: slice order, geometry rules, limits, decoding,
// rescale, SUV calibration and the serial order of its failures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/StackTesting.h"
#include "VolumeTesting.h"
#include "core/Failure.h"
#include "platform/PhysicalMemory.h"
#include "database/StudyImport.h"
#include "volume/TracerCalibration.h"
#include "volume/Volume.h"

namespace cardenor::test {
namespace {

// Image files made in memory become frames through framesOf and go to StudyImport::makeVolume, and
// the tests then check the finished volume or the text of the refusal. A refusal arrives as a
// thrown Failure, which this helper turns into its message so that it can be compared like a plain
// value. The stack helper gives small uniform slices, and most refusal tests start from such a
// stack and spoil one property of it. Messages are compared in full because they also show which
// check ran first: limits before decoding, and a lower slice before a higher one.
std::string failure(const std::vector<ImageFrame>& frames)
{
    try {
        // The volume is thrown away. An exception of another type than Failure is not caught
        // below, so it fails the test instead of passing as a message.
        StudyImport::makeVolume(frames);
    } catch (const Failure& error) {
        return error.message();
    }
    // This text equals none of the expected messages, so a stack accepted by mistake fails the
    // comparison.
    return "no error";
}

// Slices of one series at the given positions along z (x shifted by dx).
std::vector<ImageFile> stack(const std::string& modality, const std::vector<double>& zs,
                             const std::vector<double>& dx = {})
{
    std::vector<ImageFile> files;
    // Instance numbers follow the order in the list, not the position along z. dx may be shorter
    // than zs: slices past its end are not shifted.
    for (std::size_t i = 0; i < zs.size(); ++i)
        files.push_back(slice(modality, "1.2.3.1." + std::to_string(i + 1), zs[i], {1, 2, 3, 4}, 2, 2, "1.2.3.1",
                              i < dx.size() ? dx[i] : 0));
    return files;
}

// One shuffled series checks sorting, rescaling and the series values that the volume takes over
// from the headers.
TEST(StackBuilder, SortsAlongTheNormalAndRescalesCT)
{
    std::vector<ImageFile> files;
    // Given out of order; the samples say which slice is which.
    for (const int z : {2, 0, 1}) {
        // The first sample carries the position: with the intercept of -1024, slices 0, 1 and 2
        // start at -1024, -924 and -824. The middle slice also gets 3200, which becomes 2176 HU
        // and is what marks it as a metal slice.
        ImageFile file = slice("CT", "1.2.3.1." + std::to_string(z), z, {z * 100, 1, 2, z == 1 ? 3200 : 3});
        file.text(tag32(tags::rescaleIntercept), "-1024")
            .text(tag32(tags::seriesDescription), "Thorax")
            .text(tag32(tags::windowCenter), "40")
            .text(tag32(tags::windowWidth), "400")
            .text(tag32(tags::patientID), "P7")
            .text(tag32(tags::issuerOfPatientID), "HOSP")
            .text(tag32(tags::convolutionKernel), "B30f")
            .text(tag32(tags::sliceThickness), "1.25")
            .text(tag32(tags::protocolName), "Chest")
            .text(tag32(tags::studyDate), "20240101");
        files.push_back(file);
    }
    // The date given here wins over the 20240101 in the headers, as the clinical frames show
    // below.
    const auto volume = StudyImport::makeVolume(framesOf(files), QStringLiteral("2024-05-06"));

    EXPECT_EQ(volume->modality(), u"CT");
    EXPECT_EQ(volume->unit(), u"HU");
    EXPECT_EQ(volume->name(), u"Thorax");
    EXPECT_EQ(volume->size(), (Int3{2, 2, 3}));
    EXPECT_EQ(volume->spacing(), (Float3{1, 1, 1}));
    EXPECT_EQ(volume->origin(), (Float3{0, 0, 0}));
    EXPECT_EQ(volume->axes().columns[2], (Float3{0, 0, 1}));
    EXPECT_TRUE(volume->depths().empty());
    // Voxels lie slice after slice in sorted order, four to a slice, so the files given as 2, 0, 1
    // come back as 0, 1, 2.
    EXPECT_EQ(volume->voxels(), (VoxelArray{-1024, -1023, -1022, -1021, -924, -1023, -1022, 2176, -824, -1023,
                                                    -1022, -1021}));
    // The index counts sorted slices: the slice at z = 1 was given last, at input position 2, yet
    // is reported as 1.
    EXPECT_EQ(volume->metalSliceIndices(), (std::vector<std::int64_t>{1}));
    // The text starts with the series, names the first and the last instance in sorted order and
    // ends with the number of slices.
    EXPECT_EQ(volume->sourceStack(), u"1.2.3.1/1.2.3.1.0/0/1.2.3.1.2/0/3");
    // The width comes first in this pair and the centre second.
    EXPECT_EQ(volume->defaultWindow(), (WidthLevel{400, 40}));
    EXPECT_EQ(volume->patientKey(), u"HOSP|P7");
    EXPECT_EQ(volume->reconstructionKernel(), u"B30f");
    EXPECT_EQ(volume->nominalThickness(), 1.25f);
    EXPECT_EQ(volume->study(), u"1.2.3");
    EXPECT_EQ(volume->frame(), u"1.2.3.9");
    ASSERT_EQ(volume->clinicalFrames().size(), 3u);
    for (const ClinicalMetadata& clinical : volume->clinicalFrames()) {
        // The given date is kept as written in one field and without its dashes in the other.
        EXPECT_EQ(clinical.date, u"2024-05-06");
        EXPECT_EQ(clinical.studyDate, u"20240506");
    }
    EXPECT_FALSE(volume->tracerCalibration());
}

// A table of positions along z and shifts along x. A case with an error must be refused with
// exactly that text; one without must build and match its depth table, where an empty table stands
// for even spacing.
TEST(StackBuilder, SliceGeometryRules)
{
    struct Case {
        const char* name;
        std::string modality;
        std::vector<double> zs;
        std::vector<double> dx;
        std::string error;  // empty: accepted
        std::vector<float> depths;
    };
    // Depths are counted in mean spacings, not in millimetres. In the uneven CT stack the mean is
    // 4.5 / 4 = 1.125 mm, so 1 mm becomes 0.888889 and 3.5 mm becomes 3.111111, while the last
    // slice lands on 4. The accepted PT stack has a mean of 5 mm, and its third slice lies 0.2 mm
    // off the even grid.
    const Case cases[] = {
        {"two slices at one position", "CT", {0, 0}, {}, "Overlapping slice positions", {}},
        {"a repeated position in a longer stack", "CT", {0, 1, 1, 2}, {}, "Repeated slice position or inconsistent in-plane displacement", {}},
        {"uneven CT keeps its depth table", "CT", {0, 1, 2, 3.5, 4.5}, {}, "", {0, 0.888889f, 1.777778f, 3.111111f, 4}},
        {"uneven PT beyond the tolerance", "PT", {0, 1, 2, 3.5, 4.5}, {}, "Uneven emission slice spacing", {}},
        {"PT within the tolerance is even", "PT", {0, 5, 10.2, 15, 20}, {}, "", {}},
        {"third slice 0.4 mm aside", "CT", {0, 5, 10, 15}, {0, 0, 0.4, 0}, "Repeated slice position or inconsistent in-plane displacement", {}},
        {"third slice 0.25 mm aside", "CT", {0, 5, 10, 15}, {0, 0, 0.25, 0}, "", {}},
    };
    for (const Case& c : cases) {
        const std::vector<ImageFrame> frames = framesOf(stack(c.modality, c.zs, c.dx));
        if (!c.error.empty()) {
            EXPECT_EQ(failure(frames), c.error) << c.name;
            // The refused stack must not reach the call below, where its exception would end the
            // whole test.
            continue;
        }
        const auto volume = StudyImport::makeVolume(frames);
        // The sizes must agree before the loop indexes both tables. For an even stack both are
        // empty and the loop does nothing.
        ASSERT_EQ(volume->depths().size(), c.depths.size()) << c.name;
        for (std::size_t k = 0; k < c.depths.size(); ++k) EXPECT_NEAR(volume->depths()[k], c.depths[k], 1e-5) << c.name;
    }

    // One slice: the normal as slice axis, the thickness as spacing.
    ImageFile one = slice("MR", "1.2.3.1.1", 7, {1, 2, 3, 4});
    // The row direction (0, 1, 0) crossed with the column direction (0, 0, -1) gives the normal
    // (-1, 0, 0). With no second slice to measure a distance to, the thickness of 3 becomes the
    // spacing.
    one.text(tag32(tags::imageOrientationPatient), "0\\1\\0\\0\\0\\-1").text(tag32(tags::sliceThickness), "3");
    const auto single = StudyImport::makeVolume(framesOf({one}));
    EXPECT_TRUE(single->depths().empty());
    EXPECT_EQ(single->spacing().z, 3.0f);
    EXPECT_EQ(single->axes().columns[2], (Float3{-1, 0, 0}));
    EXPECT_EQ(single->unit(), u"a.u.");
    // No list at all, not an empty one: an MR volume carries no metal slice indices, whereas the
    // CT volume above has a list.
    EXPECT_FALSE(single->metalSliceIndices());
}

// The message tells the order of the checks. As none of these frames can be decoded, a limit
// message can appear only if the limit was tested first.
TEST(StackBuilder, LimitsComeBeforeAnyDecoding)
{
    // Frames of one file without Pixel Data: decoding any would fail.
    ImageFile file = slice("CT", "1.2.3.1.1", 0, {});
    file.erase(0x7FE00010);
    const std::vector<ImageFrame> one = framesOf({file});
    std::vector<ImageFrame> frames;
    // One frame more than the limit. The copies get distinct positions, so the stack has no
    // repeated slice that could be refused instead.
    for (int k = 0; k < 2049; ++k) {
        ImageFrame frame = one.front();
        frame.origin.z = float(k);
        frames.push_back(frame);
    }
    EXPECT_EQ(failure(frames), "Volume exceeds the 3D texture depth limit");
    // Exactly 2048 slices pass the depth limit, and the build then goes on to the decode that
    // fails.
    frames.resize(2048);
    EXPECT_EQ(failure(frames), "Native pixel length mismatch");

    // Enough 2048 × 2048 slices to pass a sixteenth of the physical memory.
    const std::uint64_t slices = physicalMemoryBytes() / 16 / (2048ull * 2048) + 1;
    // With 16 GiB of memory the sixteenth is 1 GiB, or 256 slices of 4 Mi voxels, so 257 frames
    // are used. From 128 GiB on the count passes 2048, where the depth limit would answer before
    // the budget does.
    if (slices > 2048) GTEST_SKIP() << "more memory than 2048 slices of 2048 × 2048 can exceed";
    frames.resize(std::size_t(slices));
    // Changing the frames is enough, since the size is judged before any pixel data is read.
    for (ImageFrame& frame : frames) frame.width = frame.height = 2048;
    EXPECT_EQ(failure(frames), "Volume exceeds this computer\u2019s import memory budget");
}

// Each case changes one attribute of the last slice, so the refusal can come from that attribute
// alone.
TEST(StackBuilder, ChecksEveryFrameAgainstTheReference)
{
    struct Case {
        const char* name;
        Tag tag;
        std::string value;
    };
    const Case cases[] = {
        {"frame of reference", tags::frameOfReferenceUID, "9.9"},
        {"study", tags::studyInstanceUID, "9.9"},
        {"photometric interpretation", tags::photometricInterpretation, "MONOCHROME1"},
        {"pixel spacing", tags::pixelSpacing, "1\\1.01"},
        {"orientation", tags::imageOrientationPatient, "1\\0\\0\\0\\0.9998\\0.02"},
    };
    for (const Case& c : cases) {
        // A new stack for each case keeps the change of one case out of the next.
        std::vector<ImageFile> files = stack("CT", {0, 1, 2});
        files[2].text(tag32(c.tag), c.value);
        EXPECT_EQ(failure(framesOf(files)), "Inconsistent stack geometry or calibration") << c.name;
    }

    // One frame calibrates to SUVbw, another has no weight and stays in BQML.
    std::vector<ImageFile> pet = stack("PT", {0, 1});
    // Both slices first get the full set of calibration values, so that the weight erased below is
    // the one difference between them.
    for (ImageFile& file : pet) {
        ImageFile item;
        item.text(tag32(tags::radionuclideTotalDose), "370000000")
            .text(tag32(tags::radiopharmaceuticalStartDateTime), "20240115083000")
            .text(tag32(tags::radionuclideHalfLife), "6586.2");
        file.text(tag32(tags::units), "BQML")
            .text(tag32(tags::decayCorrection), "START")
            .text(tag32(tags::acquisitionDateTime), "20240115093000")
            .text(tag32(tags::patientWeight), "70")
            .items(tag32(tags::radiopharmaceuticalInformationSequence), {item});
    }
    pet[1].erase(tag32(tags::patientWeight));
    EXPECT_EQ(failure(framesOf(pet)), "Inconsistent stack geometry or calibration");
}

// Two slices of a stack are spoiled in different ways, and the failure of the lower slice must be
// the one reported, whichever thread meets its own first.
TEST(StackBuilder, FailuresComeInSliceOrderAlthoughSlicesDecodeInParallel)
{
    // The arguments are slice numbers; as positions rise with the index, they are also the sorted
    // order.
    const auto build = [](int inconsistent, int undecodable) {
        std::vector<double> zs;
        for (int k = 0; k < 96; ++k) zs.push_back(k);
        std::vector<ImageFile> files = stack("CT", zs);
        files[std::size_t(inconsistent)].text(tag32(tags::frameOfReferenceUID), "9.9");
        files[std::size_t(undecodable)].erase(0x7FE00010);
        return failure(framesOf(files));
    };
    // Thread timing differs between runs, so one pass could give the right order by luck.
    for (int round = 0; round < 5; ++round) {
        // Slice 20 fails its check and slice 70 its decode, so the check is reported; with the two
        // swapped, the decode error is.
        EXPECT_EQ(build(20, 70), "Inconsistent stack geometry or calibration");
        EXPECT_EQ(build(70, 20), "Native pixel length mismatch");
        EXPECT_EQ(build(90, 3), "Native pixel length mismatch");
        // Within one slice the check comes before its decode.
        EXPECT_EQ(build(40, 40), "Inconsistent stack geometry or calibration");
    }

    std::vector<ImageFile> files = stack("CT", {0, 1, 2});
    // The slope itself still fits a float, whose largest value is about 3.4e38, but 65535 times
    // the slope does not. The refusal therefore has to come from the rescaled values.
    files[1].text(tag32(tags::rescaleSlope), "3e38");
    files[1].samples16({65535, 1, 2, 3});
    EXPECT_EQ(failure(framesOf(files)), "Invalid rescale");
}

// Raw 16-bit words become voxels in steps: shift by the high bit, cut to the stored bits, extend
// the sign, then apply slope and intercept.
TEST(StackBuilder, StoredBitsSignAndShift)
{
    // 12 bits stored, signed, high bit 11: 0x0FFF is −1; then slope 2 and
    // intercept −1024.
    ImageFile file = slice("CT", "1.2.3.1.1", 0, {0x0FFF, 0x07FF, 0x0800, 0xF001});
    file.us(tag32(tags::bitsStored), {12}).us(tag32(tags::highBit), {11}).us(tag32(tags::pixelRepresentation), {1});
    // 0x07FF is the largest 12-bit value, 2047, and 0x0800 the smallest, -2048. In 0xF001 the four
    // bits above the stored ones are dropped, which leaves 1.
    EXPECT_EQ(StudyImport::makeVolume(framesOf({file}))->voxels(), (VoxelArray{-1, 2047, -2048, 1}));
    file.text(tag32(tags::rescaleSlope), "2").text(tag32(tags::rescaleIntercept), "-1024");
    // The rescale follows the sign extension: 2047 × 2 - 1024 = 3070 and -2048 × 2 - 1024 = -5120.
    EXPECT_EQ(StudyImport::makeVolume(framesOf({file}))->voxels(), (VoxelArray{-1026, 3070, -5120, -1022}));

    // Native and RLE samples are shifted by high − stored + 1, JPEG samples
    // are not: the same 12-bit image with the high bit moved to 15.
    const std::filesystem::path fixtures = std::filesystem::path(CARDENOR_SOURCE_DIR) / "tests/dicom/fixtures";
    const auto frameOf = [&](const char* name) {
        Dataset ds = DICOMReader(readFile(fixtures / name)).readDataset();
        // The tag is replaced after parsing, as a little-endian 16-bit value, so the encoded pixel
        // data stays as it was in the fixture.
        ds.setValue(tags::highBit, std::vector<std::uint8_t>{15, 0});
        return ImageFrame::frames(std::make_shared<const Dataset>(std::move(ds)));
    };
    const VoxelArray native = StudyImport::makeVolume(frameOf("ct12.base.dcm"))->voxels();
    const VoxelArray rle = StudyImport::makeVolume(frameOf("ct12.rle.dcm"))->voxels();
    const VoxelArray jpeg = StudyImport::makeVolume(frameOf("ct12.losslessSV1.dcm"))->voxels();
    ASSERT_EQ(native.size(), jpeg.size());
    EXPECT_EQ(native, rle);
    // The shift is 15 - 12 + 1 = 4 bits, a division by 16. Floor matches an arithmetic right shift
    // for negative samples too: -17 gives -2, where truncation would give -1.
    for (std::size_t i = 0; i < native.size(); ++i) ASSERT_EQ(native[i], std::floor(jpeg[i] / 16)) << i;
}

// Emission slices in activity units become body-weight SUV, and the values that depend on the
// patient or the tracer are carried along with the volume.
TEST(StackBuilder, CalibratesEmissionSlicesToBodyWeightSUV)
{
    const auto volume = StudyImport::makeVolume(framesOf({petSlice(0, 70), petSlice(1, 70)}));
    // 370 MBq injected one hour before the scan, decay corrected to its start.
    const float activity = float(370.0 * 1e6) * std::pow(2.0f, -3600.0f / 6586.2f);
    // Grams of body weight over the activity left at scan start: 70000 / 253.3e6, about 2.76e-4.
    const float factor = 70 * 1000.0f / activity;
    EXPECT_EQ(volume->unit(), u"SUVbw");
    ASSERT_EQ(volume->voxels().size(), 8u);
    // The comparison is exact, so a change in how the conversion rounds, such as a step moved from
    // float to double, can break it.
    EXPECT_EQ(volume->voxels()[1], 200.0f * (0.5f * factor));
    EXPECT_EQ(volume->petCorrections(), (std::set<QString>{"DECY", "ORIGINAL", "PRIMARY"}));
    EXPECT_EQ(volume->tracerNames(), (QStringList{"Fluorodeoxyglucose", "Fluorodeoxyglucose F^18^"}));
    ASSERT_TRUE(volume->normalizations());
    EXPECT_TRUE(volume->normalizations()->sul);
    EXPECT_TRUE(volume->normalizations()->bsa);
    ASSERT_TRUE(volume->tracerCalibration());
    EXPECT_EQ(volume->tracerCalibration()->original.doseMBq, 370.0);
    EXPECT_FALSE(volume->metalSliceIndices());

    // A ratio differing between slices is dropped for the volume.
    const auto mixed = StudyImport::makeVolume(framesOf({petSlice(0, 70), petSlice(1, 71)}));
    // Differing weights do not refuse the stack, as both slices still end in SUVbw. The
    // normalizations remain, but without the two ratios.
    ASSERT_TRUE(mixed->normalizations());
    EXPECT_FALSE(mixed->normalizations()->sul);
    EXPECT_FALSE(mixed->normalizations()->bsa);

    // Spelling, spaces and case of the method do not matter: " No AC " and "none" give the same
    // token.
    const std::pair<const char*, const char*> methods[] = {{"none", "NOAC"}, {" No AC ", "NOAC"}, {"measured", "ATTN"}};
    for (const auto& [method, token] : methods) {
        const auto corrections = StudyImport::makeVolume(framesOf({petSlice(0, 70, method)}))->petCorrections();
        EXPECT_TRUE(corrections.contains(token)) << method;
        // The three corrections found above without a method, plus the token.
        EXPECT_EQ(corrections.size(), 4u) << method;
    }
}

// The tracer rows under the panes and the series browser's time quote the
// earliest slice's acquisition, wherever in the stack it lies.
TEST(StackBuilder, TracerRowsAndTimeQuoteTheEarliestSlice)
{
    std::vector<ImageFile> slices{petSlice(0, 70), petSlice(1, 70), petSlice(2, 70)};
    // The earliest time sits in the middle slice, so taking the first or the last slice would give
    // a wrong time.
    slices[0].text(tag32(tags::acquisitionTime), "094500");
    slices[1].text(tag32(tags::acquisitionTime), "093000");
    slices[2].text(tag32(tags::acquisitionTime), "095000");
    const auto volume = StudyImport::makeVolume(framesOf(slices));
    const QString rows = volume->tracerRows().join('\n');
    EXPECT_TRUE(rows.contains(QStringLiteral("Acquired 09:30"))) << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Uptake 60.0 min"))) << rows.toStdString();
    EXPECT_EQ(volume->acquisition().day, QStringLiteral("20240115"));
    // The time is kept as minutes since midnight, here 570.
    EXPECT_EQ(volume->acquisition().minute, 9 * 60 + 30);
}

}  // namespace
}  // namespace cardenor::test
