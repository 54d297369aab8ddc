// Image frames: pixel format checks, geometry of classic, enhanced and NM
// objects, thickness, rescale, stack and phase keys.
#include <cmath>

#include "DicomTestSupport.h"
#include "dicom/ImageFrame.h"

namespace cardenor::test {
namespace {

// A classic monochrome image header in explicit VR little endian, plus
// whatever the test adds (elements must come in ascending tag order).
struct ImageHeader {
    // The defaults describe a valid single-frame CT slice, so a test changes just the field it is
    // about. An empty string leaves its element out of the file, where build checks for that. The
    // doubled backslash is one backslash, the separator between DICOM values.
    std::string modality = "CT";
    std::string imageType = "ORIGINAL\\PRIMARY\\AXIAL";
    std::string frames;
    std::string thickness = "2.5";
    std::string spacingBetween;
    std::string position = "-100\\-120\\35.5";
    std::string orientation = "1\\0\\0\\0\\1\\0";
    std::string pixelSpacing = "0.5\\0.6";
    std::uint16_t samples = 1;
    std::string photometric = "MONOCHROME2";
    std::uint16_t rows = 4, columns = 6, bits = 16, stored = 12, high = 11, representation = 0;
    std::string slope, intercept;

    // Writes the elements in ascending tag order. The first hook runs between 0020,0037 and
    // 0028,0002, the second after 0028,1053, so a test must pick the hook that suits its tags:
    // 0020,0100 belongs in the first, groups 0054 and 5200 in the second.
    DicomBuilder build(const std::function<void(DicomBuilder&)>& extraBeforeGroup28 = {},
                       const std::function<void(DicomBuilder&)>& extraAfter = {}) const
    {
        DicomBuilder b;
        b.text(0x00080008, "CS", imageType).text(0x00080060, "CS", modality);
        if (!thickness.empty()) b.text(0x00180050, "DS", thickness);
        if (!spacingBetween.empty()) b.text(0x00180088, "DS", spacingBetween);
        if (!position.empty()) b.text(0x00200032, "DS", position);
        if (!orientation.empty()) b.text(0x00200037, "DS", orientation);
        if (extraBeforeGroup28) extraBeforeGroup28(b);
        b.us(0x00280002, {samples}).text(0x00280004, "CS", photometric);
        if (!frames.empty()) b.text(0x00280008, "IS", frames);
        b.us(0x00280010, {rows}).us(0x00280011, {columns});
        if (!pixelSpacing.empty()) b.text(0x00280030, "DS", pixelSpacing);
        b.us(0x00280100, {bits}).us(0x00280101, {stored}).us(0x00280102, {high}).us(0x00280103, {representation});
        if (!intercept.empty()) b.text(0x00281052, "DS", intercept);
        if (!slope.empty()) b.text(0x00281053, "DS", slope);
        if (extraAfter) extraAfter(b);
        return b;
    }

    // Runs the whole path from header to file bytes to parsed dataset to frames. A fault anywhere
    // on it is thrown as it is; error below turns it into its message.
    std::vector<ImageFrame> frameList(const std::function<void(DicomBuilder&)>& before = {},
                                      const std::function<void(DicomBuilder&)>& after = {}) const
    {
        return ImageFrame::frames(parse(build(before, after).file()));
    }
    std::string error(const std::function<void(DicomBuilder&)>& before = {},
                      const std::function<void(DicomBuilder&)>& after = {}) const
    {
        return errorOf([&] { frameList(before, after); });
    }
};

// Measures the length in double, so that rounding in the check itself does not use up the tight
// tolerance.
bool nearUnit(Float3 v)
{
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    return std::fabs(length - 1) <= 1.2e-7;  // one single-precision ulp at 1
}

// Compares by component with a tolerance, because origins built as a sum of float products need
// not match to the last bit.
void expectNear(Float3 a, Float3 b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(ImageFrame, ClassicSlice)
{
    ImageHeader header;
    header.slope = "2";
    header.intercept = "-1024";
    const auto frames = header.frameList();
    ASSERT_EQ(frames.size(), 1u);
    const ImageFrame& f = frames[0];
    EXPECT_EQ(f.width, 6);
    EXPECT_EQ(f.height, 4);
    EXPECT_EQ(f.bits, 16);
    EXPECT_EQ(f.stored, 12);
    EXPECT_EQ(f.high, 11);
    EXPECT_FALSE(f.isSigned);
    // Pixel Spacing holds the distance between rows first and between columns second, so
    // \"0.5\\0.6\" becomes x = 0.6 and y = 0.5.
    EXPECT_EQ(f.spacing, (Float2{0.6f, 0.5f}));
    EXPECT_EQ(f.origin, (Float3{-100, -120, 35.5f}));
    EXPECT_EQ(f.x, (Float3{1, 0, 0}));
    EXPECT_EQ(f.y, (Float3{0, 1, 0}));
    EXPECT_EQ(f.thickness, 2.5f);
    EXPECT_EQ(f.slope, 2);
    EXPECT_EQ(f.intercept, -1024);
    // Without multi-frame groups or a temporal position the stack and phase keys are empty
    // strings, not missing values.
    EXPECT_EQ(f.stack, "");
    EXPECT_EQ(f.phase, "");
    // The frame keeps hold of its dataset, so other elements stay readable after the temporary in
    // frameList is gone.
    EXPECT_EQ(f.ds->uint16(tags::rows), 4);
}

TEST(ImageFrame, Thickness)
{
    struct Case {
        std::string thickness, spacingBetween;
        float expected;
    };
    // Spacing between slices wins over the slice thickness, and its sign is dropped: 2.5 with -3
    // gives 3. With neither present the result is 1, while a zero or negative thickness is raised
    // to 0.001 and so stays positive.
    for (const Case& c : {Case{"2.5", "", 2.5f}, Case{"2.5", "-3", 3.0f}, Case{"", "", 1.0f}, Case{"0", "", 0.001f},
                          Case{"-4", "", 0.001f}}) {
        ImageHeader header;
        header.thickness = c.thickness;
        header.spacingBetween = c.spacingBetween;
        EXPECT_EQ(header.frameList()[0].thickness, c.expected) << c.thickness << " " << c.spacingBetween;
    }
}

TEST(ImageFrame, PixelFormatChecks)
{
    // Each change breaks one field of an otherwise valid header with 16 bits allocated, 12 stored
    // and high bit 11. Twelve stored bits need high bit 11, so 10 and 16 both fail; 17 stored bits
    // do not fit in 16, and 2049 rows is one over the largest size accepted below.
    std::vector<std::function<void(ImageHeader&)>> broken = {
        [](ImageHeader& h) { h.samples = 3; },
        [](ImageHeader& h) { h.photometric = "RGB"; },
        [](ImageHeader& h) { h.photometric = "PALETTE COLOR"; },
        [](ImageHeader& h) { h.bits = 12; },
        [](ImageHeader& h) { h.stored = 0; },
        [](ImageHeader& h) { h.stored = 17; },
        [](ImageHeader& h) { h.high = 10; },
        [](ImageHeader& h) { h.high = 16; },
        [](ImageHeader& h) { h.representation = 2; },
        [](ImageHeader& h) { h.rows = 2049; },
        [](ImageHeader& h) { h.columns = 0; },
    };
    for (std::size_t i = 0; i < broken.size(); ++i) {
        ImageHeader header;
        broken[i](header);
        // The index tells which change was let through, since the expected text is the same for
        // the whole list.
        EXPECT_EQ(header.error(), "Invalid monochrome pixel format") << i;
    }
    // The far end of the accepted range: 32 signed bits with high bit 31 and 2048 by 2048 pixels.
    // MONOCHROME1 passes as well as MONOCHROME2.
    ImageHeader header;
    header.photometric = "MONOCHROME1";
    header.bits = 32;
    header.stored = 32;
    header.high = 31;
    header.representation = 1;
    header.rows = header.columns = 2048;
    EXPECT_TRUE(header.frameList()[0].isSigned);
    // The pixel format is still valid here, so the message has to be the one about the frame
    // count.
    header.frames = "2049";
    EXPECT_EQ(header.error(), "Invalid or oversized frame count");
}

TEST(ImageFrame, GeometryChecks)
{
    struct Case {
        std::string position, orientation, pixelSpacing;
        const char* message;
    };
    // The first five cases leave out or shorten a value, or give a zero spacing, and share one
    // message. The last three have six orientation numbers that make no usable axes: a column of
    // length 1.01, a column with dot product 0.1 against the row, and a row of length zero.
    const Case cases[] = {
        {"", "1\\0\\0\\0\\1\\0", "0.5\\0.5", "Missing patient position, orientation or pixel spacing"},
        {"1\\2", "1\\0\\0\\0\\1\\0", "0.5\\0.5", "Missing patient position, orientation or pixel spacing"},
        {"1\\2\\3", "1\\0\\0\\0\\1", "0.5\\0.5", "Missing patient position, orientation or pixel spacing"},
        {"1\\2\\3", "1\\0\\0\\0\\1\\0", "0.5", "Missing patient position, orientation or pixel spacing"},
        {"1\\2\\3", "1\\0\\0\\0\\1\\0", "0.5\\0", "Missing patient position, orientation or pixel spacing"},
        {"1\\2\\3", "1\\0\\0\\0\\1.01\\0", "0.5\\0.5", "Invalid patient orientation"},
        {"1\\2\\3", "1\\0\\0\\0.1\\1\\0", "0.5\\0.5", "Invalid patient orientation"},
        {"1\\2\\3", "0\\0\\0\\0\\1\\0", "0.5\\0.5", "Invalid patient orientation"},
    };
    for (const Case& c : cases) {
        ImageHeader header;
        header.position = c.position;
        header.orientation = c.orientation;
        header.pixelSpacing = c.pixelSpacing;
        EXPECT_EQ(header.error(), c.message) << c.position << " " << c.orientation << " " << c.pixelSpacing;
    }
}

TEST(ImageFrame, NearlyUnitOrientationIsAcceptedAndMadeUnitAndPerpendicular)
{
    ImageHeader header;
    // A length of 1.0005 is within tolerance, unlike the 1.01 refused above, and is scaled back to
    // exactly 1.
    header.orientation = "1\\0\\0\\0\\1.0005\\0";
    const ImageFrame f = header.frameList()[0];
    EXPECT_TRUE(nearUnit(f.y));
    EXPECT_EQ(f.y, (Float3{0, 1, 0}));

    // A row at 45 degrees in the x-y plane with a column about 0.0002 too long. Here the results
    // are rounded, so length and dot product are checked within single precision and not for
    // equality.
    header.orientation = "0.7071068\\0.7071068\\0\\-0.0001\\0.0001\\-1.0002";
    const ImageFrame g = header.frameList()[0];
    EXPECT_TRUE(nearUnit(g.x));
    EXPECT_TRUE(nearUnit(g.y));
    EXPECT_NEAR(dot(g.x, g.y), 0, 1e-7);
}

// Makes a builder that holds elements alone, to be nested as one item of a sequence; file() is not
// called on it.
DicomBuilder item(const std::function<void(DicomBuilder&)>& fill)
{
    DicomBuilder b;
    fill(b);
    return b;
}

// Adds a Detector Information Sequence with one item that carries position and orientation, then
// the Slice Vector and the Number of Slices. An empty vector or a zero count leaves that element
// out, which the refusal cases below rely on. The tags belong after group 0028, so it is used in
// the second hook.
void nmDetector(DicomBuilder& b, const std::vector<std::uint16_t>& sliceVector, int slices)
{
    b.sequence(0x00540022, {item([](DicomBuilder& d) {
                   d.text(0x00200032, "DS", "10\\20\\30").text(0x00200037, "DS", "1\\0\\0\\0\\0\\-1");
               })});
    if (!sliceVector.empty()) b.us(0x00540080, sliceVector);
    if (slices) b.us(0x00540081, {std::uint16_t(slices)});
}

TEST(ImageFrame, NmTomogramFramesFollowTheSliceVector)
{
    ImageHeader header;
    header.modality = "NM";
    header.imageType = "ORIGINAL\\PRIMARY\\RECON TOMO\\EMISSION";
    header.frames = "64";
    // With the top-level values gone, position and orientation can come only from the detector
    // item.
    header.position = header.orientation = "";
    header.spacingBetween = "4.42";
    std::vector<std::uint16_t> ascending(64), descending(64);
    // Slice numbers start at 1: ascending runs from 1 to 64, descending from 64 to 1.
    for (int k = 0; k < 64; ++k) ascending[std::size_t(k)] = std::uint16_t(k + 1), descending[std::size_t(k)] = std::uint16_t(64 - k);
    // Row x, column −z: the normal x × (−z) is +y.
    const auto up = header.frameList({}, [&](DicomBuilder& b) { nmDetector(b, ascending, 64); });
    ASSERT_EQ(up.size(), 64u);
    // Frame k lies k steps of 4.42 along the normal: frame 1 at y = 24.42, frame 63 at 20 + 278.46
    // = 298.46.
    for (int k : {0, 1, 63}) expectNear(up[std::size_t(k)].origin, Float3{10, 20 + k * 4.42f, 30});
    // The spacing between slices also replaces the header's thickness of 2.5.
    EXPECT_EQ(up[5].thickness, 4.42f);
    EXPECT_EQ(up[5].y, (Float3{0, 0, -1}));

    const auto down = header.frameList({}, [&](DicomBuilder& b) { nmDetector(b, descending, 64); });
    // The detector position belongs to the first frame, whatever its slice number. Frame 0 has
    // slice 64 and stays at y = 20; frame 1 has slice 63, one step back, at 15.58.
    for (int k : {0, 1, 63}) expectNear(down[std::size_t(k)].origin, Float3{10, 20 - k * 4.42f, 30});

    // Without a slice vector frames follow their index.
    const auto plain = header.frameList({}, [&](DicomBuilder& b) { nmDetector(b, {}, 64); });
    expectNear(plain[2].origin, Float3{10, 20 + 2 * 4.42f, 30});

    // The vector names 64 slices but the count says 63.
    EXPECT_EQ(header.error({}, [&](DicomBuilder& b) { nmDetector(b, ascending, 63); }), "Unsupported NM frame organization");
    EXPECT_EQ(header.error({}, [&](DicomBuilder& b) { nmDetector(b, {}, 0); }), "Unsupported NM frame organization");
    std::vector<std::uint16_t> gap = ascending;
    // Slice 70 lies beyond the 64 slices, and slice 11 is now named by no frame.
    gap[10] = 70;
    EXPECT_EQ(header.error({}, [&](DicomBuilder& b) { nmDetector(b, gap, 64); }), "Unsupported NM frame organization");
    // The slice order is valid again, but without a spacing there is no step from which to work
    // out the later positions.
    header.spacingBetween = "";
    EXPECT_EQ(header.error({}, [&](DicomBuilder& b) { nmDetector(b, ascending, 64); }), "Missing per-frame patient position");
}

TEST(ImageFrame, NmNeedsOneReconstructedTomogram)
{
    ImageHeader header;
    header.modality = "NM";
    header.imageType = "ORIGINAL\\PRIMARY\\STATIC\\EMISSION";
    EXPECT_EQ(header.error(), "Requires reconstructed static SPECT");
    // RECON TOMO as the third value is enough; the fourth may be absent. The geometry comes from
    // the top-level elements, as no detector item is written.
    header.imageType = "ORIGINAL\\PRIMARY\\RECON TOMO";
    EXPECT_EQ(header.frameList().size(), 1u);
    // The image type is acceptable by now, so the second detector item alone causes the refusal.
    const auto twoDetectors = [](DicomBuilder& b) {
        const DicomBuilder d = item([](DicomBuilder& i) { i.text(0x00200032, "DS", "0\\0\\0"); });
        b.sequence(0x00540022, {d, d});
    };
    EXPECT_EQ(header.error({}, twoDetectors), "Requires reconstructed static SPECT");
}

// Builds the per-frame item for frame k: Frame Content with stack \"1\" and, unless temporalIndex
// is 0, a temporal index, then Plane Position at z = 5k. Leaving the position out gives a frame
// that cannot be placed.
DicomBuilder enhancedFrame(int k, bool withPosition, int temporalIndex)
{
    DicomBuilder frame;
    frame.sequence(0x00209111, {item([&](DicomBuilder& fc) {
                       fc.text(0x00209056, "SH", "1");
                       // The four bytes of a little-endian UL with just the lowest one filled, so
                       // the index must stay below 256.
                       if (temporalIndex) fc.element(0x00209128, "UL", {std::uint8_t(temporalIndex), 0, 0, 0});
                   })});
    if (withPosition)
        frame.sequence(0x00209113, {item([&](DicomBuilder& pp) { pp.text(0x00200032, "DS", "0\\0\\" + std::to_string(k * 5)); })});
    return frame;
}

TEST(ImageFrame, EnhancedMultiFrame)
{
    ImageHeader header;
    header.modality = "MR";
    header.frames = "20";
    // Clearing these means the values must come from the functional groups. The header's thickness
    // of 2.5 stays, so the 3 expected below also shows that the group value wins.
    header.position = header.orientation = header.pixelSpacing = "";
    std::vector<DicomBuilder> perFrame;
    // Two phases of ten frames: 0 to 9 have temporal index 1, and 10 to 19 have index 2.
    for (int k = 0; k < 20; ++k) perFrame.push_back(enhancedFrame(k, true, k < 10 ? 1 : 2));
    // Values common to the 20 frames: Plane Orientation, Pixel Measures, and the rescale numbers
    // in Pixel Value Transformation.
    const DicomBuilder shared = item([](DicomBuilder& s) {
        s.sequence(0x00209116, {item([](DicomBuilder& po) { po.text(0x00200037, "DS", "0\\1\\0\\0\\0\\-1"); })});
        s.sequence(0x00289110, {item([](DicomBuilder& pm) { pm.text(0x00180050, "DS", "3").text(0x00280030, "DS", "0.8\\0.9"); })});
        s.sequence(0x00289145, {item([](DicomBuilder& pvt) { pvt.text(0x00281052, "DS", "-5").text(0x00281053, "DS", "0.5"); })});
    });
    const auto groups = [&](const std::vector<DicomBuilder>& frames) {
        // The frame list is captured by value because the returned hook outlives the parameter;
        // shared lives in the test body and is captured by reference.
        return [&, frames](DicomBuilder& b) { b.sequence(0x52009229, {shared}).sequence(0x52009230, frames); };
    };
    const auto frames = header.frameList({}, groups(perFrame));
    ASSERT_EQ(frames.size(), 20u);
    EXPECT_EQ(frames[7].origin, (Float3{0, 0, 35}));
    EXPECT_EQ(frames[7].x, (Float3{0, 1, 0}));
    EXPECT_EQ(frames[7].y, (Float3{0, 0, -1}));
    EXPECT_EQ(frames[7].spacing, (Float2{0.9f, 0.8f}));
    EXPECT_EQ(frames[7].thickness, 3.0f);
    EXPECT_EQ(frames[7].slope, 0.5f);
    EXPECT_EQ(frames[7].intercept, -5.0f);
    EXPECT_EQ(frames[7].stack, "1");
    // The phase key is the raw element value in Base64: the bytes 01 00 00 00 give AQAAAA==, and
    // 02 00 00 00 give AgAAAA==.
    EXPECT_EQ(frames[0].phase, "AQAAAA==");
    EXPECT_EQ(frames[19].phase, "AgAAAA==");
    EXPECT_EQ(frames[19].index, 19);
    // The frames share one dataset; comparing pointers shows that it is not parsed or copied per
    // frame.
    EXPECT_EQ(frames[0].ds.get(), frames[19].ds.get());

    // 19 items for 20 frames.
    std::vector<DicomBuilder> fewer(perFrame.begin(), perFrame.end() - 1);
    EXPECT_EQ(header.error({}, groups(fewer)), "Frame metadata count mismatch");
    std::vector<DicomBuilder> missing = perFrame;
    // One frame without a position fails the whole object, as the cleared header has nothing to
    // fall back on.
    missing[3] = enhancedFrame(3, false, 1);
    EXPECT_EQ(header.error({}, groups(missing)), "Missing patient position, orientation or pixel spacing");
}

TEST(ImageFrame, ClassicMultiFrameNeedsPerFramePositions)
{
    ImageHeader header;
    // One top-level position cannot place three frames, and CT has no slice vector rule to spread
    // them.
    header.frames = "3";
    EXPECT_EQ(header.error(), "Missing per-frame patient position");
    // A single frame keeps its position; the phase comes from the Temporal Position Identifier.
    header.frames = "1";
    // The first hook is needed because 0020,0100 comes before group 0028.
    const auto frames = header.frameList([](DicomBuilder& b) { b.text(0x00200100, "IS", "4"); });
    EXPECT_EQ(frames[0].phase, "4");
}

}  // namespace
}  // namespace cardenor::test
