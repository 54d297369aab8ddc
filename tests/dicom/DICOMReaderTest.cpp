// The PS3.10 file reader: preamble, transfer syntax choice and guess, element
// headers, sequences, limits, deflated bodies and the position callbacks.
#include <zlib.h>

#include "DicomTestSupport.h"
#include "dicom/FrameDecoder.h"

namespace cardenor::test {
namespace {

constexpr Tag patientName = makeTag(0x0010, 0x0010);
constexpr Tag modality = makeTag(0x0008, 0x0060);
constexpr Tag otherSequence = makeTag(0x0040, 0x0275);  // Request Attributes Sequence: not retained
// Radiopharmaceutical Information Sequence, whose items are kept.
constexpr Tag retainedSequence = makeTag(0x0054, 0x0016);

// The encoded elements alone, without preamble, marker or meta group, so that the reader has to
// guess the syntax.
Bytes bare(const DicomBuilder& builder) { return builder.file({.preamble = false, .includeMeta = false}); }

TEST(DICOMReader, ShortFiles)
{
    EXPECT_EQ(errorOf([] { parse({}); }), "Empty or truncated file");
    EXPECT_EQ(errorOf([] { parse(Bytes(7, 0)); }), "Empty or truncated file");

    // A 132-byte file with the marker and nothing after it names no syntax.
    Bytes marked(128, 0);
    marked.insert(marked.end(), {'D', 'I', 'C', 'M'});
    EXPECT_EQ(errorOf([&] { parse(marked); }), "Unsupported transfer syntax ");

    // Below 132 bytes the marker is not looked for: the bytes are a bare dataset.
    DicomBuilder builder;
    // The modality takes 8 + 2 bytes and the name 8 + 90, so the whole file has 108.
    builder.text(modality, "CS", "CT").text(patientName, "PN", std::string(90, 'A'));
    const Bytes small = bare(builder);
    ASSERT_LT(small.size(), 132u);
    EXPECT_EQ(parse(small).string(modality), "CT");
}

// Without a meta group the reader has to tell the three uncompressed encodings apart from the
// first bytes. The value 512 would read as 2 in the wrong byte order, so it exposes a wrong guess.
TEST(DICOMReader, GuessesTheSyntaxOfBareDatasets)
{
    struct Case {
        Encoding encoding;
        TransferSyntax expected;
    };
    for (Case c : {Case{Encoding::implicitLE, TransferSyntax::implicitLE}, Case{Encoding::explicitLE, TransferSyntax::explicitLE},
                   Case{Encoding::bigEndian, TransferSyntax::bigEndian}}) {
        DicomBuilder builder(c.encoding);
        builder.text(0x00080005, "CS", "ISO_IR 100").us(0x00280010, {512});
        DICOMReader reader(bare(builder));
        const Dataset ds = reader.readDataset();
        EXPECT_EQ(reader.syntax, c.expected);
        EXPECT_EQ(ds.syntax(), c.expected);
        EXPECT_EQ(ds.string(0x00080005), "ISO_IR 100");
        EXPECT_EQ(ds.uint16(0x00280010), 512);
        EXPECT_EQ(reader.datasetStart, 0u);
    }
    // A meta group without a UID (and no marker) is followed by a guessed body.
    DicomBuilder builder(Encoding::implicitLE);
    builder.text(modality, "CS", "NM").text(patientName, "PN", "Doe");
    // A meta element other than the transfer syntax UID. The dataset must start right after it,
    // and its implicit encoding differs from the explicit one of the meta group.
    Bytes bytes = DicomBuilder().element(0x00020001, "OB", {0, 1}).body();
    const std::size_t metaEnd = bytes.size();
    bytes.insert(bytes.end(), builder.body().begin(), builder.body().end());
    DICOMReader reader(bytes);
    EXPECT_EQ(reader.readDataset().string(modality), "NM");
    EXPECT_EQ(reader.syntax, TransferSyntax::implicitLE);
    EXPECT_EQ(reader.datasetStart, metaEnd);
}

// The message quotes the UID that was found, so it ends after the blank when there was none.
TEST(DICOMReader, RefusesUnknownSyntaxes)
{
    DicomBuilder builder;
    builder.text(modality, "CS", "CT");
    EXPECT_EQ(errorOf([&] { parse(builder.file({.transferSyntaxUID = "1.2.840.10008.1.2.4.100"})); }),
              "Unsupported transfer syntax 1.2.840.10008.1.2.4.100");
    // The marker promises a meta group; without a UID the syntax is not guessed.
    EXPECT_EQ(errorOf([&] { parse(builder.file({.includeMeta = false})); }), "Unsupported transfer syntax ");
}

TEST(DICOMReader, HeaderLengthDependsOnTheVR)
{
    // UT: 12-byte header with a 32-bit length; US: 8 bytes; unknown VR "ZZ": 8 bytes.
    DicomBuilder builder;
    builder.element(0x00204000, "UT", {'n', 'o', 't', 'e'});
    builder.element(0x00280010, "US", {0x00, 0x02});
    builder.element(0x00091001, "ZZ", {'a', 'b'});
    builder.element(0x00091002, "OW", {1, 2, 3, 4});
    // The two long headers give 12 + 4 bytes each and the two short ones 8 + 2, in all 52. A wrong
    // header length for one element would shift every element after it.
    EXPECT_EQ(builder.body().size(), 16u + 10 + 10 + 16);
    const Dataset ds = parse(builder.file());
    EXPECT_EQ(ds.string(0x00204000), "note");
    EXPECT_EQ(ds.uint16(0x00280010), 512);
    EXPECT_EQ(ds.string(0x00091001), "ab");
    EXPECT_EQ(ds.value(0x00091002)->size(), 4u);
    // Exactly the four elements of the body: the meta group is read but does not become part of
    // the dataset.
    EXPECT_TRUE(ds.values().size() == 4 && ds.sequences().empty());
}

// Values point into the file's bytes instead of owning copies, so the dataset has to share
// ownership of the buffer. The reader is a temporary and is gone after its statement.
TEST(DICOMReader, ValuesAreSlicesOfTheFileBuffer)
{
    DicomBuilder builder;
    // The last argument is the length stated in the header, here an odd one.
    builder.text(patientName, "PN", "Doe^John").element(0x00091010, "OB", {0, 1, 2}, 3);
    auto buffer = ByteBuffer::adopt(builder.file());
    Dataset ds = DICOMReader(buffer).readDataset();
    const ByteSpan name = *ds.value(patientName);
    EXPECT_GE(name.data(), buffer->data());
    EXPECT_LE(name.data() + name.size(), buffer->data() + buffer->size());
    EXPECT_EQ(ds.value(0x00091010)->size(), 3u);  // odd lengths are accepted
    const std::weak_ptr<const ByteBuffer> weak = buffer;
    buffer.reset();
    EXPECT_FALSE(weak.expired());  // the dataset keeps its buffer
    EXPECT_EQ(ds.string(patientName), "Doe^John");
}

// A sequence of no interest ends up in one of two states. Walked through, it has an empty item
// list and does not count as contained; left unparsed, items() is null and the value holds the raw
// bytes.
TEST(DICOMReader, SequencesThatAreNotRetained)
{
    DicomBuilder item;
    item.text(0x00400009, "SH", "SPS1");
    // Undefined length: parsed to find its end, items dropped.
    {
        DicomBuilder builder;
        builder.sequence(otherSequence, {item, item}, true, true).text(patientName, "PN", "After");
        const Dataset ds = parse(builder.file());
        ASSERT_NE(ds.items(otherSequence), nullptr);
        EXPECT_TRUE(ds.items(otherSequence)->empty());
        EXPECT_FALSE(ds.contains(otherSequence));
        EXPECT_EQ(ds.string(patientName), "After");
    }
    // Defined length: raw bytes, unless onValue is set.
    DicomBuilder builder;
    builder.sequence(otherSequence, {item}).text(patientName, "PN", "After");
    const Dataset raw = parse(builder.file());
    EXPECT_EQ(raw.items(otherSequence), nullptr);
    // The item header of 8 bytes plus the element inside it, 8 + 4 for "SPS1".
    EXPECT_EQ(raw.value(otherSequence)->size(), 8u + 12);

    DICOMReader reader(builder.file());
    std::vector<Tag> reported;
    reader.onValue = [&](Tag tag, ByteRange, std::string_view) { reported.push_back(tag); };
    const Dataset parsed = reader.readDataset();
    ASSERT_NE(parsed.items(otherSequence), nullptr);
    EXPECT_TRUE(parsed.items(otherSequence)->empty());
    EXPECT_FALSE(parsed.contains(otherSequence));
    // With onValue set the reader goes into the sequence, so the element in the item is reported.
    // The sequence itself is not, as it has no value of its own.
    EXPECT_EQ(reported, (std::vector<Tag>{0x00020000, 0x00020001, 0x00020010, 0x00400009, patientName}));
}

// Sequence and items may each state a length or end with a delimiter, which makes four forms in
// three encodings. The number after the sequence shows that the reader stopped at the right byte.
TEST(DICOMReader, RetainedSequencesKeepTheirItemsInEveryLengthForm)
{
    DicomBuilder first, second;
    first.text(0x00180031, "LO", "FDG");
    second.text(0x00180031, "LO", "NaF");
    for (bool undefinedSequence : {false, true})
        for (bool undefinedItems : {false, true})
            for (Encoding encoding : {Encoding::implicitLE, Encoding::explicitLE, Encoding::bigEndian}) {
                DicomBuilder a(encoding), b(encoding), builder(encoding);
                a.text(0x00180031, "LO", "FDG");
                b.text(0x00180031, "LO", "NaF");
                builder.sequence(retainedSequence, {a, b}, undefinedSequence, undefinedItems).us(0x00280010, {7});
                const Dataset ds = parse(builder.file());
                const auto* items = ds.items(retainedSequence);
                ASSERT_NE(items, nullptr);
                ASSERT_EQ(items->size(), 2u);
                EXPECT_EQ((*items)[1].string(0x00180031), "NaF");
                EXPECT_EQ((*items)[1].syntax(), ds.syntax());
                EXPECT_EQ(ds.uint16(0x00280010), 7);
            }
}

TEST(DICOMReader, ItemDelimiters)
{
    DicomBuilder item;
    item.text(0x00180031, "LO", "FDG");
    DicomBuilder good;
    good.sequence(retainedSequence, {item}, true, true);
    EXPECT_EQ(parse(good.file()).items(retainedSequence)->size(), 1u);

    // The same item closed by a delimiter of length 4.
    Bytes body = good.body();
    // Tag (FFFE,E00D) in little endian, followed by a length of zero.
    const Bytes delimiter = {0xFE, 0xFF, 0x0D, 0xE0, 0, 0, 0, 0};
    auto at = std::search(body.begin(), body.end(), delimiter.begin(), delimiter.end());
    ASSERT_NE(at, body.end());
    // Changed before the insert, which may move the bytes and leave the iterator invalid. The four
    // bytes added next back the stated length, so the file is not merely cut short.
    at[4] = 4;
    body.insert(at + 8, {0, 0, 0, 0});
    EXPECT_EQ(errorOf([&] { parse(DicomBuilder().raw(body).file()); }), "Unexpected delimiter");
}

// Wraps one leaf element in the given number of sequences. The two conditions vary the length
// forms: levels 0 to 3 already run through all four combinations of stated and undefined lengths.
DicomBuilder nested(int depth)
{
    DicomBuilder inner;
    inner.text(0x00180031, "LO", "leaf");
    for (int level = 0; level < depth; ++level) {
        DicomBuilder outer;
        outer.sequence(retainedSequence, {inner}, level % 2 == 0, level % 3 == 0);
        inner = outer;
    }
    return inner;
}

// Thirty-one levels are read and the thirty-second is refused. The limit keeps a file from driving
// the recursion arbitrarily deep.
TEST(DICOMReader, SequenceNestingLimit)
{
    Dataset ds = parse(nested(31).file());
    const Dataset* item = &ds;
    for (int level = 0; level < 31; ++level) item = &item->items(retainedSequence)->front();
    EXPECT_EQ(item->string(0x00180031), "leaf");
    EXPECT_EQ(errorOf([] { parse(nested(32).file()); }), "Excessive sequence nesting");
}

// Compressed pixels inside an item belong to that item, not to the dataset around it. The third
// byte of each fragment tells the two frames apart.
TEST(DICOMReader, EncapsulatedPixelDataInsideAnItem)
{
    DicomBuilder item;
    item.text(0x00280008, "IS", "2");
    item.encapsulated({{0xFF, 0xD8, 1, 0xFF, 0xD9}, {0xFF, 0xD8, 2, 0xFF, 0xD9}});
    DicomBuilder builder;
    builder.sequence(retainedSequence, {item}, true, true).text(patientName, "PN", "After");
    const Dataset ds = parse(builder.file({.transferSyntaxUID = "1.2.840.10008.1.2.4.70"}));
    const Dataset& located = ds.items(retainedSequence)->front();
    ASSERT_EQ(located.compressedFrames().size(), 2u);
    EXPECT_EQ(located.compressedFrames()[1][2], 2);
    EXPECT_EQ(located.pixelVR(), "OB");
    EXPECT_TRUE(ds.compressedFrames().empty());
    EXPECT_EQ(ds.string(patientName), "After");

    // Validated like top-level Pixel Data.
    DicomBuilder bad;
    // Two frames are announced but three fragments follow, which RLE does not allow.
    bad.text(0x00280008, "IS", "2").encapsulated({{1}, {2}, {3}});
    DicomBuilder outer;
    outer.sequence(retainedSequence, {bad}, true, true);
    EXPECT_EQ(errorOf([&] { parse(outer.file({.transferSyntaxUID = "1.2.840.10008.1.2.5"})); }),
              "RLE requires one fragment per frame");
}

// Each case is parsed twice, once for the parser's own message and once for the sentence the
// exception carries. The two vary independently: "Truncated sequence" goes with an early end in
// one case and with damage in another.
TEST(DICOMReader, MalformedElements)
{
    struct Case {
        const char* name;
        std::function<Bytes()> bytes;
        const char* message;  // what the parser met, for the log
        const char* sentence;  // what the reader is told
    };
    const char* const pixels = "The file's pixel data are not stored the way its header says.";
    const Case cases[] = {
        {"long VR header cut", [] { return DicomBuilder().text(modality, "CS", "CT").raw({0x09, 0, 0x10, 0, 'O', 'B', 0, 0}).file(); },
         "Truncated header", fileEndsEarly},
        {"value past the end", [] { return DicomBuilder().element(patientName, "PN", {'A', 'B'}, 40).file(); }, "Truncated value", fileEndsEarly},
        {"trailing bytes", [] { return DicomBuilder().text(modality, "CS", "CT").raw({1, 2, 3}).file(); }, "Truncated element", fileEndsEarly},
        {"top-level delimiter", [] { return DicomBuilder().raw({0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0}).file(); },
         "Unexpected delimiter", fileDamaged},
        {"native pixel data of undefined length",
         [] { return DicomBuilder().element(0x7FE00010, "OW", {}, undefinedLength).file(); },
         "Pixel data conflicts with transfer syntax", pixels},
        {"encapsulated pixel data of defined length",
         [] {
             return DicomBuilder().element(0x7FE00010, "OB", {1, 2}).file({.transferSyntaxUID = "1.2.840.10008.1.2.4.70"});
         },
         "Pixel data conflicts with transfer syntax", pixels},
        {"no item in a sequence",
         [] {
             // The content starts with an ordinary element where an item tag has to stand.
             DicomBuilder b;
             b.element(retainedSequence, "SQ", DicomBuilder().text(modality, "CS", "CT").body());
             return b.file();
         },
         "Invalid sequence item", fileDamaged},
        {"delimiter with a length closing a sequence",
         [] {
             // The closing delimiter states a length of 2, but a delimiter has to state zero.
             return DicomBuilder().element(otherSequence, "SQ", {}, undefinedLength).raw({0xFE, 0xFF, 0xDD, 0xE0, 2, 0, 0, 0, 0, 0}).file();
         },
         "Invalid sequence item", fileDamaged},
        {"undefined sequence without delimiter",
         [] { return DicomBuilder().element(otherSequence, "SQ", {}, undefinedLength).file(); }, "Truncated sequence", fileEndsEarly},
        {"item longer than its sequence",
         [] {
             DicomBuilder b;
             // The item claims 8 bytes while its sequence has only 4 left.
             b.element(retainedSequence, "SQ", {0xFE, 0xFF, 0x00, 0xE0, 8, 0, 0, 0, 1, 2, 3, 4});
             return b.file();
         },
         "Truncated sequence", fileEndsEarly},
        {"items not filling a defined sequence",
         [] {
             DicomBuilder b;
             // After an empty item 4 bytes remain, too few for the 8-byte header of another one.
             b.element(retainedSequence, "SQ", {0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0, 1, 2, 3, 4});
             return b.file();
         },
         "Truncated sequence", fileDamaged},
        {"undefined item without delimiter",
         [] {
             DicomBuilder b;
             // The item has an undefined length, and the sequence ends before any delimiter closes
             // it.
             Bytes content = {0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF};
             const Bytes element = DicomBuilder().text(modality, "CS", "CT").body();
             content.insert(content.end(), element.begin(), element.end());
             b.element(retainedSequence, "SQ", content);
             return b.file();
         },
         "Missing item delimiter", fileEndsEarly},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { parse(c.bytes()); }), c.message) << c.name;
        try {
            parse(c.bytes());
            ADD_FAILURE() << c.name;
        } catch (const ImportError& error) {
            EXPECT_STREQ(error.what(), c.sentence) << c.name;
        }
    }
    // The log's detail says where: the element after the preamble (128 bytes, "DICM") and the meta group.
    try {
        parse(DicomBuilder().element(patientName, "PN", {'A', 'B'}, 40).file());
        ADD_FAILURE();
    } catch (const ImportError& error) {
        // The preamble and marker take 132 bytes. The meta group adds 12 for its length, 14 for
        // the version and 28 for the padded UID, so the faulty element begins at 132 + 54 = 186.
        EXPECT_EQ(error.detail(), "Truncated value at byte 186");
    }
}

// The reader names the deflated syntax, while the dataset carries explicit little endian, the
// encoding of the inflated body. The two callbacks therefore count positions in different bytes.
TEST(DICOMReader, DeflatedBodies)
{
    DicomBuilder builder;
    builder.text(modality, "CS", "PT").text(patientName, "PN", "Deflated^Body").us(0x00280010, {3});
    const Bytes file = builder.file({.deflate = true});
    DICOMReader reader(file);
    std::vector<std::pair<Tag, ByteRange>> values, elements;
    reader.onValue = [&](Tag tag, ByteRange range, std::string_view) { values.push_back({tag, range}); };
    reader.onTopLevelElement = [&](Tag tag, ByteRange range) { elements.push_back({tag, range}); };
    const Dataset ds = reader.readDataset();
    EXPECT_EQ(ds.syntax(), TransferSyntax::explicitLE);
    EXPECT_EQ(reader.syntax, TransferSyntax::deflated);
    EXPECT_EQ(ds.string(patientName), "Deflated^Body");
    EXPECT_EQ(ds.uint16(0x00280010), 3);

    // onValue: the meta group only, with ranges in the file's bytes.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[2].first, tags::transferSyntaxUID);
    // What follows the meta group is the raw deflate stream and nothing else.
    EXPECT_EQ(file.size() - reader.datasetStart, deflateRaw(builder.body()).size());
    EXPECT_EQ(std::string(file.begin() + long(values[2].second.begin), file.begin() + long(values[2].second.end)),
              "1.2.840.10008.1.2.1.99");
    // onTopLevelElement: ranges in the inflated body, covering it exactly.
    ASSERT_EQ(elements.size(), 3u);
    // An 8-byte header and two bytes of value, counted from the start of the inflated body.
    EXPECT_EQ(elements[0], (std::pair<Tag, ByteRange>{modality, {0, 10}}));
    EXPECT_EQ(elements[2].second.end, builder.body().size());

    // A cut stream.
    Bytes cut = file;
    // Keeps the meta group and half of the compressed bytes, so the stream stops before its end
    // mark.
    cut.resize(reader.datasetStart + (file.size() - reader.datasetStart) / 2);
    EXPECT_EQ(errorOf([&] { parse(cut); }), "Invalid deflated dataset");
}

// onValue reports values at any depth, the meta group included, while onTopLevelElement reports
// whole elements of the main dataset. Those follow one another without a gap from datasetStart to
// the end of the file.
TEST(DICOMReader, CallbacksReportExactRangesInFileOrder)
{
    DicomBuilder item;
    item.text(0x00180031, "LO", "FDG");
    DicomBuilder builder;
    builder.text(modality, "CS", "PT").sequence(retainedSequence, {item}, true, false).element(0x7FE00010, "OW", {1, 2, 3, 4});
    const Bytes file = builder.file();
    DICOMReader reader(file);
    std::vector<Tag> valueTags;
    std::vector<std::pair<Tag, ByteRange>> elements;
    reader.onValue = [&](Tag tag, ByteRange range, std::string_view vr) {
        valueTags.push_back(tag);
        if (tag == 0x00180031) {
            // The range covers the whole value with the blank that pads it to an even length.
            EXPECT_EQ(std::string(file.begin() + long(range.begin), file.begin() + long(range.end)), "FDG ");
            EXPECT_EQ(vr, "LO");
        }
    };
    reader.onTopLevelElement = [&](Tag tag, ByteRange range) { elements.push_back({tag, range}); };
    reader.readDataset();
    EXPECT_EQ(valueTags, (std::vector<Tag>{0x00020000, 0x00020001, 0x00020010, modality, 0x00180031, tags::pixelData}));
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0].second.begin, reader.datasetStart);
    EXPECT_EQ(elements[1].second.begin, elements[0].second.end);
    EXPECT_EQ(elements[2].second.end, file.size());
}

// A raw deflate stream of `total` zero bytes, built from repeated fully
// flushed blocks so that the test does not deflate a gigabyte.
Bytes deflatedZeros(std::size_t blocks, std::size_t blockSize)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The spare bytes leave room for the marker that a flush adds to the compressed data.
    Bytes zeros(blockSize, 0), block(deflateBound(&stream, uLong(blockSize)) + 64), tail(64);
    stream.next_in = zeros.data();
    stream.avail_in = uInt(zeros.size());
    stream.next_out = block.data();
    stream.avail_out = uInt(block.size());
    // A full flush ends on a byte boundary and forgets the earlier data, so the block refers to
    // nothing before it and can be repeated any number of times.
    deflate(&stream, Z_FULL_FLUSH);
    block.resize(block.size() - stream.avail_out);
    stream.next_out = tail.data();
    stream.avail_out = uInt(tail.size());
    // No input is left, so this yields only the final block that ends the stream.
    deflate(&stream, Z_FINISH);
    tail.resize(tail.size() - stream.avail_out);
    deflateEnd(&stream);
    Bytes out;
    for (std::size_t i = 0; i < blocks; ++i) out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The start of a file read for its header: the reader stops at the main
// body's Pixel Data and says where its value lies, even past the bytes at
// hand, so that a length that does not fit the image is seen unread.
TEST(DICOMReader, AHeaderReadStopsAtThePixelData)
{
    DicomBuilder builder;
    // Two by two pixels of 16 bits need 8 bytes, but the pixel element states 0x80000000.
    builder.text(modality, "CS", "PT")
        .us(tags::samplesPerPixel, {1})
        .us(tags::rows, {2})
        .us(tags::columns, {2})
        .us(tags::bitsAllocated, {16})
        .element(tags::pixelData, "OW", Bytes(8, 0), 0x80000000u);
    Bytes start = builder.file();
    start.resize(start.size() - 8);  // the pixels are not at hand
    DICOMReader reader(start);
    // Must be set before reading. Without it the same bytes fail as a truncated value, as the end
    // of this test shows.
    reader.headerOnly = true;
    const Dataset header = reader.readDataset();
    EXPECT_EQ(header.uint16(tags::rows), 2);
    EXPECT_FALSE(header.contains(tags::pixelData));
    ASSERT_TRUE(reader.pixelData);
    // The value would begin just where the bytes at hand end, and its length is the stated one,
    // unchecked.
    EXPECT_EQ(reader.pixelData->begin, start.size());
    EXPECT_EQ(reader.pixelData->end - reader.pixelData->begin, 0x80000000u);
    EXPECT_FALSE(nativePixelLengthMatches(header, 0x80000000u));
    EXPECT_TRUE(nativePixelLengthMatches(header, 8));
    // Read whole, the same bytes are a truncated value.
    EXPECT_EQ(errorOf([&] { parse(start); }), "Truncated value");
}

// Small compressed input can grow enormously, so the output size is bounded. 3 MiB pass, while
// 1025 blocks of 1 MiB are one more than a gibibyte holds and are refused.
TEST(DICOMReader, InflationStopsAtOneGibibyte)
{
    EXPECT_EQ(inflateDataset(deflatedZeros(3, 1 << 20))->size(), 3u << 20);
    EXPECT_EQ(errorOf([] { inflateDataset(deflatedZeros(1025, 1 << 20)); }), "Inflated dataset too large");
}

// Each file holds the same patient and row count in another syntax, so a difference points to the
// reading of that syntax.
TEST(DICOMReader, FixturesOfEveryTransferSyntax)
{
    const std::pair<const char*, TransferSyntax> files[] = {
        {"ct12.implicitLE.dcm", TransferSyntax::implicitLE}, {"ct12.explicitLE.dcm", TransferSyntax::explicitLE},
        {"ct12.deflated.dcm", TransferSyntax::deflated},     {"ct12.bigEndian.dcm", TransferSyntax::bigEndian},
        {"mono8.baseline.dcm", TransferSyntax::baseline},    {"ct12.extended.dcm", TransferSyntax::extended},
        {"ct12.lossless.dcm", TransferSyntax::lossless},     {"ct12.losslessSV1.dcm", TransferSyntax::losslessSV1},
        {"ct12.jpegLS.dcm", TransferSyntax::jpegLS},         {"ct12.jpegLSNear.dcm", TransferSyntax::jpegLSNear},
        {"ct12.j2kLossless.dcm", TransferSyntax::j2kLossless}, {"ct12.j2k.dcm", TransferSyntax::j2k},
        {"ct12.rle.dcm", TransferSyntax::rle},
    };
    for (const auto& [name, syntax] : files) {
        DICOMReader reader(ByteBuffer::readFile(fixturePath(name)));
        const Dataset ds = reader.readDataset();
        EXPECT_EQ(reader.syntax, syntax) << name;
        EXPECT_EQ(ds.string(makeTag(0x0010, 0x0010)), "Fixture^Codec") << name;
        EXPECT_EQ(ds.uint16(tags::rows), 48) << name;
        // An encapsulated file yields its single frame here; a native one keeps its pixels as an
        // ordinary value and has no compressed frames.
        EXPECT_EQ(ds.compressedFrames().size(), syntax.isEncapsulated() ? 1u : 0u) << name;
        EXPECT_FALSE(ds.contains(tags::transferSyntaxUID)) << name;
    }
}

}  // namespace
}  // namespace cardenor::test
