#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <string>

#include "core/Failure.h"
#include "database/DicomRewrite.h"
#include "database/StudyHeaderOverrides.h"
#include "dicom/DICOMReader.h"
#include "support/ByteTesting.h"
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
std::string text(const std::shared_ptr<const ByteBuffer>& b) { return std::string(b->data(), b->data() + b->size()); }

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
    EXPECT_TRUE(sameBytes(bytesOf(anonymizedData(buffer(input), {0x00080080})), input));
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
    EXPECT_TRUE(sameBytes(body, expected));
    EXPECT_EQ(parse(buffer(output)).string(makeTag(0x0008, 0x1030)), "PET CT");
}

// One element of a file as written, and as an anonymised copy must hold it.
struct Recurrence {
    std::uint32_t tag;
    const char* vr;
    std::string before;
    std::string after;
};

// The elements in order, with the item's elements in a Request Attributes
// Sequence among them; bytes as they are for binary VRs and UN.
DicomBuilder recurrenceFile(Encoding encoding, const std::vector<Recurrence>& elements, bool anonymised,
                            const std::vector<Recurrence>& itemElements)
{
    const auto add = [&](DicomBuilder& b, const Recurrence& element) {
        const std::string& text = anonymised ? element.after : element.before;
        const std::string_view vr(element.vr);
        if (vr == "OB" || vr == "OW" || vr == "UN")
            b.element(element.tag, element.vr, Bytes(text.begin(), text.end()));
        else
            b.text(element.tag, element.vr, text);
    };
    constexpr std::uint32_t requestAttributes = 0x00400275;
    DicomBuilder item(encoding);
    for (const Recurrence& element : itemElements) add(item, element);
    DicomBuilder b(encoding);
    bool placed = itemElements.empty();
    for (const Recurrence& element : elements) {
        if (!placed && element.tag > requestAttributes) {
            b.sequence(requestAttributes, {item});
            placed = true;
        }
        add(b, element);
    }
    if (!placed) b.sequence(requestAttributes, {item});
    return b;
}

// With pixel data: a private item that holds the ID PAT-A before it.
DicomBuilder recurrenceFile(Encoding encoding, const std::vector<Recurrence>& elements, bool anonymised)
{
    const bool pixels = std::any_of(elements.begin(), elements.end(), [](const Recurrence& e) { return e.tag == 0x7FE00010; });
    if (!pixels) return recurrenceFile(encoding, elements, anonymised, {});
    return recurrenceFile(encoding, elements, anonymised,
                          {{0x00110010, "LO", "ACME 1.0", "ACME 1.0"}, {0x00111001, "LO", "PAT-A", "     "}});
}

// The patient's name, ID and birth date are cleared wherever they recur as
// a whole value or a component of a text, in private elements and sequence
// items too; everything else stays byte for byte: other words, numbers,
// dates and UIDs of standard elements, binary values, pixel data.
TEST(Anonymizing, ClearsTheIdentifiersWhereverTheyRecur)
{
    const std::string blob("DOE^JANE\x01\x02", 10);
    const std::vector<Recurrence> elements{
        {0x00080020, "DA", "19700101", "19700101"},  // a standard date: never touched
        {0x00080050, "SH", "PAT-A", "     "},        // the whole value
        {0x00081030, "LO", "PET CT PAT-AB", "PET CT PAT-AB"},
        {0x00090010, "LO", "ACME 1.0", "ACME 1.0"},
        {0x00091011, "LO", "DOE^JANE PAT-A", "              "},
        {0x00091012, "OB", blob, blob},
        {0x00091013, "LO", "19700101", "        "},  // a private date is text
        {0x00100010, "PN", "DOE^JANE^^", "          "},
        {0x00100020, "LO", "PAT-A", "     "},
        {0x00100030, "DA", "19700101", "        "},
        {0x00200013, "IS", "7", "7"},
        {0x00204000, "LT", "Seen: DOE^JANE, 19700101.", "Seen:         ,         ."},
        {0x7FE00010, "OW", "PAT-A ", "PAT-A "},
    };
    const std::set<Tag> clearing{patientNameTag, 0x00100020, 0x00100030};
    for (const Encoding encoding : {Encoding::explicitLE, Encoding::implicitLE}) {
        const Bytes output = bytesOf(anonymizedData(buffer(recurrenceFile(encoding, elements, false).file()), clearing));
        EXPECT_TRUE(sameBytes(output, recurrenceFile(encoding, elements, true).file())) << int(encoding);
    }
    // Deflated: in the inflated body.
    const Bytes deflated =
        bytesOf(anonymizedData(buffer(recurrenceFile(Encoding::explicitLE, elements, false).file({.deflate = true})), clearing));
    DICOMReader reader(buffer(deflated));
    reader.readDataset();
    const Bytes body = recurrenceFile(Encoding::explicitLE, elements, true).body();
    EXPECT_TRUE(sameBytes(inflateBody(Bytes(deflated.begin() + std::ptrdiff_t(reader.datasetStart), deflated.end())),
                          std::string(body.begin(), body.end())));

    // A numeric ID: an instance number or a weight that equals it is no
    // identifier; with leading zeros it is one, though stored without them,
    // while numbers that merely contain its digits stay.
    const std::vector<Recurrence> numeric{
        {0x00091011, "LO", "12345", "     "},
        {0x00100020, "LO", "12345", "     "},
        {0x00101030, "DS", "12345", "12345"},
        {0x00200013, "IS", "12345", "12345"},
        {0x00204000, "LT", "ID 12345, PID 0012345; 123450 112345", "ID      , PID        ; 123450 112345"},
    };
    for (const Encoding encoding : {Encoding::explicitLE, Encoding::implicitLE}) {
        const Bytes output = bytesOf(anonymizedData(buffer(recurrenceFile(encoding, numeric, false).file()), clearing));
        EXPECT_TRUE(sameBytes(output, recurrenceFile(encoding, numeric, true).file())) << int(encoding);
    }
    // Every form, in any case, in every text whatever it looks like,
    // padded with NULs too; never in codes, dates, times, numbers or binary
    // values, whatever they hold.
    const std::string binary("JANE\x00\x01\x00" "0012345", 14);
    const std::vector<Recurrence> forms{
        {0x00080020, "DA", "19700314", "19700314"},  // Study Date
        {0x00080031, "TM", "012345", "012345"},      // Series Time
        {0x00080050, "SH", "0012345", "       "},    // digits in a text VR
        {0x00080070, "LO", "Jane Doe Imaging", "         Imaging"},
        {0x00081030, "LO", "JANE DOE born 1970-03-14", "         born           "},
        {0x0008103E, "LO", "PET DOE whole body", "PET     whole body"},
        {0x00090010, "LO", "ACME 1.0", "ACME 1.0"},
        {0x00091011, "SH", "JANE", "    "},
        {0x00091012, "UN", std::string("MRN 0012345\0\0\0\0\0", 16), std::string("MRN        \0\0\0\0\0", 16)},
        {0x00091013, "UN", std::string("JANE\0\0DOE\0", 10), std::string("    \0\0   \0", 10)},
        {0x00091014, "OB", binary, binary},
        {0x00091015, "OB", "Patient Doe, Jane 012345 19700314 ", "Patient    ,                      "},
        {0x00091016, "UN", utf16LE("Seen: Jane Doe 14.3.70"), utf16LE("Seen:                 ")},
        {0x00091017, "UN", std::string("\xfe\xff\0D\0o\0e", 8), std::string("\xfe\xff\0 \0 \0 ", 8)},  // big endian
        {0x00100010, "PN", "DOE^JANE", "        "},
        {0x00100020, "LO", "0012345", "       "},
        {0x00100030, "DA", "19700314", "        "},
        {0x00180015, "CS", "DOE", "DOE"},              // a code
        {0x00102000, "LT", "b. March 14th, 1970; 14MAR70; 1970 3 14; 14.03.1971; 3/14; 14 MAR",
         "b.                 ;        ;          ; 14.03.1971; 3/14; 14 MAR"},
        {0x00181030, "LO", "Doe-Jane_2", "   -    _2"},
        {0x00200013, "IS", "0012345", "0012345"},      // Instance Number
        {0x00204000, "LT", "MRN 12345, #000012345; x112345 JANET 19700314",
         "MRN      , #         ; x112345 JANET         "},
        {0x00321060, "LO", "1970.03.14 1970/03/14 14.03.1970", "                                "},
        {0x00324000, "LT", "14/03/1970 03/14/1970 1970-03-14T08:00", "                                T08:00"},
        {0x00380010, "LO", "0012345", "       "},       // Admission ID
        {0x00400241, "AE", "JANE", "JANE"},            // a station's AE title
        // Kanji whose JIS X 0208 codes are the bytes of the birth date and
        // of the ID are no digits.
        {0x00400280, "ST", "\x1b$B19700314!!0012345x\x1b(B", "\x1b$B19700314!!0012345x\x1b(B"},
    };
    const std::vector<Recurrence> formsItem{
        {0x00181072, "TM", "012345.00", "012345.00"},  // a start time
        {0x00401001, "SH", "0012345", "       "},        // Requested Procedure ID
    };
    for (const Encoding encoding : {Encoding::explicitLE, Encoding::implicitLE}) {
        const Bytes output =
            bytesOf(anonymizedData(buffer(recurrenceFile(encoding, forms, false, formsItem).file()), clearing));
        EXPECT_TRUE(sameBytes(output, recurrenceFile(encoding, forms, true, formsItem).file())) << int(encoding);
    }

    // An ID of one digit after its zeros: private small numbers, whose bytes
    // are printable between NULs, are no text to blank it in.
    const std::string numbers("5\0" "6\0" "5\0", 6);
    const std::vector<Recurrence> shortID{
        {0x00091020, "OW", numbers, numbers},
        {0x00100020, "LO", "0005", "    "},
        {0x00204000, "LT", "No 5", "No  "},
    };
    for (const Encoding encoding : {Encoding::explicitLE, Encoding::implicitLE}) {
        const Bytes output = bytesOf(anonymizedData(buffer(recurrenceFile(encoding, shortID, false).file()), clearing));
        EXPECT_TRUE(sameBytes(output, recurrenceFile(encoding, shortID, true).file())) << int(encoding);
    }

    // Only what the profile clears recurs cleared: a kept name stays everywhere.
    const Bytes kept = recurrenceFile(Encoding::explicitLE, elements, false).file();
    const std::string named = text(anonymizedData(buffer(kept), {0x00100020}));
    EXPECT_NE(named.find("DOE^JANE      "), std::string::npos);  // the ID after it cleared
    EXPECT_NE(named.find("Seen: DOE^JANE, 19700101."), std::string::npos);
    EXPECT_EQ(named.find("DOE^JANE PAT-A"), std::string::npos);
}

// A name is found in the text of every character set the file names, in
// any case, without its accents, in German transliteration and, in
// ideographs, kana and Hangul, wherever it occurs; blanked characters
// become spaces over their whole bytes, and ISO 2022 text stays readable:
// spaces in a one-byte set, then the escape sequence the next text needs.
// The birth date and the ID as Chinese, Japanese and Korean texts write
// them: with the year, month and day marks, in full-width digits, in kanji
// numerals and by the Japanese and Republic of China eras (昭和45年,
// しょうわ45ねん, Shōwa 45, S45.3.14, 平成元年, 民國51年), which name the birth
// date only with its month and day.
TEST(Anonymizing, DatesAndIDsAreFoundInTheirCJKForms)
{
    const auto blank = [](std::string_view text) { return std::string(text.size(), ' '); };
    const auto kept = [](const std::string& text) { return std::pair{text, text}; };
    struct Row {
        std::string characterSet, birthDate;
        std::vector<std::pair<std::string, std::string>> texts;  // before, after
    };
    const std::string jis = "\x1b$B", ascii = "\x1b(B";
    const std::vector<Row> rows{
        {"ISO_IR 192",
         "19700314",
         {{"1970年3月14日", blank("1970年3月14") + "日"},
          {"１９７０年３月１４日", blank("１９７０年３月１４") + "日"},
          {"1970년 3월 14일", blank("1970년 3월 14") + "일"},
          {"ＩＤ ００１２３４５", "ＩＤ " + blank("００１２３４５")},
          kept("1971年3月14日"),
          kept("ＩＤ １１２３４５")}},
        {"ISO_IR 192",
         "19700314",
         {{"昭和45年3月14日", blank("昭和45年3月14") + "日"},
          {"患者昭和 45年3月14日生", "患者" + blank("昭和 45年3月14") + "日生"},
          {"昭和四十五年三月十四日", blank("昭和四十五年三月十四") + "日"},
          {"㍼45年3月14日", blank("㍼45年3月14") + "日"},
          {"S45.3.14", blank("S45.3.14")},
          {"S45/3/14", blank("S45/3/14")},
          {"S.45.3.14", blank("S.45.3.14")},
          {"Ｓ４５．３．１４", blank("Ｓ４５．３．１４")},
          {"一九七〇年三月十四日", blank("一九七〇年三月十四") + "日"},
          {"千九百七十年三月十四日", blank("千九百七十年三月十四") + "日"},
          {"しょうわ45ねん3がつ14にち", blank("しょうわ45ねん3がつ14") + "にち"},
          {"ショウワ45年3月14日", blank("ショウワ45年3月14") + "日"},
          {"Shōwa 45.3.14", blank("Shōwa 45.3.14")},
          {"SHOUWA 45/03/14", blank("SHOUWA 45/03/14")},
          {"Showa 45, March 14", blank("Showa 45, March 14")},
          {"Sho\u0304wa 45-nen 3-gatsu 14-nichi", blank("Sho\u0304wa 45-nen 3-gatsu 14") + "-nichi"},
          kept("昭和46年3月14日"),
          kept("しょうわ46ねん3がつ14にち"),
          kept("Showa 46.3.14"),
          kept("Showas 45.3.14"),
          kept("S46.3.14"),
          kept("45.3.14"),
          kept("S45.3"),
          kept("一九七一年三月十四日")}},
        {"ISO_IR 192",
         "19890108",
         {{"平成元年1月8日", blank("平成元年1月8") + "日"},
          {"平成1年1月8日", blank("平成1年1月8") + "日"},
          {"平成元年一月八日", blank("平成元年一月八") + "日"},
          {"㍻元年1月8日", blank("㍻元年1月8") + "日"},
          {"H1.1.8", blank("H1.1.8")},
          {"H01.01.08", blank("H01.01.08")},
          {"へいせい元年1月8日", blank("へいせい元年1月8") + "日"},
          {"Heisei 1.1.8", blank("Heisei 1.1.8")},
          kept("平成2年1月8日"),
          kept("R1.1.8"),
          kept("H1")}},
        {"ISO_IR 192",
         "20190501",
         {{"令和元年5月1日", blank("令和元年5月1") + "日"},
          {"㋿元年5月1日", blank("㋿元年5月1") + "日"},
          {"R1.5.1", blank("R1.5.1")},
          kept("平成元年5月1日")}},
        {"ISO_IR 192",
         "19200101",
         {{"大正9年1月1日", blank("大正9年1月1") + "日"},
          {"大正九年一月一日", blank("大正九年一月一") + "日"},
          {"㍽9年1月1日", blank("㍽9年1月1") + "日"},
          {"T9.1.1", blank("T9.1.1")},
          {"Taishō 9.1.1", blank("Taishō 9.1.1")},
          kept("昭和9年1月1日")}},
        {"ISO_IR 192",
         "19050505",
         {{"明治38年5月5日", blank("明治38年5月5") + "日"},
          {"㍾38年5月5日", blank("㍾38年5月5") + "日"},
          {"M38.5.5", blank("M38.5.5")},
          kept("明治39年5月5日")}},
        {"ISO_IR 192",
         "19620415",
         {{"民國51年4月15日", blank("民國51年4月15") + "日"},
          {"民国五十一年四月十五日", blank("民国五十一年四月十五") + "日"},
          kept("民國52年4月15日")}},
        // 昭和４５年３月１４日 and 昭和四十五年三月十四日 in JIS X 0208; the
        // spaces in ASCII, then the escape sequence 日 needs.
        {"\\ISO 2022 IR 87",
         "19700314",
         {{jis + "><OB#4#5G/#37n#1#4F|" + ascii, std::string(18, ' ') + jis + "F|" + ascii},
          {jis + "><OB;M==8^G/;07n==;MF|" + ascii, std::string(20, ' ') + jis + "F|" + ascii},
          kept(jis + "><OB" + ascii + "46" + jis + "G/#37n#1#4F|" + ascii)}},
    };
    const std::set<Tag> clearing{0x00100020, 0x00100030};
    for (const Row& row : rows) {
        std::string before, after;
        for (const auto& [text, blanked] : row.texts) {
            before += (before.empty() ? "" : "; ") + text;
            after += (after.empty() ? "" : "; ") + blanked;
        }
        const std::vector<Recurrence> elements{
            {0x00080005, "CS", row.characterSet, row.characterSet},
            {0x00100020, "LO", "0012345", "       "},
            {0x00100030, "DA", row.birthDate, "        "},
            {0x00104000, "LT", before, after},
        };
        const Bytes output =
            bytesOf(anonymizedData(buffer(recurrenceFile(Encoding::explicitLE, elements, false).file()), clearing));
        EXPECT_TRUE(sameBytes(output, recurrenceFile(Encoding::explicitLE, elements, true).file()))
            << row.characterSet << " " << row.birthDate;
    }
}

TEST(Anonymizing, NamesAreFoundInTheFilesCharacterSets)
{
    struct Row {
        std::string characterSet;
        std::string name;
        std::vector<std::pair<std::string, std::string>> texts;  // before, after
    };
    const std::string jis = "\x1b$B", ascii = "\x1b(B", ksx = "\x1b$)C";
    const std::vector<Row> rows{
        {"ISO_IR 100",
         "M\xFCller^J\xFCrgen",
         {{"J\xDCRGEN M\xDCLLER, Mueller J., Muller, Jurgen, JUERGEN", "             ,         J.,       ,       ,        "}}},
        {"ISO_IR 100", "Wei\xDF^Hans", {{"WEISS, Weiss", "     ,      "}}},
        {"ISO_IR 192", "Weiß^Hans", {{"WEIẞ, WEISS", "      ,      "}}},
        // Decomposed and in full-width letters: a mark goes with its letter.
        {"ISO_IR 192",
         "Müller^José",
         {{"Mu\xCC\x88ller Jose\xCC\x81, ＭＵＬＬＥＲ Ｊ.", std::string(8, ' ') + " " + std::string(6, ' ') + ", " +
                                                          std::string(18, ' ') + " Ｊ."}}},
        {"ISO_IR 192", "Griffin^Anna", {{"Dr. Griﬃn", "Dr.        "}}},  // a ligature folds to its letters
        {"ISO_IR 192", "Иванов^Иван", {{"ИВАНОВ И.", "             И."}}},
        {"ISO_IR 192", "Παπαδόπουλος^Γιώργος", {{"ΠΑΠΑΔΌΠΟΥΛΟΣ ΓΙΏΡΓΟΣ", std::string(24, ' ') + " " + std::string(14, ' ')}}},
        {"ISO_IR 192",
         "Yamada^Tarou=山田^太郎=やまだ^たろう",
         {{"山田太郎様 やまだたろう TAROU", std::string(12, ' ') + "様 " + std::string(18, ' ') + "      "}}},
        {"ISO_IR 192", "김^민준", {{"김민준 님", std::string(9, ' ') + " 님"}}},
        {"\\ISO 2022 IR 87",
         "Yamada^Tarou=" + jis + ";3ED" + ascii + "^" + jis + "B@O:" + ascii + "=" + jis + "$d$^$@" + ascii + "^" + jis +
             "$?$m$&" + ascii,
         {{jis + ";3EDB@O:MM" + ascii, std::string(8, ' ') + jis + "MM" + ascii},
          {jis + "$d$^$@" + ascii + ", seen", std::string(12, ' ') + ", seen"},
          {jis + "MM;3EDMM" + ascii, std::string(6, ' ') + jis + "MM" + ascii}}},
        {"ISO_IR 13", "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3", {{"\xD4\xCF\xC0\xDE\xC0\xDB\xB3 SAN", "        SAN"}}},
        // 患者王小明 and a four-byte character, in GB18030 and in GBK.
        {"GB18030",
         "\xCD\xF5^\xD0\xA1\xC3\xF7",
         {{"\xBB\xBC\xD5\xDF\xCD\xF5\xD0\xA1\xC3\xF7 \x94\x39\xFC\x36", "\xBB\xBC\xD5\xDF      \x20\x94\x39\xFC\x36"}}},
        {"GBK", "\xCD\xF5^\xD0\xA1\xC3\xF7", {{"\xBB\xBC\xD5\xDF\xCD\xF5\xD0\xA1\xC3\xF7", "\xBB\xBC\xD5\xDF      "}}},
        {"\\ISO 2022 IR 149",
         ksx + "\xB1\xE8^" + ksx + "\xB9\xCE\xC1\xD8",
         {{ksx + "\xB1\xE8\xB9\xCE\xC1\xD8 \xB4\xD4", ksx + std::string(6, ' ') + " \xB4\xD4"}}},
    };
    const std::set<Tag> clearing{patientNameTag};
    for (const Row& row : rows) {
        const std::uint32_t textTags[] = {0x00104000, 0x00204000, 0x00324000};
        std::vector<Recurrence> elements{{0x00080005, "CS", row.characterSet, row.characterSet},
                                         {patientNameTag, "PN", row.name, std::string(row.name.size(), ' ')}};
        for (std::size_t k = 0; k < row.texts.size(); ++k)
            elements.push_back({textTags[k], "LT", row.texts[k].first, row.texts[k].second});
        const Bytes output =
            bytesOf(anonymizedData(buffer(recurrenceFile(Encoding::explicitLE, elements, false).file()), clearing));
        EXPECT_TRUE(sameBytes(output, recurrenceFile(Encoding::explicitLE, elements, true).file()))
            << row.characterSet << " " << readableBytes(row.texts.front().first);
    }

    // A sequence item's own Specific Character Set holds for its values, the
    // identifiers among them too, and for the items nested in it, and the
    // file's again after the sequence: Other Patient IDs items written in
    // another set than the file, each with a Referenced Patient item.
    struct ItemRow {
        std::string fileSet, itemSet;
        std::vector<Recurrence> top, item, nested, after;
    };
    const std::string pn = "Иванов^Иван";
    const std::string jisName = "Yamada^Tarou=" + jis + ";3ED" + ascii + "^" + jis + "B@O:" + ascii;
    const std::vector<ItemRow> itemRows{
        {"ISO_IR 100",
         "ISO_IR 192",
         {{patientNameTag, "PN", "M\xFCller^J\xFCrgen", std::string(13, ' ')}},
         {{patientNameTag, "PN", pn, std::string(pn.size(), ' ')},
          {0x00104000, "LT", "ИВАНОВ И., JÜRGEN", std::string(12, ' ') + " И., " + std::string(7, ' ')}},
         {{0x00104000, "LT", "MÜLLER, Иван", std::string(7, ' ') + ", " + std::string(8, ' ')}},
         {{0x00104000, "LT", "J\xDCRGEN M\xDCLLER", std::string(13, ' ')}}},
        {"ISO_IR 100",
         "\\ISO 2022 IR 87",
         {{patientNameTag, "PN", "Yamada^Tarou", std::string(12, ' ')}},
         {{patientNameTag, "PN", jisName, std::string(jisName.size(), ' ')},
          {0x00104000, "LT", jis + ";3EDB@O:MM" + ascii, std::string(8, ' ') + jis + "MM" + ascii}},
         {{0x00104000, "LT", jis + "B@O:" + ascii + " sama", std::string(10, ' ') + " sama"}},
         {{0x00104000, "LT", "TAROU", "     "}}},
        {"ISO_IR 192",
         "ISO_IR 100",
         {{patientNameTag, "PN", pn, std::string(pn.size(), ' ')}},
         {{patientNameTag, "PN", "M\xFCller^J\xFCrgen", std::string(13, ' ')},
          {0x00104000, "LT", "Herr M\xDCLLER", "Herr       "}},
         {{0x00104000, "LT", "J\xFCrgen", "      "}},
         {{0x00104000, "LT", "ИВАНОВ И.", std::string(12, ' ') + " И."}}},
    };
    const auto itemFile = [](Encoding encoding, const ItemRow& row, bool anonymised) {
        const auto add = [&](DicomBuilder& b, const std::vector<Recurrence>& elements) {
            for (const Recurrence& element : elements)
                b.text(element.tag, element.vr, anonymised ? element.after : element.before);
        };
        DicomBuilder nested(encoding), item(encoding), file(encoding);
        add(nested, row.nested);
        item.text(0x00080005, "CS", row.itemSet).sequence(0x00081120, {nested});
        add(item, row.item);
        file.text(0x00080005, "CS", row.fileSet);
        add(file, row.top);
        file.sequence(0x00101002, {item});
        add(file, row.after);
        return file;
    };
    for (const ItemRow& row : itemRows)
        for (const auto& [encoding, deflate] : {std::pair{Encoding::explicitLE, false}, {Encoding::implicitLE, false},
                                                {Encoding::explicitLE, true}}) {
            const Bytes output =
                bytesOf(anonymizedData(buffer(itemFile(encoding, row, false).file({.deflate = deflate})), clearing));
            DICOMReader reader(buffer(output));
            reader.readDataset();
            const Bytes rest(output.begin() + std::ptrdiff_t(reader.datasetStart), output.end());
            const Bytes expected = itemFile(encoding, row, true).body();
            EXPECT_TRUE(sameBytes(deflate ? inflateBody(rest) : std::string(rest.begin(), rest.end()),
                                  std::string(expected.begin(), expected.end())))
                << row.fileSet << " / " << row.itemSet << " " << int(encoding) << (deflate ? " deflated" : "");
        }

    // Text in UTF-16 after a byte order mark in a private value is read as
    // UTF-16, though its bytes would pass for text of the file's set:
    // "山田太郎様", its name blanked with UTF-16 spaces.
    const std::string name = "Yamada^Tarou=山田^太郎=やまだ^たろう";
    const std::vector<Recurrence> wide{
        {0x00080005, "CS", "ISO_IR 192", "ISO_IR 192"},
        {0x00090010, "LO", "ACME 1.0", "ACME 1.0"},
        {0x00091001, "UN", std::string("\xff\xfe\x71\x5c\x30\x75\x2a\x59\xce\x90\xd8\x69", 12),
         std::string("\xff\xfe \0 \0 \0 \0\xd8\x69", 12)},
        {patientNameTag, "PN", name, std::string(name.size(), ' ')},
    };
    for (const Encoding encoding : {Encoding::explicitLE, Encoding::implicitLE}) {
        const Bytes output = bytesOf(anonymizedData(buffer(recurrenceFile(encoding, wide, false).file()), clearing));
        EXPECT_TRUE(sameBytes(output, recurrenceFile(encoding, wide, true).file())) << int(encoding);
    }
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
