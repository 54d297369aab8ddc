/*
 * Encodes tiny RGB images as derived captures and parses the result with DICOMReader, so that the
 * checks fall mostly on values as a reader would see them. The cases start from one shared series,
 * plan and geometry and change just what they test. Single elements are compared byte by byte
 * instead, since padding, length fields and byte order are lost once a value is parsed. UIDs are
 * tested from fixed bytes, where the decimal result is known, and then from generated ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Failure.h"
#include "dicom/DICOMReader.h"
#include "dicom/DerivedCaptureEncoder.h"
#include "dicom/ElementEncoder.h"

namespace cardenor::test {
namespace {

CaptureSeries series()
{
    CaptureSeries s;
    s.seriesUID = "2.25.1";
    s.seriesNumber = 50123;
    s.studyUID = "1.2.3.4";
    s.frameUID = "1.2.3.5";
    s.texts.patientPN = "DOE^JANE";
    s.texts.patientID = "12345";
    s.texts.studyDate = "20240315";
    s.created = *Date::fromUTC(2024, 3, 15, 10, 30, 0);
    return s;
}

CapturePlan axialPlan()
{
    CapturePlan plan;
    plan.targetTitle = "Axial";
    plan.thickness = 2.5f;
    plan.seriesName = "Export";
    return plan;
}

const CaptureGeometry geometry{{-100.25f, -50.5f, 12}, {1, 0, 0}, {0, 1, 0}, 0.8f};

Dataset reparse(const std::vector<std::uint8_t>& bytes) { return DICOMReader(bytes).readDataset(); }

TEST(ElementEncoder, ShortLongAndImplicitForms)
{
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(appendElement(out, makeTag(0x0008, 0x0060), "CS", "OT"));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x08, 0x00, 0x60, 0x00, 'C', 'S', 0x02, 0x00, 'O', 'T'}));

    out.clear();
    // The big-endian form swaps both the tag halves and the length. "1.2.3" has five bytes, so a
    // NUL makes it even, and the length written is 6, pad included.
    ASSERT_TRUE(appendElement(out, makeTag(0x0020, 0x000D), "UI", "1.2.3", {.bigEndian = true, .explicitVR = true}));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x00, 0x20, 0x00, 0x0D, 'U', 'I', 0x00, 0x06, '1', '.', '2', '.', '3', 0x00}));

    out.clear();
    // The implicit form has no VR letters and a length of four bytes. Text such as PN is padded
    // with a space where UI takes a NUL.
    ASSERT_TRUE(appendElement(out, makeTag(0x0010, 0x0010), "PN", "ABC", {.bigEndian = false, .explicitVR = false}));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x10, 0x00, 0x10, 0x00, 0x04, 0x00, 0x00, 0x00, 'A', 'B', 'C', ' '}));

    out.clear();
    // The explicit form of LT has a 16-bit length, at most 65535, so 70000 bytes are refused and
    // the output stays untouched. The 32-bit length of the implicit form can hold them.
    const std::string huge(70000, 'x');
    EXPECT_FALSE(appendElement(out, makeTag(0x0032, 0x4000), "LT", huge));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(appendElement(out, makeTag(0x0032, 0x4000), "LT", huge, {.bigEndian = false, .explicitVR = false}));
}

TEST(DerivedCapture, UIDsFromUUIDBytes)
{
    std::uint8_t ones[16];
    std::fill(std::begin(ones), std::end(ones), 0xFF);
    // Sixteen bytes of 0xFF are 2^128 - 1, the largest number possible. It has 39 digits, so with
    // the prefix "2.25." a UID has at most 44 characters, below the limit of 64.
    EXPECT_EQ(derivedUID(ones), "2.25.340282366920938463463374607431768211455");
    std::uint8_t zeros[16] = {};
    EXPECT_EQ(derivedUID(zeros), "2.25.0");
    std::uint8_t small[16] = {};
    // The bytes are read with the most significant first: byte 14 counts 256 and byte 15 counts 1,
    // which gives 257.
    small[15] = 0x01;
    small[14] = 0x01;
    EXPECT_EQ(derivedUID(small), "2.25.257");
    const std::string uid = makeDerivedUID();
    EXPECT_EQ(uid.rfind("2.25.", 0), 0u);
    EXPECT_LE(uid.size(), 64u);
    EXPECT_NE(makeDerivedUID(), uid);
}

TEST(DerivedCapture, OnePixelFileReadsBack)
{
    const std::vector<std::uint8_t> rgb{10, 20, 30};
    const auto bytes = encodeDerivedCapture(series(), {rgb, 1, 1}, geometry, 0, axialPlan(), std::nullopt);
    // The magic word follows a preamble of 128 bytes.
    EXPECT_EQ(std::string(bytes.begin() + 128, bytes.begin() + 132), "DICM");

    DICOMReader reader(bytes);
    const Dataset d = reader.readDataset();
    EXPECT_EQ(d.syntax(), TransferSyntax::explicitLE);
    const auto pixels = d.value(tags::pixelData);
    ASSERT_TRUE(pixels);
    // One RGB pixel takes three bytes, and a zero byte pads the value to an even length.
    EXPECT_EQ(std::vector<std::uint8_t>(pixels->begin(), pixels->end()), (std::vector<std::uint8_t>{10, 20, 30, 0}));
    EXPECT_EQ(d.string(makeTag(0x0008, 0x2111)), "Rendered Axial average slab.");
    EXPECT_EQ(d.string(makeTag(0x0020, 0x0032)), "-100.25\\-50.5\\12");
    EXPECT_EQ(d.string(makeTag(0x0020, 0x0037)), "1\\0\\0\\0\\1\\0");
    EXPECT_EQ(d.string(makeTag(0x0028, 0x0030)), "0.8\\0.8");
    EXPECT_EQ(d.string(makeTag(0x0018, 0x0050)), "2.5");
    EXPECT_EQ(d.string(makeTag(0x0020, 0x0011)), "50123");
    // Instance numbers start at 1, so index 0 becomes "1"; index 4 becomes "5" in the projection
    // test.
    EXPECT_EQ(d.string(makeTag(0x0020, 0x0013)), "1");
    // The SOP Instance UID of the dataset is the one of the meta group.
    const std::string sop = d.string(makeTag(0x0008, 0x0018));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(sop.rfind("2.25.", 0), 0u);
    // The first and last places where the UID occurs in the raw bytes differ, so it was written at
    // least twice.
    EXPECT_NE(text.find(sop), text.rfind(sop));
    EXPECT_EQ(d.string(makeTag(0x0008, 0x0005)), "ISO_IR 192");
    EXPECT_EQ(d.string(makeTag(0x0028, 0x0301)), "NO");
    EXPECT_EQ(d.uint16(makeTag(0x0028, 0x0010)), 1);
    EXPECT_FALSE(d.contains(makeTag(0x0010, 0x1010)));  // empty age is left out
    EXPECT_EQ(d.value(makeTag(0x0008, 0x0050))->size(), 0u);  // empty accession is still written
}

TEST(DerivedCapture, ProjectionsCarryNoPatientGeometry)
{
    CapturePlan plan = axialPlan();
    // The geometry is still passed in below; the projection flag alone must keep position,
    // orientation, spacing and thickness out of the dataset.
    plan.projection = true;
    plan.targetTitle = "3D MIP";
    plan.angle = 30;
    const std::vector<std::uint8_t> rgb(6, 1);
    const Dataset d = reparse(encodeDerivedCapture(series(), {rgb, 2, 1}, geometry, 4, plan, std::nullopt));
    for (Tag tag : {makeTag(0x0018, 0x0050), makeTag(0x0018, 0x0088), makeTag(0x0020, 0x0032), makeTag(0x0020, 0x0037),
                    makeTag(0x0020, 0x0052), makeTag(0x0020, 0x1040), makeTag(0x0028, 0x0030)})
        EXPECT_FALSE(d.contains(tag)) << std::hex << tag;
    EXPECT_EQ(d.string(makeTag(0x0008, 0x2111)), "Rendered maximum intensity projection, angle 30.0 degrees.");
    EXPECT_EQ(d.string(makeTag(0x0020, 0x0013)), "5");
}

TEST(DerivedCapture, SeriesNameIsCutToSixtyFourCharacters)
{
    CapturePlan plan = axialPlan();
    // The cut counts characters, not bytes: 64 bytes would hold just two of the two-byte letters,
    // while 64 characters keep four.
    plan.seriesName = std::string(60, 'a') + "ÄÖÜßéèêë";  // 68 characters
    const std::vector<std::uint8_t> rgb(3, 0);
    // A description that is passed in replaces the generated "Rendered ..." sentence.
    const Dataset d = reparse(encodeDerivedCapture(series(), {rgb, 1, 1}, std::nullopt, 0, plan, "Key image"));
    // The raw value is read because string() would trim a pad and hide it.
    const auto name = d.value(makeTag(0x0008, 0x103E));
    ASSERT_TRUE(name);
    // 60 + 4 two-byte characters = 68 bytes, even: no pad.
    EXPECT_EQ(std::string(name->begin(), name->end()), std::string(60, 'a') + "ÄÖÜß");
    EXPECT_EQ(d.string(makeTag(0x0008, 0x2111)), "Key image");
    EXPECT_FALSE(d.contains(makeTag(0x0020, 0x0032)));  // no camera, no geometry
}

TEST(DerivedCapture, RefusesUnsupportedDimensions)
{
    const std::vector<std::uint8_t> none;
    // 65536 does not fit the 16-bit rows and columns. 65535 x 65535 does, but at three bytes per
    // pixel it needs 12,884,508,675 bytes, more than a 32-bit length can state.
    for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {65536, 1}, {65535, 65535}}) {
        try {
            encodeDerivedCapture(series(), {none, w, h}, std::nullopt, 0, axialPlan(), std::nullopt);
            ADD_FAILURE() << w << "x" << h;
        } catch (const Failure& error) {
            EXPECT_EQ(error.message(), "Unsupported DICOM image dimensions.");
        }
    }
}

}  // namespace
}  // namespace cardenor::test
