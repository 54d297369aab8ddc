// Frame decoding: native byte orders, RLE, and the codec libraries on
// fixtures made by other encoders.
#include <cstdlib>

#include "DicomTestSupport.h"
#include "dicom/FrameDecoder.h"

namespace cardenor::test {
namespace {

// Builds a dataset with uncompressed pixels. The VR matters for big-endian data, where OW and OB
// are read differently. A single frame is left unstated, so those cases also rely on the default
// frame count of 1.
Dataset nativeDataset(const Bytes& pixels, TransferSyntax syntax = TransferSyntax::explicitLE, std::string vr = "OW",
                      int frames = 1)
{
    Dataset ds;
    ds.setSyntax(syntax);
    ds.setPixelVR(vr);
    if (frames != 1) ds.setValue(tags::numberOfFrames, std::to_string(frames));
    ds.setValue(tags::pixelData, pixels);
    return ds;
}

using Samples = std::vector<std::uint32_t>;

TEST(FrameDecoder, NativeLittleEndianFrames)
{
    // 24 bytes are three frames of 2 x 2 samples at two bytes each. Frame 2 therefore starts at
    // byte 16, and its first sample, from the bytes 0x10 0x11, is 0x1110 in little-endian order.
    Bytes pixels(24);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i);
    const Dataset ds = nativeDataset(pixels, TransferSyntax::explicitLE, "OW", 3);
    EXPECT_EQ(ds.decodeFrame(2, 2, 2, 16, 16), (Samples{0x1110, 0x1312, 0x1514, 0x1716}));
    EXPECT_EQ(errorOf([&] { ds.decodeFrame(3, 2, 2, 16, 16); }), "Missing native frame");
    // The length of the whole value is checked, not just the part asked for: frame 0 needs only
    // the first 8 bytes, yet 22 bytes instead of 24 make it fail.
    pixels.resize(22);
    EXPECT_EQ(errorOf([&] { nativeDataset(pixels, TransferSyntax::explicitLE, "OW", 3).decodeFrame(0, 2, 2, 16, 16); }),
              "Native pixel length mismatch");
    // A dataset without pixel data fails with the same message as one of the wrong length.
    EXPECT_EQ(errorOf([&] { Dataset().decodeFrame(0, 2, 2, 16, 16); }), "Native pixel length mismatch");

    // 8 bits, 3 × 3: 9 bytes, or 10 with the pad byte; 11 is wrong.
    EXPECT_EQ(nativeDataset(Bytes(9, 7)).decodeFrame(0, 3, 3, 8, 8), Samples(9, 7));
    EXPECT_EQ(nativeDataset(Bytes(10, 7)).decodeFrame(0, 3, 3, 8, 8), Samples(9, 7));
    EXPECT_EQ(errorOf([&] { nativeDataset(Bytes(11, 7)).decodeFrame(0, 3, 3, 8, 8); }), "Native pixel length mismatch");

    // Signed values come out as their unsigned bit patterns; bits allocated below 8 give zeros.
    EXPECT_EQ(nativeDataset({0xFE, 0xFF}).decodeFrame(0, 1, 1, 16, 16), Samples{65534});
    // No sign is interpreted here: FE FF FF FF is the pattern 0xFFFFFFFE, or -2 if read as signed.
    // The 16-bit case above likewise stays 65534 and is not extended to 32 bits.
    EXPECT_EQ(nativeDataset({0xFE, 0xFF, 0xFF, 0xFF}).decodeFrame(0, 1, 1, 32, 32), Samples{4294967294u});
    EXPECT_EQ(nativeDataset({}).decodeFrame(0, 4, 2, 1, 1), Samples(8, 0));
    // 64-bit samples: the first four bytes count.
    EXPECT_EQ(nativeDataset({1, 2, 3, 4, 5, 6, 7, 8}).decodeFrame(0, 1, 1, 64, 64), Samples{0x04030201});
}

TEST(FrameDecoder, NativeBigEndianSwapsWordsOfOWOnly)
{
    // As OW the bytes form a big-endian word, 0x0102 = 258. As OB they are not swapped and are
    // read in little-endian order, 0x0201 = 513.
    EXPECT_EQ(nativeDataset({0x01, 0x02}, TransferSyntax::bigEndian, "OW").decodeFrame(0, 1, 1, 16, 16), Samples{258});
    EXPECT_EQ(nativeDataset({0x01, 0x02}, TransferSyntax::bigEndian, "OB").decodeFrame(0, 1, 1, 16, 16), Samples{513});
    // 8-bit samples in an OW word are exchanged pairwise.
    EXPECT_EQ(nativeDataset({1, 2, 3, 4}, TransferSyntax::bigEndian, "OW").decodeFrame(0, 4, 1, 8, 8), (Samples{2, 1, 4, 3}));
    // 32 bits: the first 16-bit word, read big-endian, is the low half.
    EXPECT_EQ(nativeDataset({1, 2, 3, 4}, TransferSyntax::bigEndian, "OW").decodeFrame(0, 1, 1, 32, 32), Samples{0x03040102});
    // An odd pad byte cannot be swapped: 3 × 1 bytes + pad is fine, an odd length is not.
    EXPECT_EQ(nativeDataset({1, 2, 3, 0}, TransferSyntax::bigEndian, "OW").decodeFrame(0, 3, 1, 8, 8), (Samples{2, 1, 0}));
    EXPECT_EQ(errorOf([] { nativeDataset({1, 2, 3}, TransferSyntax::bigEndian, "OW").decodeFrame(0, 3, 1, 8, 8); }),
              "Truncated big-endian pixel word");
}

// Builds an RLE frame from its header words and segment bytes. The header is always 16
// little-endian words, 64 bytes: first the number of segments, then their offsets from the start
// of the frame, with unused words set to zero. The first segment thus normally starts at offset
// 64. Nothing is checked here, so that the cases below can pass wrong counts and offsets.
Bytes rleFrame(std::vector<std::uint32_t> header, const Bytes& segments)
{
    header.resize(16, 0);
    Bytes out;
    for (std::uint32_t word : header)
        for (int b = 0; b < 4; ++b) out.push_back(std::uint8_t(word >> (8 * b)));
    out.insert(out.end(), segments.begin(), segments.end());
    return out;
}

TEST(FrameDecoder, RLE)
{
    // Segment 0: a literal of two bytes (12 34); segment 1: FF 56, 56 twice.
    Samples samples(2, 0);
    // Segment 0 holds the high bytes and segment 1 the low bytes. Control byte 0x01 copies the
    // next two bytes, 12 34; 0xFF is -1 and repeats 56 twice. Joined by position they give 0x1256
    // and 0x3456.
    decodeRLEFrame(rleFrame({2, 64, 67}, {0x01, 0x12, 0x34, 0xFF, 0x56}), 2, samples);
    EXPECT_EQ(samples, (Samples{0x1256, 0x3456}));

    // Through the dataset, with a no-op control byte and trailing bytes after the last sample.
    Dataset ds;
    ds.setSyntax(TransferSyntax::rle);
    // 0x80 does nothing, 0xFE is -2 and repeats 9 three times, and 0x00 copies the single byte 7.
    // That fills the four samples, so the two zeros behind it are not decoded.
    const Bytes frame = rleFrame({1, 64}, {0x80, 0xFE, 0x09, 0x00, 0x07, 0x00, 0x00});
    ds.setCompressedFrames({ByteSpan(frame)});
    EXPECT_EQ(ds.decodeFrame(0, 4, 1, 8, 8), (Samples{9, 9, 9, 7}));
    EXPECT_EQ(errorOf([&] { ds.decodeFrame(1, 4, 1, 8, 8); }), "Missing compressed frame");

    struct Case {
        Bytes frame;
        int bytesPerSample;
        const char* message;
    };
    // Each frame breaks one rule and has to fail with the message for it. A header needs 64 bytes,
    // so 63 are too few, and offset 60 would lie inside it. Two segments that both start at 64
    // leave the first one empty, and offset 90 is past the end of a 66-byte frame. A run may not
    // write more samples than are wanted, and a segment may not end before it has supplied them.
    const Case cases[] = {
        {Bytes(63, 0), 1, "Invalid RLE header"},
        {rleFrame({3, 64, 65, 66}, {0, 1, 0, 2, 0, 3}), 1, "Invalid RLE header"},  // three segments (colour) for 8 bits
        {rleFrame({1, 60}, {0, 1}), 1, "Invalid RLE header"},
        {rleFrame({16, 64}, {0, 1}), 16, "Invalid RLE header"},  // more segments than the header has room for
        {rleFrame({2, 64, 64}, {0, 1}), 2, "Invalid RLE segment offsets"},
        {rleFrame({2, 64, 90}, {0, 1}), 2, "Invalid RLE segment offsets"},
        {rleFrame({1, 64}, {0x01, 0x05}), 1, "Invalid RLE run"},        // literal past the segment
        {rleFrame({1, 64}, {0xFD, 0x05}), 1, "Invalid RLE run"},        // run of 4 for 2 samples
        {rleFrame({1, 64}, {0xFF}), 1, "Invalid RLE run"},              // run without its byte
        {rleFrame({1, 64}, {0x00, 0x05}), 1, "Truncated RLE segment"},  // one sample of two
    };
    for (const Case& c : cases) {
        Samples out(2, 0);
        EXPECT_EQ(errorOf([&] { decodeRLEFrame(c.frame, c.bytesPerSample, out); }), c.message);
    }
}

// Pairs a file with the one whose decoded samples it must match. The tolerance is the largest
// difference allowed for a single sample, not an average over the image.
struct Reference {
    const char* file;
    const char* reference;
    std::uint32_t tolerance;
};

// Takes size and depth from the dataset itself. The values are dereferenced unchecked, so the
// fixture must contain these four tags.
Samples decodeFirstFrame(const Dataset& ds)
{
    return ds.decodeFrame(0, *ds.uint16(tags::columns), *ds.uint16(tags::rows), *ds.uint16(tags::bitsAllocated),
                          *ds.uint16(tags::bitsStored));
}

TEST(FrameDecoder, EveryTransferSyntaxMatchesItsReference)
{
    // Lossless files match the source exactly; lossy ones match another
    // decoder's output (JPEG within 1, JPEG 2000 within 2).
    const Reference cases[] = {
        {"ct12.implicitLE.dcm", "ct12.base.dcm", 0},     {"ct12.explicitLE.dcm", "ct12.base.dcm", 0},
        {"ct12.deflated.dcm", "ct12.base.dcm", 0},       {"ct12.bigEndian.dcm", "ct12.base.dcm", 0},
        {"ct12.lossless.dcm", "ct12.base.dcm", 0},       {"ct12.losslessSV1.dcm", "ct12.base.dcm", 0},
        {"ct12.jpegLS.dcm", "ct12.base.dcm", 0},         {"ct12.j2kLossless.dcm", "ct12.base.dcm", 0},
        {"ct12.rle.dcm", "ct12.base.dcm", 0},            {"ct12.extended.dcm", "ct12.extended.ref.dcm", 1},
        {"mono8.baseline.dcm", "mono8.baseline.ref.dcm", 1}, {"ct12.jpegLSNear.dcm", "ct12.jpegLSNear.ref.dcm", 0},
        {"ct12.j2k.dcm", "ct12.j2k.ref.dcm", 2},
    };
    for (const Reference& c : cases) {
        const Samples decoded = decodeFirstFrame(parseFixture(c.file));
        const Samples expected = decodeFirstFrame(parseFixture(c.reference));
        // The sizes must agree before the loop, which uses the index of one vector on the other.
        ASSERT_EQ(decoded.size(), expected.size()) << c.file;
        std::uint32_t worst = 0;
        // The difference is taken in 64-bit signed numbers. In unsigned 32-bit arithmetic 1 - 2
        // would wrap to 4294967295 and look like a huge error.
        for (std::size_t i = 0; i < decoded.size(); ++i)
            worst = std::max(worst, std::uint32_t(std::abs(std::int64_t(decoded[i]) - std::int64_t(expected[i]))));
        EXPECT_LE(worst, c.tolerance) << c.file;
    }
}

TEST(FrameDecoder, MultiFrameFiles)
{
    const Dataset base = parseFixture("frames3.base.dcm");
    for (const char* name : {"frames3.losslessSV1.dcm", "frames3.rle.dcm"}) {
        const Dataset ds = parseFixture(name);
        // Checking each of the three frames, and not just the first, shows that a frame index
        // leads to the same image in compressed and native files.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(ds.decodeFrame(k, 32, 24, 16, 16), base.decodeFrame(k, 32, 24, 16, 16)) << name << k;
    }
}

TEST(FrameDecoder, SignedJpeg2000KeepsTheBitPatternOfNegativeValues)
{
    const Samples native = decodeFirstFrame(parseFixture("signed16.base.dcm"));
    const Samples j2k = decodeFirstFrame(parseFixture("signed16.j2kLossless.dcm"));
    ASSERT_EQ(native.size(), j2k.size());
    EXPECT_EQ(native[0], 32768u);          // −32768 as a stored 16-bit word
    EXPECT_EQ(j2k[0], 4294934528u);        // −32768 as a 32-bit pattern
    // The two paths differ in width for negative values: native samples keep 16 bits, while JPEG
    // 2000 samples are extended to 32. Going through int16 extends the native sample in the same
    // way, so 0x8000 becomes 0xFFFF8000. Values from 0 to 32767 are equal in both.
    for (std::size_t i = 0; i < native.size(); ++i)
        ASSERT_EQ(j2k[i], std::uint32_t(std::int32_t(std::int16_t(native[i])))) << i;
}

TEST(FrameDecoder, CodecChecksSizeComponentsAndPrecision)
{
    const std::string extendedUID = "1.2.840.10008.1.2.4.51";
    const Dataset mono8 = parseFixture("mono8.baseline.dcm");
    // A width or height that does not fit the bitstream fails instead of cropping or scaling the
    // image. The message counts frames from 1, so index 0 is reported as frame 1.
    EXPECT_EQ(errorOf([&] { mono8.decodeFrame(0, 32, 48, 8, 8); }),
              "Cannot decode frame 1 with transfer syntax 1.2.840.10008.1.2.4.50");
    EXPECT_EQ(errorOf([&] { mono8.decodeFrame(0, 64, 47, 8, 8); }),
              "Cannot decode frame 1 with transfer syntax 1.2.840.10008.1.2.4.50");
    const Dataset rgb = parseFixture("rgb8.baseline.dcm");
    EXPECT_EQ(errorOf([&] { rgb.decodeFrame(0, 16, 16, 8, 8); }),
              "Cannot decode frame 1 with transfer syntax 1.2.840.10008.1.2.4.50");
    const Dataset extended = parseFixture("ct12.extended.dcm");
    // Bits stored is the lowest precision accepted and bits allocated the highest. This stream is
    // refused for 16 to 16 but decodes for 12 to 16.
    EXPECT_EQ(errorOf([&] { extended.decodeFrame(0, 64, 48, 16, 16); }), "Cannot decode frame 1 with transfer syntax " + extendedUID);
    EXPECT_NO_THROW(extended.decodeFrame(0, 64, 48, 16, 12));

    // Each codec refuses a wrong size and a precision outside the bounds.
    for (const char* name : {"ct12.lossless.dcm", "ct12.jpegLS.dcm", "ct12.j2kLossless.dcm"}) {
        const Dataset ds = parseFixture(name);
        const ByteSpan frame = ds.compressedFrames()[0];
        // Chooses the codec by the file name. The search is case-sensitive, so "lossless" does not
        // count as "jpegLS" and falls through to codecJPEG.
        const std::int32_t kind = std::string(name).find("jpegLS") != std::string::npos ? codecJPEGLS
                                  : std::string(name).find("j2k") != std::string::npos  ? codecJPEG2000
                                                                                        : codecJPEG;
        // The buffer has 3072 samples, which is also enough for the swapped size of 48 x 64, so
        // that call differs in shape and not in the room it needs.
        Samples out(64 * 48);
        EXPECT_EQ(decodeCompressedFrame(kind, frame.data(), frame.size(), 64, 48, 12, 16, out.data()), 1) << name;
        EXPECT_EQ(decodeCompressedFrame(kind, frame.data(), frame.size(), 48, 64, 12, 16, out.data()), 0) << name;
        // The two numbers after the size are the bounds of the precision. The frames pass with 12
        // to 16; here the lower bound of 17 is too high, and in the next call the upper bound of
        // 11 is too low.
        EXPECT_EQ(decodeCompressedFrame(kind, frame.data(), frame.size(), 64, 48, 17, 32, out.data()), 0) << name;
        EXPECT_EQ(decodeCompressedFrame(kind, frame.data(), frame.size(), 64, 48, 8, 11, out.data()), 0) << name;
        // An unknown codec number returns 0 like any other failure.
        EXPECT_EQ(decodeCompressedFrame(7, frame.data(), frame.size(), 64, 48, 12, 16, out.data()), 0) << name;
    }
}

TEST(FrameDecoder, DamagedBitstreamsFail)
{
    // Cut or corrupted frames fail (a corrupt-data warning counts as failure) rather than decode to garbage.
    const std::pair<const char*, std::int32_t> files[] = {
        {"mono8.baseline.dcm", codecJPEG}, {"ct12.extended.dcm", codecJPEG}, {"ct12.lossless.dcm", codecJPEG},
        {"ct12.losslessSV1.dcm", codecJPEG}, {"ct12.jpegLS.dcm", codecJPEGLS}, {"ct12.j2kLossless.dcm", codecJPEG2000},
    };
    for (const auto& [name, kind] : files) {
        const Dataset ds = parseFixture(name);
        const ByteSpan frame = ds.compressedFrames()[0];
        const int bits = *ds.uint16(tags::bitsAllocated), stored = *ds.uint16(tags::bitsStored);
        Samples out(64 * 48);
        // Half a frame still begins with an intact header, so the failure has to come from the
        // missing image data. A length of 0 must fail as well, even though the pointer is valid.
        EXPECT_EQ(decodeCompressedFrame(kind, frame.data(), frame.size() / 2, 64, 48, stored, bits, out.data()), 0) << name;
        EXPECT_EQ(decodeCompressedFrame(kind, frame.data(), 0, 64, 48, stored, bits, out.data()), 0) << name;
    }
}

TEST(FrameDecoder, JpegLsStreamIsWholeOnlyWithItsEndMarker)
{
    // A scan cut short fails at once, with or without a marker after the
    // cut; padding after the end marker is no damage.
    const Dataset ds = parseFixture("ct12.jpegLS.dcm");
    const ByteSpan frame = ds.compressedFrames()[0];
    // Zero bytes at the end are padding and are removed first, so that the last two bytes are the
    // end marker FF D9. The cases below are built by taking bytes from this vector or adding to
    // it.
    std::vector<std::uint8_t> whole(frame.begin(), frame.end());
    while (!whole.empty() && whole.back() == 0) whole.pop_back();
    // The length is asserted before the last two bytes are indexed, since size() - 2 would wrap
    // around on a shorter vector.
    ASSERT_GE(whole.size(), 4u);
    ASSERT_EQ(whole[whole.size() - 2], 0xFF);
    ASSERT_EQ(whole[whole.size() - 1], 0xD9);
    std::vector<std::uint8_t> padded = whole, unended = whole, cut(whole.begin(), whole.begin() + whole.size() / 2);
    padded.push_back(0);
    unended.resize(whole.size() - 2);
    std::vector<std::uint8_t> cutThenEnded = cut;
    // This stream ends with a proper marker although half of its scan is gone. A decoder that only
    // looked for the marker would accept it.
    cutThenEnded.insert(cutThenEnded.end(), {0xFF, 0xD9});
    const std::pair<const char*, const std::vector<std::uint8_t>*> cases[] = {
        {"whole", &whole}, {"padded", &padded}, {"no end marker", &unended}, {"cut", &cut}, {"cut, then ended", &cutThenEnded},
    };
    for (const auto& [name, bytes] : cases) {
        Samples out(64 * 48);
        // The cases are told apart by the address of their vector, not by its contents. Only the
        // whole stream and the padded one may decode.
        const bool decodes = bytes == &whole || bytes == &padded;
        EXPECT_EQ(decodeCompressedFrame(codecJPEGLS, bytes->data(), bytes->size(), 64, 48, 12, 16, out.data()), decodes ? 1 : 0)
            << name;
    }
}

}  // namespace
}  // namespace cardenor::test
