// Tag access: text, numbers, frame count and transfer syntaxes.
#include <cmath>

#include "DicomTestSupport.h"

namespace cardenor::test {
namespace {

constexpr Tag tagA = makeTag(0x0008, 0x0060);

// Puts the bytes unchanged under the one tag that the text and number getters below read. The
// syntax matters just to the cases that read 16-bit numbers, because it fixes their byte order.
Dataset withValue(const Bytes& bytes, TransferSyntax syntax = TransferSyntax::explicitLE)
{
    Dataset ds;
    ds.setSyntax(syntax);
    ds.setValue(tagA, bytes);
    return ds;
}

TEST(Dataset, TextIsLatin1TrimmedOfPaddingAndControls)
{
    EXPECT_EQ(withValue({'C', 'T', 0}).string(tagA), "CT");
    EXPECT_EQ(withValue({' ', ' '}).string(tagA), "");
    // Both ends are trimmed of more than spaces: 0x85 is a control character in Latin-1 and 0xA0
    // the no-break space. The backslash between A and B stays, as string() does not split the
    // value into parts.
    EXPECT_EQ(withValue({' ', 'A', '\\', 'B', ' ', '\n', 0x85, 0xA0}).string(tagA), "A\\B");
    EXPECT_EQ(withValue({0xE9}).string(tagA), "\xC3\xA9");  // é
    EXPECT_EQ(Dataset().string(tagA), "");
}

TEST(Dataset, Utf8OverridesDecodeUtf8AndRejectInvalidBytes)
{
    // A lone 0xE9 is é in Latin-1 but an unfinished sequence in UTF-8. Once the tag has its
    // override, the same byte gives an empty string instead of é. The override is set once and
    // holds for the values set after it.
    Dataset ds = withValue({0xE9});
    ds.insertUtf8Override(tagA);
    EXPECT_EQ(ds.string(tagA), "");
    ds.setValue(tagA, std::string_view("\xE2\x80\x8B Jos\xC3\xA9\xE3\x80\x80"));  // zero-width space, ideographic space
    EXPECT_EQ(ds.string(tagA), "Jos\xC3\xA9");
    ds.setValue(tagA, std::string_view("\xC0\xAF"));  // overlong
    EXPECT_EQ(ds.string(tagA), "");
}

TEST(Dataset, FloatsSkipPartsThatDoNotParse)
{
    struct Case {
        std::string value;
        std::vector<float> expected;
    };
    // Parts are split at the backslash and judged one by one, so a bad part does not spoil its
    // neighbours. 1e40 is above the largest float (about 3.4e38) and is dropped, while 1e-50
    // underflows to 0 and is kept. "+4", ".5" and "5." parse; an empty part, nan, inf, hex, a
    // double sign and a decimal comma do not.
    const Case cases[] = {
        {"0.7\\0.7", {0.7f, 0.7f}},
        {" 0.5 \\ abc \\ 2 ", {0.5f, 2.0f}},
        {"1e40\\3", {3.0f}},
        {"\t-1.5e2\\+4\\.5\\5.\\\\nan\\inf\\0x10\\+-1\\1,5", {-150.0f, 4.0f, 0.5f, 5.0f}},
        {"1e-50", {0.0f}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const Dataset ds = withValue(Bytes(c.value.begin(), c.value.end()));
        EXPECT_EQ(ds.floats(tagA), c.expected) << c.value;
        // floatValue gives the first part that parses, not the first part: "1e40\3" yields 3.
        EXPECT_EQ(ds.floatValue(tagA), c.expected.empty() ? std::nullopt : std::optional(c.expected[0])) << c.value;
    }
    EXPECT_TRUE(Dataset().floats(tagA).empty());
}

TEST(Dataset, Uint16sFollowTheByteOrderOfTheSyntax)
{
    // The bytes 00 02 read as 0x0002 = 2 in big-endian order and as 0x0200 = 512 in the two
    // little-endian syntaxes.
    EXPECT_EQ(withValue({0x00, 0x02}, TransferSyntax::bigEndian).uint16s(tagA), std::vector<std::uint16_t>{2});
    EXPECT_EQ(withValue({0x00, 0x02}).uint16s(tagA), std::vector<std::uint16_t>{512});
    EXPECT_EQ(withValue({0x00, 0x02}, TransferSyntax::implicitLE).uint16(tagA), std::optional<std::uint16_t>(512));
    // An odd length voids the whole value; the first two bytes are not returned as a number.
    EXPECT_TRUE(withValue({1, 2, 3}).uint16s(tagA).empty());
    EXPECT_EQ(withValue({1, 2, 3}).uint16(tagA), std::nullopt);
    EXPECT_EQ(withValue({}).uint16(tagA), std::nullopt);
}

TEST(Dataset, FrameCount)
{
    EXPECT_EQ(Dataset().frameCount(), 1);
    // An absent or empty value counts as one frame. The accepted range is 1 to 2048, and leading
    // zeros do not make a number too long.
    const std::pair<std::string, int> valid[] = {{"", 1}, {" 12 ", 12}, {"+3", 3}, {"2048", 2048}, {"0000000000012", 12}};
    for (const auto& [value, expected] : valid) {
        Dataset ds;
        ds.setValue(tags::numberOfFrames, value);
        EXPECT_EQ(ds.frameCount(), expected) << value;
    }
    for (std::string value : {"0", "-1", "2049", "1.0", "12a", "+", "99999999999999999999", "1 2"}) {
        Dataset ds;
        ds.setValue(tags::numberOfFrames, value);
        EXPECT_EQ(errorOf([&] { ds.frameCount(); }), "Invalid or oversized frame count") << value;
    }
}

TEST(Dataset, LaterValuesReplaceEarlierOnesAndValuesStaySorted)
{
    Dataset ds;
    // Tags go in out of order, and one goes in twice. The second value for 0010,0010 replaces "B",
    // so two entries remain, with 0008,0020 first.
    ds.setValue(makeTag(0x0010, 0x0010), "B");
    ds.setValue(makeTag(0x0008, 0x0020), "A");
    ds.setValue(makeTag(0x0010, 0x0010), "C");
    ASSERT_EQ(ds.values().size(), 2u);
    EXPECT_EQ(ds.values()[0].tag, makeTag(0x0008, 0x0020));
    EXPECT_EQ(ds.string(makeTag(0x0010, 0x0010)), "C");
}

TEST(TransferSyntax, UidsCaseOrderAndEncapsulation)
{
    EXPECT_EQ(TransferSyntax::fromUID("1.2.840.10008.1.2.4.50"), TransferSyntax::baseline);
    EXPECT_EQ(TransferSyntax(TransferSyntax::rle).rawValue(), "1.2.840.10008.1.2.5");
    // The loop casts 0 to count - 1 to the enum, so the values must have no gaps. Their order
    // counts too: those after bigEndian are the encapsulated ones, and a native syntax added
    // behind it would fail here.
    for (int i = 0; i < TransferSyntax::count; ++i) {
        const TransferSyntax syntax = TransferSyntax::Value(i);
        EXPECT_EQ(TransferSyntax::fromUID(syntax.rawValue()), syntax);
        EXPECT_EQ(syntax.isEncapsulated(), i > TransferSyntax::bigEndian);
    }
    // fromUID compares the UID whole and does not trim: a trailing space, a missing last digit or
    // an empty string finds nothing.
    for (std::string uid : {"1.2.840.10008.1.2.4.50 ", "1.2.840.10008.1.2.4.5", "1.2.840.10008.1.2.4.100", ""})
        EXPECT_EQ(TransferSyntax::fromUID(uid), std::nullopt) << uid;
}

// The length 23 is the 22 characters of the UID plus the NUL; without it the string constructor
// would stop before the NUL and the pad would not be tested.
TEST(TransferSyntax, PaddedUidInTheMetaGroupStillSelectsTheSyntax)
{
    // The text getter trims the pad, so a trailing space or NUL still selects baseline.
    for (std::string uid : {std::string("1.2.840.10008.1.2.4.50 "), std::string("1.2.840.10008.1.2.4.50\0", 23)}) {
        DicomBuilder builder;
        builder.text(0x00100010, "PN", "X");
        builder.encapsulated({{0xFF, 0xD8, 0xFF, 0xD9}});
        DICOMReader reader(builder.file({.transferSyntaxUID = uid}));
        EXPECT_EQ(reader.readDataset().syntax(), TransferSyntax::baseline);
        EXPECT_EQ(reader.syntax, TransferSyntax::baseline);
    }
    DicomBuilder builder;
    // The UID ends in the letter O, not in a zero, so it matches no syntax and comes back
    // unchanged in the message.
    EXPECT_EQ(errorOf([&] { parse(builder.file({.transferSyntaxUID = "1.2.840.10008.1.2.4.5O"})); }),
              "Unsupported transfer syntax 1.2.840.10008.1.2.4.5O");
}

}  // namespace
}  // namespace cardenor::test
