// Reference captures: the image tests, projection and slice decoding, RGB,
// planar NM frame timing, planar volumes, and the series order.
#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include "core/Failure.h"
#include "dicom/DICOMReader.h"
#include "dicom/Dataset.h"
#include "planar/ReferenceSeries.h"
#include "support/StackTesting.h"
#include "support/QtPrinting.h"
#include "volume/Volume.h"

namespace cardenor::test {
namespace {

// Shortens the tag arguments, which ImageFile takes as 32-bit numbers.
std::uint32_t t(Tag tag) { return tag32(tag); }

// A planar NM acquisition of `frames` frames of rows × columns 16-bit counts.
ImageFile nmImage(const std::string& imageType, int frames, int rows, int columns, const std::vector<int>& samples)
{
    // Samples run frame by frame and, within a frame, row by row. The defaults describe unsigned
    // 16-bit MONOCHROME2 with 2 mm pixels. Tests adapt the result by setting a tag again, which
    // replaces the earlier value. The UIDs and instance number given here turn up again in the
    // captures and volume keys checked below.
    ImageFile file;
    file.text(t(tags::sopClassUID), "1.2.840.10008.5.1.4.1.1.20")
        .text(t(tags::sopInstanceUID), "1.2.5.1")
        .text(t(tags::modality), "NM")
        .text(t(tags::imageType), imageType)
        .text(t(tags::studyInstanceUID), "1.2.3")
        .text(t(tags::seriesInstanceUID), "1.2.5")
        .text(t(tags::seriesDescription), "Bone")
        .text(t(tags::instanceNumber), "4")
        .text(t(tags::numberOfFrames), std::to_string(frames))
        .text(t(tags::pixelSpacing), "2\\2")
        .us(t(tags::samplesPerPixel), {1})
        .text(t(tags::photometricInterpretation), "MONOCHROME2")
        .us(t(tags::rows), {std::uint16_t(rows)})
        .us(t(tags::columns), {std::uint16_t(columns)})
        .us(t(tags::bitsAllocated), {16})
        .us(t(tags::bitsStored), {16})
        .us(t(tags::highBit), {15})
        .us(t(tags::pixelRepresentation), {0})
        .samples16(samples);
    return file;
}

// Decodes all frames and returns the message of the Failure raised. If decoding succeeds, the text
// returned matches no expected message, so the comparison fails and prints it. Other exception
// types pass through and fail the test.
std::string failure(const ImageFile& file, bool projection = true)
{
    try {
        decodeReferenceImage(parse(file), projection, 0, true);
    } catch (const Failure& error) {
        return error.message();
    }
    return "no error";
}

// Reads the picture row by row. Where red, green and blue are equal, qGray() gives back that same
// value, so the bytes are the displayed grey levels.
std::vector<std::uint8_t> grey(const QImage& image)
{
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) bytes.push_back(std::uint8_t(qGray(image.pixel(x, y))));
    return bytes;
}

TEST(ReferenceImage, ImageTests)
{
    struct Case {
        const char* name;
        std::string modality, imageType, sopClass;
        // Left empty, the element is not written at all, which tests a dataset without it.
        std::optional<std::uint16_t> samples;
        bool planarNM, reference;
    };
    // The NM image type matches in either case, while the surview type has to be in capitals. A
    // capture class alone is not enough for a reference image: the grey one without a surview type
    // is refused, and so is a colour surview of a class outside the accepted ones.
    const Case cases[] = {
        {"static NM", "NM", "ORIGINAL\\PRIMARY\\STATIC", "", std::nullopt, true, false},
        {"whole body, lower case", "NM", "original\\primary\\whole body", "", std::nullopt, true, false},
        {"tomographic NM", "NM", "ORIGINAL\\PRIMARY\\RECON TOMO", "", std::nullopt, false, false},
        {"static, not NM", "PT", "STATIC", "", std::nullopt, false, false},
        {"RGB secondary capture", "CT", "", "1.2.840.10008.5.1.4.1.1.7", 3, false, true},
        {"grey secondary capture", "CT", "", "1.2.840.10008.5.1.4.1.1.7.2", 1, false, false},
        {"surview", "CT", "DERIVED\\SECONDARY\\REF_SURVIEW", "1.2.840.10008.5.1.4.1.1.7.4", 1, false, true},
        {"surview in lower case", "CT", "executed_surview", "1.2.840.10008.5.1.4.1.1.7", 1, false, false},
        {"not a capture class", "CT", "REF_SURVIEW", "1.2.840.10008.5.1.4.1.1.7.5", 3, false, false},
    };
    for (const Case& c : cases) {
        ImageFile file;
        file.text(t(tags::modality), c.modality).text(t(tags::imageType), c.imageType);
        // An empty class leaves the element out instead of writing an empty value.
        if (!c.sopClass.empty()) file.text(t(tags::sopClassUID), c.sopClass);
        if (c.samples) file.us(t(tags::samplesPerPixel), {*c.samples});
        const auto ds = parse(file);
        EXPECT_EQ(isPlanarNMImage(*ds), c.planarNM) << c.name;
        EXPECT_EQ(isReferenceImage(*ds), c.reference) << c.name;
    }
}

TEST(ReferenceImage, PlanarFrameTimes)
{
    ImageFile vector;
    // The vector holds the milliseconds from the frame before, with 0 for the first. Times are the
    // running sum in seconds, so frame i starts at i seconds.
    std::string values = "0";
    for (int i = 1; i < 60; ++i) values += "\\1000";
    vector.text(t(tags::frameTimeVector), values);
    const auto fromVector = planarFrameTimes(*parse(vector), 60);
    ASSERT_EQ(fromVector.size(), 60u);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(fromVector[std::size_t(i)], float(i));

    // Phase 1: 10 frames of 2000 ms; phase 2 after 500 ms: 5 frames of 10000 ms.
    ImageFile phases;
    ImageFile first, second;
    first.us(t(tags::numberOfFramesInPhase), {10}).text(t(tags::actualFrameDuration), "2000");
    second.us(t(tags::numberOfFramesInPhase), {5})
        .text(t(tags::actualFrameDuration), "10000")
        .text(t(tags::phaseDelay), "500");
    std::vector<std::uint16_t> phaseVector, sliceVector;
    // Both vectors count from 1: the first names each frame's phase, the second its place within
    // that phase. Frame 10 is therefore slice 1 of phase 2.
    for (int i = 0; i < 15; ++i) {
        phaseVector.push_back(i < 10 ? 1 : 2);
        sliceVector.push_back(std::uint16_t(i < 10 ? i + 1 : i - 9));
    }
    phases.us(t(tags::phaseVector), phaseVector)
        .us(t(tags::timeSliceVector), sliceVector)
        .items(t(tags::phaseInformationSequence), {first, second});
    const auto fromPhases = planarFrameTimes(*parse(phases), 15);
    // Frame 9 starts after nine frames of 2 s, at 18 s. Phase 1 ends at 20 s and the delay of 0.5
    // s puts frame 10 at 20.5 s. Frame 11 follows 10 s later.
    EXPECT_EQ(fromPhases[9], 18.0f);
    EXPECT_EQ(fromPhases[10], 20.5f);
    EXPECT_EQ(fromPhases[11], 30.5f);

    const auto untimed = planarFrameTimes(*parse(ImageFile().text(t(tags::modality), "NM")), 3);
    // Without timing tags each frame gets an empty value, not 0, so an untimed frame cannot pass
    // for one taken at the start.
    EXPECT_EQ(untimed, (std::vector<std::optional<float>>(3)));
    const auto frameTime = planarFrameTimes(*parse(ImageFile().text(t(tags::frameTime), "500")), 3);
    // A single frame time is the same step for all frames: 0, 500 and 1000 ms.
    EXPECT_EQ(frameTime, (std::vector<std::optional<float>>{0.0f, 0.5f, 1.0f}));
    // The number of frames asked for decides the length, even though the vector has 60 entries.
    EXPECT_TRUE(planarFrameTimes(*parse(vector), 0).empty());
}

TEST(ReferenceImage, ProjectionCountsAndWindows)
{
    // Signed, 12 bits stored in 16, high bit 11: 0x0FFF reads −1.
    ImageFile signedImage = nmImage("STATIC", 1, 1, 2, {0x0FFF, 0x0005});
    // The sign bit is bit 11, not bit 15, so the value must be extended from 12 bits; read as 16
    // bits, 0x0FFF would be 4095.
    signedImage.us(t(tags::bitsStored), {12}).us(t(tags::highBit), {11}).us(t(tags::pixelRepresentation), {1});
    signedImage.text(t(tags::rescaleSlope), "2").text(t(tags::rescaleIntercept), "1");
    const auto captures = decodeReferenceImage(parse(signedImage), true, 0, true);
    ASSERT_EQ(captures.size(), 1u);
    // Slope 2 and intercept 1 turn −1 into −1 and 5 into 11. The counts are the rescaled values,
    // and the peak is taken from them.
    EXPECT_EQ(*captures[0].counts, (std::vector<float>{-1, 11}));
    EXPECT_EQ(captures[0].peak, 11.0f);
    EXPECT_EQ(captures[0].instance, 4);
    EXPECT_EQ(captures[0].sop, u"1.2.5.1");
    // The file has no units element, so the unit falls back to counts; the inverted image further
    // down names its own.
    EXPECT_EQ(captures[0].unit, u"counts");
    EXPECT_EQ(captures[0].image.format(), QImage::Format_Grayscale8);

    ImageFile twelve = nmImage("STATIC", 1, 1, 2, {0, 1});
    // Samples packed at 12 bits are refused, although 12 stored bits within 16 were read above.
    twelve.us(t(tags::bitsAllocated), {12});
    EXPECT_EQ(failure(twelve), "Unsupported projection image encoding");
    ImageFile wide = nmImage("STATIC", 1, 1, 1, {});
    wide.us(t(tags::bitsAllocated), {32}).us(t(tags::bitsStored), {32}).us(t(tags::highBit), {31});
    // Little-endian, the four bytes are 0x80000001. Unsigned, that is 2147483649; read as signed
    // it would be negative. A float cannot hold the last digit, and the expected literal is
    // rounded in the same way.
    wide.pixels({0x01, 0x00, 0x00, 0x80});
    EXPECT_EQ(*decodeReferenceImage(parse(wide), true, 0, true)[0].counts, (std::vector<float>{2147483649.0f}));

    // All frames, MONOCHROME1, no window: 0 is white and 100 black.
    ImageFile inverted = nmImage("STATIC", 1, 1, 2, {0, 100});
    // MONOCHROME1 shows low values bright, so the grey levels are reversed; the counts have no
    // part in this check.
    inverted.text(t(tags::photometricInterpretation), "MONOCHROME1").text(t(tags::units), "BQML");
    const auto white = decodeReferenceImage(parse(inverted), true, 0, true);
    EXPECT_EQ(grey(white[0].image), (std::vector<std::uint8_t>{255, 0}));
    EXPECT_EQ(white[0].unit, u"BQML");

    // One NM frame alone: 0 to the 97th percentile of the positive counts.
    std::vector<int> ramp;
    // The counts 0 to 99 equal their positions, so bytes[n] below is the grey level of a count of
    // n.
    for (int i = 0; i < 100; ++i) ramp.push_back(i);
    const auto single = decodeReferenceImage(parse(nmImage("STATIC", 1, 2, 50, ramp)), true, 0, false);
    const std::vector<std::uint8_t> bytes = grey(single[0].image);
    EXPECT_EQ(bytes[96], 255);  // width 96, centre 48
    // The DICOM linear window, with centre 48 and width 96, gives ((48 − 47.5) / 95 + 0.5) × 255 =
    // 128.8, rounded to 129. By the same formula a count of 0 comes out at exactly 0, and 96
    // passes the top and is clamped to 255.
    EXPECT_EQ(bytes[48], 129);
    EXPECT_EQ(bytes[0], 0);
    // All counts zero: the range window stays.
    const auto dark = decodeReferenceImage(parse(nmImage("STATIC", 1, 1, 2, {0, 0})), true, 0, false);
    EXPECT_EQ(grey(dark[0].image), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(dark[0].peak, 1.0f);

    // A single frame requested past the end is the last one.
    const auto last = decodeReferenceImage(parse(nmImage("STATIC", 3, 1, 1, {5, 6, 7})), true, 7, false);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].frame, 2);
    EXPECT_EQ(*last[0].counts, (std::vector<float>{7}));

    ImageFile empty = nmImage("STATIC", 1, 1, 1, {0});
    // A size of zero is refused by the same check as one that is too large.
    empty.us(t(tags::rows), {0});
    EXPECT_EQ(failure(empty), "Invalid or oversized reference capture");
}

TEST(ReferenceImage, ColourCapturesAndSliceMode)
{
    ImageFile rgb;
    // Two pixels, (10, 20, 30) and (40, 50, 60), stored with the three colours of each pixel side
    // by side.
    rgb.text(t(tags::sopClassUID), "1.2.840.10008.5.1.4.1.1.7")
        .text(t(tags::modality), "OT")
        .us(t(tags::samplesPerPixel), {3})
        .text(t(tags::photometricInterpretation), "RGB")
        .us(t(tags::planarConfiguration), {0})
        .us(t(tags::rows), {1})
        .us(t(tags::columns), {2})
        .us(t(tags::bitsAllocated), {8})
        .us(t(tags::bitsStored), {8})
        .us(t(tags::highBit), {7})
        .us(t(tags::pixelRepresentation), {0})
        .pixels({10, 20, 30, 40, 50, 60});
    const QImage interleaved = decodeReferenceImage(parse(rgb), true, 0, true)[0].image;
    // The same two pixels stored by plane: both reds, then both greens, then both blues. A decoder
    // that ignored the planar configuration would give a different picture.
    rgb.us(t(tags::planarConfiguration), {1}).pixels({10, 40, 20, 50, 30, 60});
    // Slice mode is used here and projection mode above, so the equal pictures also show that
    // colour decoding does not depend on the mode.
    const auto planes = decodeReferenceImage(parse(rgb), false, 0, true);
    EXPECT_EQ(planes[0].image, interleaved);
    EXPECT_EQ(interleaved.pixel(1, 0), qRgb(40, 50, 60));
    // Colours are no measurement, so the capture has no counts.
    EXPECT_FALSE(planes[0].counts);
    // The encoding is refused on its 16 allocated bits; the pixel bytes stay as they were.
    rgb.us(t(tags::bitsAllocated), {16});
    EXPECT_EQ(failure(rgb), "Unsupported color reference encoding");

    // A CT surview in slice mode: the volume's window from the tags.
    ImageFile surview;
    surview.text(t(tags::sopClassUID), "1.2.840.10008.5.1.4.1.1.7")
        .text(t(tags::modality), "CT")
        .text(t(tags::imageType), "DERIVED\\SECONDARY\\REF_SURVIEW")
        .text(t(tags::imagePositionPatient), "0\\0\\0")
        .text(t(tags::imageOrientationPatient), "1\\0\\0\\0\\0\\-1")
        .text(t(tags::pixelSpacing), "1\\1")
        .us(t(tags::samplesPerPixel), {1})
        .text(t(tags::photometricInterpretation), "MONOCHROME2")
        .us(t(tags::rows), {1})
        .us(t(tags::columns), {3})
        .us(t(tags::bitsAllocated), {16})
        .us(t(tags::bitsStored), {16})
        .us(t(tags::highBit), {15})
        .us(t(tags::pixelRepresentation), {0})
        .text(t(tags::windowCenter), "40")
        .text(t(tags::windowWidth), "400")
        .text(t(tags::rescaleIntercept), "-1024")
        .samples16({0, 1064, 3000});
    const auto slice = decodeReferenceImage(parse(surview), false, 0, true);
    // With the intercept the samples are −1024, 40 and 1976. The window of 400 around 40 runs from
    // about −160 to 240, so the first falls below it, the second is at its middle and the third
    // lies above it.
    EXPECT_EQ(grey(slice[0].image), (std::vector<std::uint8_t>{0, 128, 255}));
    // Slice mode gives a picture without counts, unlike the projections above.
    EXPECT_FALSE(slice[0].counts);
}

TEST(ReferenceImage, PlanarVolumesOfNMCapturesOnly)
{
    // Two static views in one dataset: each its own key and pane.
    auto statics = decodeReferenceImage(parse(nmImage("ORIGINAL\\PRIMARY\\STATIC", 2, 1, 2, {1, 2, 3, 4})), true, 0, true);
    // Parsed from the same input as the captures, since attachPlanarVolume() takes the dataset as
    // well: the captures alone do not carry all that the volume needs.
    const auto ds = parse(nmImage("ORIGINAL\\PRIMARY\\STATIC", 2, 1, 2, {1, 2, 3, 4}));
    ReferenceSeries series{.id = "1.2.5", .frames = {}};
    // Taken by reference, so that the volume is attached before the capture is copied into the
    // series.
    for (ReferenceCapture& capture : statics) {
        capture.attachPlanarVolume(*ds);
        series.frames.push_back(capture);
    }
    const Volume& first = *series.frames[0].planarVolume;
    // The key joins the series, the SOP instance and the frame index. The two views share the
    // first two, so the frame index is what keeps them apart.
    EXPECT_EQ(first.seriesKey(), u"1.2.5/planar/1.2.5.1/0");
    EXPECT_EQ(series.frames[1].planarVolume->seriesKey(), u"1.2.5/planar/1.2.5.1/1");
    EXPECT_EQ(first.modality(), u"NM");
    EXPECT_EQ(first.unit(), u"counts");
    // Columns, rows and a single slice. The in-plane spacing comes from the pixel spacing, and the
    // slice gets a depth of 1.
    EXPECT_EQ(first.size(), (Int3{2, 1, 1}));
    EXPECT_EQ(first.spacing(), (Float3{2, 2, 1}));
    // The first frame takes the first two of the four samples.
    EXPECT_EQ(first.voxels(), (VoxelArray{1, 2}));
    ASSERT_TRUE(first.detectorView());
    EXPECT_FALSE(first.detectorView()->dynamic);
    EXPECT_TRUE(first.detectorView()->calibratedSpacing);
    EXPECT_FALSE(series.isDynamic());
    // Static views are separate pictures, so each gets a pane; the frames of a dynamic series
    // share one.
    EXPECT_EQ(series.paneCount(), 2);

    // A dynamic acquisition: one key for every frame of the detector view.
    ImageFile dynamic = nmImage("ORIGINAL\\PRIMARY\\DYNAMIC", 2, 1, 2, {1, 2, 3, 4});
    ImageFile view, detector;
    view.text(t(tags::codeMeaning), "anterior");
    // The name of the view and the detector's orientation and position all go into the key below,
    // so another view or another geometry would give another key.
    detector.items(t(tags::viewCodeSequence), {view})
        .text(t(tags::imageOrientationPatient), "1\\0\\0\\0\\1\\0")
        .text(t(tags::imagePositionPatient), "0\\0\\0");
    dynamic.items(t(tags::detectorInformationSequence), {detector}).text(t(tags::frameTime), "1000");
    const auto dynamicSet = parse(dynamic);
    ReferenceSeries sequence;
    for (ReferenceCapture& capture : decodeReferenceImage(dynamicSet, true, 0, true)) {
        capture.attachPlanarVolume(*dynamicSet);
        sequence.frames.push_back(capture);
    }
    // Unlike the static key, this one contains neither the SOP instance nor the frame index, which
    // is why both frames come out equal.
    const QString key = "1.2.5/dynamic/0/anterior/2/1/2\\2/1\\0\\0\\0\\1\\0/0\\0\\0";
    EXPECT_EQ(sequence.frames[0].planarVolume->seriesKey(), key);
    EXPECT_EQ(sequence.frames[1].planarVolume->seriesKey(), key);
    // The frame time of 1000 ms puts the second frame at 1 s.
    EXPECT_EQ(sequence.frames[1].elapsedSeconds, 1.0f);
    EXPECT_TRUE(sequence.isDynamic());
    EXPECT_EQ(sequence.paneCount(), 1);

    // A radiograph keeps its counts but stays a flat image.
    ImageFile radiograph = nmImage("ORIGINAL\\PRIMARY", 1, 1, 2, {1, 2});
    // Both the modality and the image type now differ from a planar NM image. The attach call
    // below is made all the same and must leave the capture without a volume.
    radiograph.text(t(tags::modality), "CR");
    const auto cr = parse(radiograph);
    auto flat = decodeReferenceImage(cr, true, 0, true);
    flat[0].attachPlanarVolume(*cr);
    EXPECT_TRUE(flat[0].counts);
    EXPECT_FALSE(flat[0].planarVolume);
    EXPECT_FALSE(flat[0].elapsedSeconds);

    const ReferenceSeries nothing;
    EXPECT_FALSE(nothing.isDynamic());
    // An empty series still asks for one pane, not none.
    EXPECT_EQ(nothing.paneCount(), 1);
}

TEST(ReferenceSeries, ReadingOrder)
{
    // Builds a capture with just the three fields that the frame order looks at.
    const auto capture = [](std::int64_t instance, const char* sop, std::int64_t frame) {
        ReferenceCapture c;
        c.instance = instance;
        c.sop = sop;
        c.frame = frame;
        return c;
    };
    std::vector<ReferenceSeries> series(4);
    series[0] = {.id = "B", .number = "10"};
    // The number is text and is read as its leading integer: the space, the plus sign and the
    // trailing letter are passed over, which gives 2 and a tie with D. The empty number of A reads
    // as 0.
    series[1] = {.id = "C", .number = " +2x"};
    series[2] = {.id = "A", .number = ""};
    series[3] = {.id = "D", .number = "2"};
    // The frames are out of order on purpose, with ties on the instance and on the SOP so that
    // each later key has something to decide.
    series[1].frames = {capture(3, "1.9", 0), capture(1, "1.9", 1), capture(1, "1.10", 0), capture(1, "1.9", 0),
                        capture(2, "1.1", 0)};
    // Sorts the list of series and also the frames inside each one.
    ReferenceSeries::sortForReading(series);
    QStringList ids;
    for (const ReferenceSeries& s : series) ids.push_back(s.id);
    // By number 0, 2, 2, 10; as text, 10 would come before 2. The tie between C and D is settled
    // by id.
    EXPECT_EQ(ids, (QStringList{"A", "C", "D", "B"}));
    QStringList frames;
    // C is at index 1 before and after the sort, so this reads the frames set above.
    for (const ReferenceCapture& c : series[1].frames)
        frames.push_back(QStringLiteral("%1/%2/%3").arg(c.instance).arg(c.sop).arg(c.frame));
    // Instance first, then SOP, then frame. The SOP is compared as text, so 1.10 comes before 1.9.
    EXPECT_EQ(frames, (QStringList{"1/1.10/0", "1/1.9/0", "1/1.9/1", "2/1.1/0", "3/1.9/0"}));
    EXPECT_EQ(ReferenceSeries::leadingInteger("-12 mm"), -12);
    // Text that does not begin with a number gives 0; digits further on are not searched for.
    EXPECT_EQ(ReferenceSeries::leadingInteger("x12"), 0);
}

}  // namespace
}  // namespace cardenor::test
