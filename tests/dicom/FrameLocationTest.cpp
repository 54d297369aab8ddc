// Splitting encapsulated Pixel Data into frames.
#include "DicomTestSupport.h"

namespace cardenor::test {
namespace {

// JPEG Lossless with selection value 1, the transfer syntax that locate uses unless a test passes
// another.
const std::string sv1 = "1.2.840.10008.1.2.4.70";
const std::string rleUID = "1.2.840.10008.1.2.5";

// Outcome of one locate call: error stays empty on success and holds the fault text when reading
// or splitting throws a Failure.
struct Located {
    std::vector<Bytes> frames;
    std::string error;
};

// Writes a file with the given fragments, parses it back and returns either the frames or the
// fault, so good and bad layouts can be compared in the same way. The fragments and tables are
// passed on without checking that they agree with the frame count, since many tests need them to
// disagree.
Located locate(int frames, const std::vector<Bytes>& fragments, const std::vector<std::uint32_t>& table = {},
               const std::string& uid = sv1, const Bytes& extendedTable = {}, bool delimiter = true)
{
    DicomBuilder builder;
    builder.text(0x00280008, "IS", std::to_string(frames));
    // Elements go in ascending tag order: 0028,0008, then 7FE0,0001, then the Pixel Data. An empty
    // table leaves the element out altogether.
    if (!extendedTable.empty()) builder.element(0x7FE00001, "OV", extendedTable);
    builder.encapsulated(fragments, table, delimiter);
    Located result;
    try {
        const Dataset ds = parse(builder.file({.transferSyntaxUID = uid}));
        // The spans can point into the parsed file, and ds goes away at the end of this block, so
        // the bytes are copied.
        for (ByteSpan frame : ds.compressedFrames()) result.frames.emplace_back(frame.begin(), frame.end());
    } catch (const Failure& error) {
        result.error = faultOf(error);
    }
    return result;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Packs the entries as eight bytes each, least significant first: 24 becomes 18 00 00 00 00 00 00
// 00.
Bytes extended(std::initializer_list<std::uint64_t> entries)
{
    Bytes out;
    for (std::uint64_t entry : entries)
        for (int b = 0; b < 8; ++b) out.push_back(std::uint8_t(entry >> (8 * b)));
    return out;
}

// a opens with the start-of-image marker FF D8, b closes with the end-of-image marker FF D9, and c
// has neither. With its 8-byte item header each of a and b takes 12 bytes, which gives the offsets
// 12 and 24 used below.
const Bytes a = {0xFF, 0xD8, 0x01, 0x02};
const Bytes b = {0x03, 0x04, 0xFF, 0xD9};
const Bytes c = {0x05, 0x06};

TEST(FrameLocation, WithoutOffsetTable)
{
    // A single frame takes all three fragments, so the marker inside the run plays no part.
    EXPECT_EQ(locate(1, {a, b, c}).frames, std::vector<Bytes>{join({a, b, c})});
    EXPECT_EQ(locate(2, {a, c}).frames, (std::vector<Bytes>{a, c}));  // one fragment per frame, whatever they hold
    // The first fragment ends with an end-of-image marker.
    EXPECT_EQ(locate(2, {b, a, c}).frames, (std::vector<Bytes>{b, join({a, c})}));
    // A marker split across fragments: FF, then the single byte D9 (or D9 00).
    const Bytes endsFF = {0xFF, 0xD8, 0x07, 0xFF};
    EXPECT_EQ(locate(2, {endsFF, {0xD9}, c}).frames, (std::vector<Bytes>{join({endsFF, {0xD9}}), c}));
    EXPECT_EQ(locate(2, {endsFF, {0xD9, 0x00}, c}).frames, (std::vector<Bytes>{join({endsFF, {0xD9, 0x00}}), c}));
    // A pad byte after the marker.
    const Bytes padded = {0x01, 0xFF, 0xD9, 0x00};
    EXPECT_EQ(locate(2, {padded, a, c}).frames, (std::vector<Bytes>{padded, join({a, c})}));
    // No marker: the frames cannot be found.
    EXPECT_EQ(locate(2, {a, c, c}).error, "Cannot locate all compressed frames");
    // Three fragments end with the marker, which makes more than the two frames asked for; too
    // many ends fail just as too few do.
    EXPECT_EQ(locate(2, {b, b, b, c}).error, "Cannot locate all compressed frames");
}

TEST(FrameLocation, BasicOffsetTable)
{
    // Offsets count from the first fragment's item tag: a at 0, b at 12, c at 24.
    EXPECT_EQ(locate(2, {a, b, c}, {0, 12}).frames, (std::vector<Bytes>{a, join({b, c})}));
    EXPECT_EQ(locate(3, {a, b, c}, {0, 12, 24}).frames, (std::vector<Bytes>{a, b, c}));
    // 13 falls inside the item of b, not on its tag.
    EXPECT_EQ(locate(3, {a, b, c}, {0, 13, 24}).error, "Cannot locate all compressed frames");
    EXPECT_EQ(locate(3, {a, b, c}, {0, 24, 12}).error, "Unordered frame offsets");
    // The first frame has to begin at the first fragment; a start at 12 would leave a outside the
    // frames.
    EXPECT_EQ(locate(2, {a, b, c}, {12, 0}).error, "Cannot locate all compressed frames");
    EXPECT_EQ(locate(3, {a, b, c}, {0, 12}).error, "Invalid basic offset table");
    // RLE needs one fragment per frame unless a table says where frames start.
    EXPECT_EQ(locate(2, {a, b, c}, {}, rleUID).error, "RLE requires one fragment per frame");
    EXPECT_EQ(locate(2, {a, b, c}, {0, 12}, rleUID).frames, (std::vector<Bytes>{a, join({b, c})}));
}

TEST(FrameLocation, ExtendedOffsetTable)
{
    // 24 is the start of c, so a and b together form the first frame.
    EXPECT_EQ(locate(2, {a, b, c}, {}, sv1, extended({0, 24})).frames, (std::vector<Bytes>{join({a, b}), c}));
    // Having both tables filled is an error even when they agree.
    EXPECT_EQ(locate(2, {a, b, c}, {0, 24}, sv1, extended({0, 24})).error, "Invalid extended offset table");
    EXPECT_EQ(locate(2, {a, b, c}, {}, sv1, extended({0})).error, "Invalid extended offset table");
    // 2^40 does not fit in 32 bits: cut down to that size it would read as 0 and not as an offset
    // beyond the file.
    EXPECT_EQ(locate(2, {a, b, c}, {}, sv1, extended({0, 1ull << 40})).error, "Frame offset outside file");
}

TEST(FrameLocation, MalformedPixelSequences)
{
    EXPECT_EQ(locate(1, {a}, {}, sv1, {}, false).error, "Missing pixel sequence delimiter");
    // The delimiter is written here, but no fragment comes before it; the same message is
    // expected.
    EXPECT_EQ(locate(1, {}).error, "Missing pixel sequence delimiter");
    EXPECT_EQ(locate(1, {a, {}}).error, "Invalid pixel fragment");

    DicomBuilder builder;
    // The raw bytes are no item tag, and the first item has to be the offset table, even if that
    // is empty.
    builder.element(0x7FE00010, "OB", {}, undefinedLength).raw({1, 2, 3, 4});
    EXPECT_EQ(errorOf([&] { parse(builder.file({.transferSyntaxUID = sv1})); }), "Missing basic offset table");

    DicomBuilder wrongTag;
    // FE FF 00 E0 is the item tag FFFE,E000 in little endian; length 0 makes it an empty offset
    // table. The element 0008,0060 then stands where a fragment is expected.
    wrongTag.element(0x7FE00010, "OB", {}, undefinedLength).raw({0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0})
        .raw({0x08, 0x00, 0x60, 0x00, 2, 0, 0, 0, 'C', 'T'});
    EXPECT_EQ(errorOf([&] { parse(wrongTag.file({.transferSyntaxUID = sv1})); }), "Invalid pixel fragment");

    DicomBuilder pastEnd;
    // The fragment claims 9 bytes, but 2 were written.
    pastEnd.element(0x7FE00010, "OB", {}, undefinedLength).raw({0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0})
        .raw({0xFE, 0xFF, 0x00, 0xE0, 9, 0, 0, 0, 1, 2});
    EXPECT_EQ(errorOf([&] { parse(pastEnd.file({.transferSyntaxUID = sv1})); }), "Invalid pixel fragment");

    DicomBuilder tableTooLong;
    // The table claims 0x40 = 64 bytes and the sequence ends right after its header.
    tableTooLong.element(0x7FE00010, "OB", {}, undefinedLength).raw({0xFE, 0xFF, 0x00, 0xE0, 0x40, 0, 0, 0});
    EXPECT_EQ(errorOf([&] { parse(tableTooLong.file({.transferSyntaxUID = sv1})); }), "Invalid basic offset table");

    DicomBuilder badCount;
    badCount.text(0x00280008, "IS", "0").encapsulated({a});
    EXPECT_EQ(errorOf([&] { parse(badCount.file({.transferSyntaxUID = sv1})); }), "Invalid or oversized frame count");
}

TEST(FrameLocation, SingleFragmentFramesAreSlicesOfTheFile)
{
    auto buffer = ByteBuffer::readFile(fixturePath("frames3.losslessSV1.dcm"));
    const Dataset ds = DICOMReader(buffer).readDataset();
    ASSERT_EQ(ds.compressedFrames().size(), 3u);  // empty offset table, one fragment per frame
    for (ByteSpan frame : ds.compressedFrames()) {
        // Both ends are compared with the buffer, so a frame copied to storage of its own would
        // fail.
        EXPECT_GE(frame.data(), buffer->data());
        EXPECT_LE(frame.data() + frame.size(), buffer->data() + buffer->size());
    }
}

}  // namespace
}  // namespace cardenor::test
