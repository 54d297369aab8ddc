#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "core/Failure.h"
#include "database/DicomRewrite.h"
#include "database/StudyHeaderOverrides.h"
#include "dicom/DICOMReader.h"
#include "support/DicomBuilder.h"

namespace cardenor::test {
namespace {

using namespace DatabaseFiles;

constexpr std::uint32_t patientNameTag = 0x00100010;

std::shared_ptr<const ByteBuffer> buffer(const Bytes& bytes) { return ByteBuffer::adopt(bytes); }
Bytes bytesOf(const std::shared_ptr<const ByteBuffer>& b) { return Bytes(b->data(), b->data() + b->size()); }

// A file with a group length, a patient name at the top level and inside a
// sequence item, and pixel data.
DicomBuilder sample(Encoding encoding = Encoding::explicitLE)
{
    DicomBuilder item(encoding);
    item.text(patientNameTag, "PN", "DOE^JANE");
    DicomBuilder b(encoding);
    b.element(0x00080000, "UL", b.number32(20))
        .text(0x00080020, "DA", "20240101")
        .text(0x00081030, "LO", "PET CT")
        .sequence(0x00081110, {item})
        .text(patientNameTag, "PN", "DOE^JANE")
        .text(0x00100030, "DA", "19700101")
        .element(0x7FE00010, "OW", Bytes{1, 2, 3, 4});
    return b;
}

Dataset parse(const std::shared_ptr<const ByteBuffer>& b) { return DICOMReader(b).readDataset(); }

std::string inflateBody(const Bytes& deflated)
{
    z_stream stream{};
    inflateInit2(&stream, -15);
    std::string out(1 << 20, '\0');
    stream.next_in = const_cast<Bytef*>(deflated.data());
    stream.avail_in = uInt(deflated.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

TEST(Anonymizing, BlanksValuesInPlaceAtEveryDepth)
{
    const Bytes input = sample().file();
    const Bytes output = bytesOf(anonymizedData(buffer(input), {patientNameTag, 0x00100030}));
    ASSERT_EQ(output.size(), input.size());
    const std::string before(input.begin(), input.end()), after(output.begin(), output.end());
    EXPECT_NE(before.find("DOE^JANE"), before.rfind("DOE^JANE"));  // top level and in the item
    EXPECT_EQ(after.find("DOE^JANE"), std::string::npos);
    EXPECT_EQ(after.find("19700101"), std::string::npos);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < input.size(); ++i)
        if (input[i] != output[i]) {
            ++changed;
            EXPECT_EQ(output[i], 0x20);
        }
    EXPECT_EQ(changed, 8u + 8u + 8u);
    const Dataset d = parse(buffer(output));
    EXPECT_EQ(d.string(makeTag(0x0008, 0x1030)), "PET CT");

    // A clear-set tag that is absent changes nothing.
    EXPECT_EQ(bytesOf(anonymizedData(buffer(input), {0x00080080})), input);
}

TEST(Anonymizing, DeflatedBodiesAreReDeflated)
{
    const DicomBuilder builder = sample();
    const Bytes input = builder.file({.deflate = true});
    const Bytes plain = builder.file();
    const Bytes output = bytesOf(anonymizedData(buffer(input), {patientNameTag}));
    // Everything up to the end of the meta group is kept.
    DICOMReader reader(buffer(input));
    reader.readDataset();
    const std::size_t start = reader.datasetStart;
    ASSERT_GE(output.size(), start);
    EXPECT_TRUE(std::equal(input.begin(), input.begin() + std::ptrdiff_t(start), output.begin()));
    EXPECT_EQ(output.size() % 2, 0u);
    const std::string body = inflateBody(Bytes(output.begin() + std::ptrdiff_t(start), output.end()));
    std::string expected(builder.body().begin(), builder.body().end());
    for (std::size_t at = expected.find("DOE^JANE"); at != std::string::npos; at = expected.find("DOE^JANE"))
        expected.replace(at, 8, "        ");
    EXPECT_EQ(body, expected);
    EXPECT_EQ(parse(buffer(output)).string(makeTag(0x0008, 0x1030)), "PET CT");
}

TEST(HeaderEdits, NothingToWriteReturnsTheSameBytes)
{
    const auto input = buffer(sample().file());
    EXPECT_EQ(editedData(input, std::nullopt, {}, std::nullopt), input);
    StudyHeaderOverrides overrides;
    overrides.patient = QStringLiteral("ROE^RICHARD");
    EXPECT_EQ(editedData(input, overrides, {patientNameTag}, std::nullopt), input);
}

TEST(HeaderEdits, ReplaceInsertAndDropInTagOrder)
{
    StudyHeaderOverrides overrides;
    overrides.date = QStringLiteral("2024-03-05");
    overrides.sex = QStringLiteral("F");                    // absent in the file: inserted in order
    overrides.comment = QStringLiteral("Follow-up");        // beyond every element but pixel data
    const auto output = editedData(buffer(sample().file()), overrides, {}, QStringLiteral("1.2.345"));
    const Dataset d = parse(output);
    EXPECT_EQ(d.string(makeTag(0x0008, 0x0020)), "20240305");
    EXPECT_EQ(d.string(makeTag(0x0010, 0x0040)), "F");
    EXPECT_EQ(d.string(makeTag(0x0032, 0x4000)), "Follow-up");
    EXPECT_EQ(d.string(makeTag(0x0020, 0x000D)), "1.2.345");
    EXPECT_FALSE(d.contains(makeTag(0x0008, 0x0000)));  // group length dropped
    EXPECT_EQ(d.string(patientNameTag), "DOE^JANE");
    EXPECT_EQ(d.value(makeTag(0x7FE0, 0x0010))->size(), 4u);
    EXPECT_TRUE(d.contains(makeTag(0x0008, 0x1110)));  // the sequence is copied whole

    // Elements come out in ascending tag order.
    std::vector<Tag> order;
    DICOMReader reader(output);
    reader.onTopLevelElement = [&](Tag tag, ByteRange) { order.push_back(tag); };
    reader.readDataset();
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // The UID of odd length is padded with NUL, not a space.
    const auto uid = d.value(makeTag(0x0020, 0x000D));
    EXPECT_EQ(uid->size(), 8u);
    EXPECT_EQ(uid->back(), 0x00);
}

TEST(HeaderEdits, CharacterSets)
{
    StudyHeaderOverrides overrides;
    overrides.patient = QStringLiteral("Müller^Hans");

    // No character set: "ISO_IR 192" is inserted and the name written in UTF-8.
    Dataset d = parse(editedData(buffer(sample().file()), overrides, {}, std::nullopt));
    EXPECT_EQ(d.string(makeTag(0x0008, 0x0005)), "ISO_IR 192");
    EXPECT_EQ(d.value(patientNameTag)->size(), 12u);

    DicomBuilder latin1(Encoding::explicitLE);
    latin1.text(0x00080005, "CS", "ISO_IR 100").text(patientNameTag, "PN", "X");
    d = parse(editedData(buffer(latin1.file()), overrides, {}, std::nullopt));
    const auto name = d.value(patientNameTag);
    ASSERT_EQ(name->size(), 12u);
    EXPECT_EQ((*name)[1], 0xFC);  // ü in Latin-1
    EXPECT_EQ(name->back(), 0x20);

    DicomBuilder japanese(Encoding::explicitLE);
    japanese.text(0x00080005, "CS", "ISO 2022 IR 87").text(patientNameTag, "PN", "X");
    try {
        editedData(buffer(japanese.file()), overrides, {}, std::nullopt);
        FAIL();
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), "An edited value cannot be written in this DICOM file’s character set.");
    }
}

TEST(HeaderEdits, LongValuesAndOtherByteOrders)
{
    StudyHeaderOverrides overrides;
    overrides.comment = QString(70000, QLatin1Char('c'));
    try {
        editedData(buffer(sample().file()), overrides, {}, std::nullopt);
        FAIL();
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), "The edited DICOM value is too long.");
    }
    const Dataset implicit = parse(editedData(buffer(sample(Encoding::implicitLE).file()), overrides, {}, std::nullopt));
    EXPECT_EQ(implicit.value(makeTag(0x0032, 0x4000))->size(), 70000u);

    const auto bigEndian = editedData(buffer(sample(Encoding::bigEndian).file()), std::nullopt, {}, QStringLiteral("1.2"));
    EXPECT_EQ(parse(bigEndian).string(makeTag(0x0020, 0x000D)), "1.2");
    const std::string text(bigEndian->data(), bigEndian->data() + bigEndian->size());
    EXPECT_NE(text.find(std::string("\x00\x20\x00\x0D" "UI\x00\x04" "1.2", 11)), std::string::npos);
}

TEST(HeaderEdits, ARepeatedEditedTagKeepsOneElement)
{
    DicomBuilder b(Encoding::explicitLE);
    b.text(patientNameTag, "PN", "A").text(patientNameTag, "PN", "B").text(0x00100020, "LO", "ID");
    StudyHeaderOverrides overrides;
    overrides.patient = QStringLiteral("C");
    std::vector<Tag> order;
    DICOMReader reader(editedData(buffer(b.file()), overrides, {}, std::nullopt));
    reader.onTopLevelElement = [&](Tag tag, ByteRange) { order.push_back(tag); };
    const Dataset d = reader.readDataset();
    EXPECT_EQ(order, (std::vector<Tag>{patientNameTag, 0x00100020}));
    EXPECT_EQ(d.string(patientNameTag), "C");
}

}  // namespace
}  // namespace cardenor::test
