#include <gtest/gtest.h>

#include <sys/stat.h>

#include <archive.h>
#include <archive_entry.h>

#include <iconv.h>
#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>

#include "core/Failure.h"
#include "database/StudyExport.h"
#include "dicom/DICOMReader.h"
#include "platform/Folders.h"
#include "platform/PrivateFiles.h"
#include "support/ByteTesting.h"
#include "support/DicomBuilder.h"
#include "support/FileSizeLimit.h"

namespace cardenor::test {
namespace {

namespace fs = std::filesystem;
using namespace DatabaseFiles;

constexpr std::uint32_t patientName = 0x00100010, otherNames = 0x00101001, telephones = 0x00102154;

// Bytes converted by glibc's iconv; null when they do not convert.
QByteArray iconvConverted(const char* from, const char* to, const QByteArray& bytes)
{
    const iconv_t converter = iconv_open(to, from);
    if (converter == iconv_t(-1)) return {};
    QByteArray out(bytes.size() * 4 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    char* written = out.data();
    std::size_t inLeft = std::size_t(bytes.size()), outLeft = std::size_t(out.size());
    bool done = iconv(converter, &in, &inLeft, &written, &outLeft) != std::size_t(-1);
    done = done && iconv(converter, nullptr, nullptr, &written, &outLeft) != std::size_t(-1);
    iconv_close(converter);
    if (!done) return {};
    out.truncate(qsizetype(written - out.data()));
    return out.isNull() ? QByteArray("") : out;
}

// An exported file's bytes with its body inflated when it is deflated, and
// where each value lies in them.
struct ExportedFile {
    struct Value {
        Tag tag;
        ByteRange range;
    };
    std::string bytes;
    std::vector<Value> values;
};

// Throws the reader's ImportError when the file does not read.
ExportedFile readExported(const Bytes& file)
{
    DICOMReader outer(file);
    outer.readDataset();
    const bool deflated = outer.syntax == TransferSyntax::deflated;
    const std::shared_ptr<const ByteBuffer> body =
        deflated ? inflateDataset(ByteSpan(file).subspan(outer.datasetStart))
                 : ByteBuffer::adopt(Bytes(file.begin() + std::ptrdiff_t(outer.datasetStart), file.end()));
    ExportedFile read{std::string(file.begin(), file.begin() + std::ptrdiff_t(outer.datasetStart)), {}};
    read.bytes.append(body->data(), body->data() + body->size());
    DICOMReader reader(body);
    reader.syntax = deflated ? TransferSyntax(TransferSyntax::explicitLE) : outer.syntax;
    reader.onValue = [&](Tag tag, ByteRange range, std::string_view) {
        read.values.push_back({tag, {outer.datasetStart + range.begin, outer.datasetStart + range.end}});
    };
    reader.readItems(body->size(), 0);
    return read;
}

// One file of a study: identity, a patient name and other identifiers at the
// top level and inside a sequence item.
Bytes studyFile(const std::string& study, const std::string& series, const std::string& sop)
{
    DicomBuilder item;
    item.text(patientName, "PN", "DOE^JANE").text(otherNames, "PN", "JD^ALIAS");
    DicomBuilder b;
    b.text(0x00080018, "UI", sop)
        .sequence(0x00081110, {item})
        .text(patientName, "PN", "DOE^JANE")
        .text(0x00100020, "LO", "P1")
        .text(otherNames, "PN", "JD^ALIAS")
        .text(telephones, "SH", "555 0100")
        .text(0x0020000D, "UI", study)
        .text(0x0020000E, "UI", series)
        .element(0x7FE00010, "OW", Bytes{1, 2, 3, 4});
    return b.file();
}

// A study's file: its study, series and SOP Instance UID.
using StudyFileMaker = std::function<Bytes(const std::string&, const std::string&, const std::string&)>;

class StudyExportTest : public ::testing::Test {
protected:
    // A study record with `count` files of one series written under the source folder.
    StudyRecord study(const std::string& id, const QString& patientID, int count, const StudyFileMaker& file = studyFile)
    {
        StudyRecord record;
        record.id = QString::fromStdString(id);
        record.patientID = patientID;
        record.folder = source.path();
        SeriesIndex series;
        series.id = QStringLiteral("1.9");
        for (int i = 0; i < count; ++i) {
            const std::string sop = id + "." + std::to_string(i + 1);
            const QString path = source.filePath(QString::fromStdString(sop + ".dcm"));
            writeFile(path.toStdString(), file(id, "1.9", sop));
            record.files.insert(path);
            series.images[QString::fromStdString(sop)] = {path, i + 1, 1};
        }
        record.series = SeriesMap{{series.id, series}};
        return record;
    }

    // Entry name → bytes of a ZIP archive, read back with libarchive.
    static std::map<std::string, Bytes> readZip(const std::string& path)
    {
        std::map<std::string, Bytes> entries;
        std::unique_ptr<archive, decltype(&archive_read_free)> zip(archive_read_new(), &archive_read_free);
        archive_read_support_format_zip(zip.get());
        EXPECT_EQ(archive_read_open_filename(zip.get(), path.c_str(), 65536), ARCHIVE_OK);
        archive_entry* entry;
        while (archive_read_next_header(zip.get(), &entry) == ARCHIVE_OK) {
            Bytes data(std::size_t(archive_entry_size(entry)));
            archive_read_data(zip.get(), data.data(), data.size());
            entries[archive_entry_pathname(entry)] = data;
        }
        return entries;
    }

    QStringList destinationEntries() const
    {
        return QDir(destination.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir source, destination;
};

TEST_F(StudyExportTest, AnonymisedZipOfTwoStudiesOfOnePatient)
{
    const std::vector<StudyRecord> studies{study("1.2.1", QStringLiteral("P1"), 2), study("1.2.2", QStringLiteral("P1"), 1)};
    const QString result =
        exportStudies(studies, destination.path(), {.anonymize = true, .chosenFields = {patientName}, .zip = true});
    EXPECT_TRUE(result.startsWith(destination.filePath(QStringLiteral("DICOM Export "))));
    EXPECT_TRUE(result.endsWith(QStringLiteral(".zip")));
    EXPECT_EQ(destinationEntries(), QStringList{QFileInfo(result).fileName()});

    const auto entries = readZip(result.toStdString());
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Patient 1/Study 1/Image 1.dcm", "Patient 1/Study 1/Image 2.dcm",
                                               "Patient 1/Study 2/Image 1.dcm"}));
    const Bytes original = studyFile("1.2.1", "1.9", "1.2.1.1");
    const Bytes& copy = entries.at("Patient 1/Study 1/Image 1.dcm");
    ASSERT_EQ(copy.size(), original.size());
    const std::string text(copy.begin(), copy.end());
    for (const char* gone : {"DOE^JANE", "JD^ALIAS", "555 0100"}) EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    EXPECT_NE(text.find("P1"), std::string::npos);  // Patient ID was not chosen
}

// A study's file in which the patient's identifiers (name DOE^JANE, ID
// 0012345, born 1970-03-14) recur, each place with one form of them: the
// ID as it is, also in digits-only text values, and without its leading
// zeros; the name in other orders and cases; the birth date written as
// dates are; in standard and private texts, padded with NULs, of unknown
// VR, and in sequence items. The Study Date, Series Time, the
// radiopharmaceutical start time and the Instance Number equal forms of
// them and must stay. The study's corrected name and ID (Müller^Jürgen,
// 555123) recur in the Patient Comments, in Latin-1 as the file's character
// set; a private OB and a private UTF-16 UN value hold text.
Bytes recurringIdentifiers(Encoding encoding, bool deflate, const std::string& study, const std::string& series,
                           const std::string& sop)
{
    DicomBuilder request(encoding), dose(encoding);
    request.text(0x00401001, "SH", "0012345").text(0x00401400, "LT", "Doe^Jane");
    dose.text(0x00181072, "TM", "012345.00").text(0x00181074, "DS", "370000000");
    const std::string nulPadded("MRN 0012345\0\0\0\0\0", 16), unknown("jane\0\0doe\0", 10),
        opaque("Patient Doe, Jane 012345 19700314"), wide = utf16LE("Jane Doe 14.3.70");
    DicomBuilder b(encoding);
    b.text(0x00080005, "CS", "ISO_IR 100")
        .text(0x00080018, "UI", sop)
        .text(0x00080020, "DA", "19700314")
        .text(0x00080031, "TM", "012345")
        .text(0x00080050, "SH", "0012345")
        .text(0x00081030, "LO", "JANE DOE born 1970-03-14")
        .text(0x0008103E, "LO", "Jane Doe")
        .text(0x00090010, "LO", "ACME 1.0")
        .text(0x00091001, "SH", "JANE")
        .text(0x00091002, "LO", nulPadded)
        .element(0x00091003, "UN", Bytes(unknown.begin(), unknown.end()))
        .element(0x00091004, "OB", Bytes(opaque.begin(), opaque.end()))
        .element(0x00091005, "UN", Bytes(wide.begin(), wide.end()))
        .text(patientName, "PN", "DOE^JANE")
        .text(0x00100020, "LO", "0012345")
        .text(0x00100030, "DA", "19700314")
        .text(0x00102000, "LT", "March 14, 1970; 14 Mar 1970; 14MAR1970; 14-03-1970; 14.3.1970")
        .text(0x00104000, "LT", "J\xfcrgen M\xfcller, MRN 000555123, 03/14/1970")
        .text(0x00181030, "LO", "PET DOE whole body")
        .text(0x0020000D, "UI", study)
        .text(0x0020000E, "UI", series)
        .text(0x00200013, "IS", "0012345")
        .text(0x00204000, "LT", "MRN 12345, PID 000012345")
        .text(0x00321060, "LO", "1970.03.14")
        .text(0x00324000, "LT", "1970/03/14, 1970-3-14, 14.03.70")
        .text(0x00380010, "LO", "0012345")
        .text(0x00400254, "LO", "14.03.1970")
        .sequence(0x00400275, {request})
        .text(0x00400280, "ST", "14/03/1970; 14/03/70; 03/14/70; 700314")
        .sequence(0x00540016, {dose})
        .element(0x7FE00010, "OW", Bytes{1, 2, 3, 4});
    return b.file({.deflate = deflate});
}

// Every form of each cleared identifier, and of the study's corrected
// ones, is gone from every byte of every exported file (a deflated body
// inflated), as bytes and as UTF-16, in explicit, implicit and deflated
// files and in the ZIP export, but for the four values that must stay,
// which do.
TEST_F(StudyExportTest, AnonymisedCopiesKeepNoFormOfAClearedIdentifier)
{
    struct Syntax {
        std::string name;
        Encoding encoding;
        bool deflate;
    };
    const std::vector<Syntax> syntaxes{
        {"explicit", Encoding::explicitLE, false}, {"implicit", Encoding::implicitLE, false}, {"deflated", Encoding::explicitLE, true}};
    ExportOptions options{.anonymize = true, .chosenFields = {patientName, 0x00100020, 0x00100030}};
    std::vector<StudyRecord> studies;
    std::vector<std::pair<std::string, Bytes>> exported;
    for (std::size_t k = 0; k < syntaxes.size(); ++k) {
        const Syntax& syntax = syntaxes[k];
        studies.push_back(study("1.2." + std::to_string(k + 1), QStringLiteral("0012345"), 1,
                                [&](const std::string& id, const std::string& series, const std::string& sop) {
                                    return recurringIdentifiers(syntax.encoding, syntax.deflate, id, series, sop);
                                }));
        studies.back().metadataOverride = StudyHeaderOverrides{.patient = QStringLiteral("Müller^Jürgen"),
                                                               .patientID = QStringLiteral("555123")};
        const QString folder = exportStudies({studies.back()}, destination.path(), options);
        exported.emplace_back(syntax.name, readFile((folder + "/Study 1/Image 1.dcm").toStdString()));
    }
    options.zip = true;
    for (const auto& [name, bytes] : readZip(exportStudies(studies, destination.path(), options).toStdString()))
        exported.emplace_back("ZIP " + name, bytes);
    ASSERT_EQ(exported.size(), 6u);

    std::vector<std::string> forms{"doe^jane", "doe", "jane", "0012345", "12345", "19700314", "1970-03-14",
                                   "1970.03.14", "1970/03/14", "14.03.1970", "14/03/1970", "03/14/1970",
                                   "march 14, 1970", "14 mar 1970", "14mar1970", "14-03-1970", "14.3.1970",
                                   "1970-3-14", "14.03.70", "14/03/70", "03/14/70", "700314", "14.3.70",
                                   "m\xfcller", "j\xfcrgen", "555123"};
    for (std::size_t k = 0, n = forms.size(); k < n; ++k) forms.push_back(utf16LE(forms[k]));
    // As stored, padded to even lengths.
    const std::map<Tag, std::string> kept{{0x00080020, "19700314"}, {0x00080031, "012345"},
                                          {0x00181072, "012345.00 "}, {0x00200013, "0012345 "}};
    for (const auto& [name, file] : exported) {
        // The bytes as the file holds them, a deflated body inflated, and
        // where the kept values lie in them.
        ExportedFile read;
        ASSERT_NO_THROW(read = readExported(file)) << name;
        std::string text = read.bytes;
        for (char& c : text) c = char(std::tolower(std::uint8_t(c)));
        std::map<Tag, std::string> found;
        std::vector<ByteRange> keptRanges;
        for (const ExportedFile::Value& value : read.values) {
            if (!kept.count(value.tag)) continue;
            found[value.tag] = read.bytes.substr(value.range.begin, value.range.end - value.range.begin);
            keptRanges.push_back(value.range);
        }
        EXPECT_EQ(found, kept) << name;
        for (const std::string& form : forms)
            for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1)) {
                const bool inKept = std::any_of(keptRanges.begin(), keptRanges.end(), [&](const ByteRange& range) {
                    return at >= range.begin && at + form.size() <= range.end;
                });
                if (!inKept)
                    ADD_FAILURE() << name << ": \"" << readableBytes(form) << "\" at " << at << " in \""
                                  << readableBytes(text.substr(at >= 16 ? at - 16 : 0, 40 + form.size())) << "\"";
            }
    }
}

// Text in a file's character set ("ISO_IR 100", "ISO_IR 192" or
// "\ISO 2022 IR 87"), written and read by means of the test's own.
std::string encodedIn(const std::string& characterSet, const std::string& utf8)
{
    if (characterSet == "ISO_IR 100") return QString::fromStdString(utf8).toLatin1().toStdString();
    if (characterSet == "ISO_IR 192") return utf8;
    const QByteArray jis = iconvConverted("UTF-8", "ISO-2022-JP", QByteArray::fromStdString(utf8));
    EXPECT_FALSE(jis.isNull()) << utf8;
    return jis.toStdString();
}

// The text of a value; null when it is no well-formed text of the set.
QString decodedIn(const std::string& characterSet, std::string_view bytes)
{
    const QByteArray value(bytes.data(), qsizetype(bytes.size()));
    if (characterSet == "ISO_IR 100") return QString::fromLatin1(value);
    if (characterSet == "ISO_IR 192") return QString::fromUtf8(value);
    const QByteArray utf8 = iconvConverted("ISO-2022-JP", "UTF-8", value);
    return utf8.isNull() ? QString() : QString::fromUtf8(utf8);
}

// A file of one patient whose name recurs, in the file's character set,
// in Patient Comments and in a sequence item's comments.
Bytes namedFile(const std::string& characterSet, const std::string& name, const std::vector<std::string>& texts,
                Encoding encoding, bool deflate, const std::string& study, const std::string& series, const std::string& sop)
{
    std::string joined;
    for (const std::string& text : texts) joined += (joined.empty() ? "" : "; ") + text;
    DicomBuilder request(encoding);
    request.text(0x00401400, "LT", encodedIn(characterSet, texts.front()));
    DicomBuilder b(encoding);
    b.text(0x00080005, "CS", characterSet)
        .text(0x00080018, "UI", sop)
        .text(patientName, "PN", encodedIn(characterSet, name))
        .text(0x00100020, "LO", "P1")
        .text(0x00100030, "DA", "19620415")
        .text(0x00104000, "LT", encodedIn(characterSet, joined))
        .text(0x0020000D, "UI", study)
        .text(0x0020000E, "UI", series)
        .sequence(0x00400275, {request})
        .element(0x7FE00010, "OW", Bytes{1, 2, 3, 4});
    return b.file({.deflate = deflate});
}

// A name in Latin, Cyrillic, Greek, Chinese, Japanese and Korean letters,
// in Latin-1, UTF-8 and ISO 2022 files, is gone from every value of the
// anonymised copy, read in the file's character set in any case, and from
// its bytes; its spellings without accents and in transliteration too,
// and in ideographs, kana or Hangul written without spaces. Initials and
// the words around the name stay, and the copy's text stays readable. A
// name the reader corrected in the launcher is searched alike, in the
// file's character set, though the file holds another.
TEST_F(StudyExportTest, AnonymisedCopiesKeepNoNameInAnyAlphabet)
{
    struct Row {
        std::string characterSet;
        Encoding encoding;
        bool deflate;
        std::string name;
        std::vector<std::string> texts, gone, kept;
        std::string corrected = {};  // the name the reader set in the launcher
    };
    const std::string japanese = "Yamada^Tarou=山田^太郎=やまだ^たろう";
    const std::vector<std::string> mueller{"JÜRGEN MÜLLER", "MÜLLER", "müller", "Mueller, J.",
                                           "Muller",        "Juergen", "Jurgen"},
        muellerForms{"müller", "jürgen", "mueller", "muller", "juergen", "jurgen"},
        yamadaForms{"山田", "太郎", "やまだ", "たろう", "yamada", "tarou"};
    const std::vector<Row> rows{
        {"ISO_IR 100", Encoding::explicitLE, false, "Müller^Jürgen", mueller, muellerForms, {"J."}},
        {"ISO_IR 100", Encoding::implicitLE, false, "Müller^Jürgen", mueller, muellerForms, {"J."}},
        {"ISO_IR 192", Encoding::explicitLE, true, "Müller^Jürgen", mueller, muellerForms, {"J."}},
        // Decomposed and in full-width letters; no mark is left behind.
        {"ISO_IR 192", Encoding::implicitLE, false, "Müller^Jürgen", {"Herr Mu\xCC\x88ller", "ＭＵＬＬＥＲ ＪＵＲＧＥＮ"},
         {"muller", "\xCC\x88", "ｍｕｌｌｅｒ", "ｊｕｒｇｅｎ"}, {"Herr"}},
        {"ISO_IR 192", Encoding::explicitLE, false, "Иванов^Иван", {"ИВАНОВ ИВАН", "Пациент Иванов"}, {"иванов", "иван"},
         {"Пациент"}},
        {"ISO_IR 192", Encoding::implicitLE, false, "Παπαδόπουλος^Γιώργος", {"ΠΑΠΑΔΌΠΟΥΛΟΣ", "Γιώργος Παπαδόπουλος"},
         {"παπαδόπουλος", "γιώργος"}, {}},
        {"ISO_IR 192", Encoding::explicitLE, false, "Wang^Xiaoming=王^小明", {"患者王小明", "WANG XIAOMING"},
         {"王", "小明", "wang", "xiaoming"}, {"患者"}},
        {"ISO_IR 192", Encoding::explicitLE, false, japanese, {"山田太郎", "やまだたろう様", "YAMADA Tarou"}, yamadaForms,
         {"様"}},
        {"ISO_IR 192", Encoding::explicitLE, true, "Kim^Minjun=김^민준", {"김민준 환자", "KIM MINJUN"},
         {"김", "민준", "kim", "minjun"}, {"환자"}},
        // "厩恐梓欝": kanji whose codes are the bytes of the birth date.
        {"\\ISO 2022 IR 87", Encoding::explicitLE, true, japanese, {"山田太郎", "やまだたろう様", "Dr. 山田, seen", "厩恐梓欝"},
         yamadaForms, {"様", "Dr.", "seen", "厩恐梓欝"}},
        {"\\ISO 2022 IR 87", Encoding::implicitLE, false, japanese, {"やまだたろう様", "山田太郎"}, yamadaForms, {"様"}},
        {"\\ISO 2022 IR 87", Encoding::explicitLE, false, "Unknown^Patient", {"山田太郎様", "やまだ たろう"}, yamadaForms,
         {"様"}, japanese},
        {"ISO_IR 192", Encoding::explicitLE, true, "Unknown^Patient", {"ИВАНОВ ИВАН"}, {"иванов", "иван"}, {},
         "Иванов^Иван"},
    };
    const ExportOptions options{.anonymize = true, .chosenFields = {patientName, 0x00100020, 0x00100030}};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Row& row = rows[k];
        const std::string label = row.characterSet + " " + row.name + " " + std::to_string(k);
        StudyRecord record = study("1.3." + std::to_string(k + 1), QStringLiteral("P1"), 1,
                                         [&](const std::string& id, const std::string& series, const std::string& sop) {
                                             return namedFile(row.characterSet, row.name, row.texts, row.encoding,
                                                              row.deflate, id, series, sop);
                                         });
        if (!row.corrected.empty())
            record.metadataOverride = StudyHeaderOverrides{.patient = QString::fromStdString(row.corrected)};
        const QString folder = exportStudies({record}, destination.path(), options);
        const Bytes file = readFile((folder + "/Study 1/Image 1.dcm").toStdString());

        ExportedFile read;
        ASSERT_NO_THROW(read = readExported(file)) << label;
        // Every value read as text of the file's set, but for the pixels.
        QStringList values;
        for (const ExportedFile::Value& value : read.values) {
            if (value.tag == tags::pixelData) continue;
            const QString text = decodedIn(row.characterSet, std::string_view(read.bytes).substr(
                                                                 value.range.begin, value.range.end - value.range.begin));
            if (text.isNull())
                ADD_FAILURE() << label << ": a value that is no text of its set, tag " << std::hex << value.tag;
            values.append(text.toCaseFolded());
        }
        const std::string& bytes = read.bytes;
        for (const std::string& form : row.gone) {
            const QString folded = QString::fromStdString(form).toCaseFolded();
            for (const QString& value : values)
                if (value.contains(folded)) ADD_FAILURE() << label << ": \"" << form << "\" in \"" << value.toStdString() << "\"";
            // Its bytes, without the escape sequences around them.
            std::string encoded = encodedIn(row.characterSet, form);
            if (encoded.starts_with("\x1b$B")) encoded = encoded.substr(3, encoded.size() - 6);
            EXPECT_EQ(bytes.find(encoded), std::string::npos) << label << ": the bytes of " << form;
        }
        for (const std::string& form : row.kept)
            EXPECT_TRUE(values.join(u'\n').contains(QString::fromStdString(form).toCaseFolded())) << label << ": " << form;
    }
}

TEST_F(StudyExportTest, PlainExportWithoutEditsIsByteIdentical)
{
    const StudyRecord record = study("1.2.1", QStringLiteral("P1"), 2);
    const QString result = exportStudies({record}, destination.path(), {});
    EXPECT_EQ(readFile((result + QStringLiteral("/Study 1/Image 2.dcm")).toStdString()),
              studyFile("1.2.1", "1.9", "1.2.1.2"));
    EXPECT_EQ(destinationEntries().size(), 1);
}

TEST_F(StudyExportTest, PatientFoldersAndDuplicates)
{
    StudyRecord a = study("1.2.1", QStringLiteral(""), 1), b = study("1.2.2", QStringLiteral(""), 1);
    // A second file with the same SOP Instance UID in study a.
    const QString duplicate = source.filePath(QStringLiteral("dup.dcm"));
    writeFile(duplicate.toStdString(), studyFile("1.2.1", "1.9", "1.2.1.1"));
    a.files.insert(duplicate);
    const mode_t umask = ::umask(022);
    const QString result = exportStudies({a, b}, destination.path(), {});
    ::umask(umask);
    EXPECT_TRUE(fs::exists((result + "/Patient 1/Study 1/Image 1.dcm").toStdString()));
    // Patient data: the exporting user's alone, whatever the umask.
    for (const char* folder : {"", "/Patient 1", "/Patient 1/Study 1"})
        EXPECT_EQ(fs::status((result + folder).toStdString()).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    EXPECT_EQ(fs::status((result + "/Patient 1/Study 1/Image 1.dcm").toStdString()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists((result + "/Patient 1/Study 1/Image 2.dcm").toStdString()));
    EXPECT_TRUE(fs::exists((result + "/Patient 2/Study 2/Image 1.dcm").toStdString()));
}

TEST_F(StudyExportTest, MergedStudyCarriesItsIdentifier)
{
    StudyRecord merged;
    merged.id = QStringLiteral("9.9.9");
    merged.sourceRecords = std::vector<StudyRecord>{study("1.2.1", QStringLiteral("P1"), 1), study("1.2.2", QStringLiteral("P1"), 2)};
    const QString result = exportStudies({merged}, destination.path(), {});
    for (int m = 1; m <= 3; ++m) {
        const Bytes bytes = readFile((result + QStringLiteral("/Study 1/Image %1.dcm").arg(m)).toStdString());
        EXPECT_EQ(DICOMReader(bytes).readDataset().string(0x0020000D), "9.9.9");
    }
}

// An export stopped (its launcher went, the application quits) ends with
// CancellationError and leaves nothing: no staging folder, no archive.
TEST_F(StudyExportTest, AStoppedExportLeavesNothingBehind)
{
    const std::vector<StudyRecord> studies{study("1.2.1", QStringLiteral("P1"), 2), study("1.2.2", QStringLiteral("P2"), 2)};
    CancellationToken stop;
    stop.cancel();
    for (const bool zip : {false, true}) {
        SCOPED_TRACE(zip);
        EXPECT_THROW(exportStudies(studies, destination.path(), {.zip = zip}, stop), CancellationError);
        EXPECT_EQ(destinationEntries(), QStringList());
    }
}

TEST_F(StudyExportTest, FailuresLeaveNothingBehind)
{
    const auto message = [&](const std::vector<StudyRecord>& studies, const ExportOptions& options) {
        try {
            exportStudies(studies, destination.path(), options);
        } catch (const Failure& error) {
            return error.message();
        }
        return std::string("no error");
    };
    const StudyRecord record = study("1.2.1", QStringLiteral("P1"), 1);
    EXPECT_EQ(message({record}, {.anonymize = true}), "Choose at least one identifying field to clear before anonymising.");
    EXPECT_EQ(message({record}, {.series = QStringLiteral("4.5.6")}), "No DICOM files were found for export.");
    StudyRecord moved = record;
    writeFile(moved.files.begin()->toStdString(), studyFile("7.7.7", "1.9", "x"));
    // The sentence names the file.
    EXPECT_EQ(message({moved}, {}),
              "A source file now belongs to a different study: \u201C" + moved.files.begin()->toStdString() + "\u201D.");
    EXPECT_TRUE(destinationEntries().isEmpty());
    writeFile(moved.files.begin()->toStdString(), studyFile("1.2.1", "4.5.6", "x"));
    EXPECT_EQ(message({moved}, {.series = QStringLiteral("1.9")}),
              "A source file now belongs to a different series: \u201C" + moved.files.begin()->toStdString() + "\u201D.");
    EXPECT_TRUE(destinationEntries().isEmpty());

    EXPECT_THROW(exportStudies({record}, destination.filePath(QStringLiteral("missing")), {}), Failure);
    // A folder that holds no files (the kernel's process information) is
    // said to be one, not to be missing.
    try {
        exportStudies({record}, QStringLiteral("/proc/self"), {});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& error) {
        EXPECT_TRUE(QString::fromStdString(error.message()).startsWith(QStringLiteral("The export folder could not be created: “/proc/self/.nerith-")));
        EXPECT_TRUE(QString::fromStdString(error.message()).endsWith(QStringLiteral("(the folder “/proc/self” cannot hold files).")))
            << error.message();
    }
}

// A disk that takes the images but only part of the archive (here a file
// size limit) gives the reason and leaves nothing.
TEST_F(StudyExportTest, AnArchiveTheDiskTakesOnlyPartOfSaysWhy)
{
    const StudyRecord record = study("1.2.1", QStringLiteral("P1"), 12);
    const qint64 image = QFileInfo(*record.files.begin()).size();
    std::string said;
    {
        const test::FileSizeLimit limit(rlim_t(image + 64));
        try {
            exportStudies({record}, destination.path(), {.zip = true});
            said = "no failure";
        } catch (const Failure& error) {
            said = error.message();
        }
    }
    EXPECT_EQ(said, "The ZIP archive could not be created (" + test::FileSizeLimit::reason().toStdString() + ").");
    EXPECT_TRUE(destinationEntries().isEmpty());
}

// The export of a window that is killed: this binary again, exporting the
// study of the folder given, whose last file is a pipe that no one writes,
// so that it stops there for good. Its private folder goes where the
// parent's start looks for it, and its profile is the parent's.
TEST(StudyExportChild, ExportsUntilKilled)
{
    const QStringList given = qEnvironmentVariable("CARDENOR_EXPORT_CHILD").split(u'\n');
    if (given.size() != 4) GTEST_SKIP() << "run by StudyExportTest.AKilledExportIsRemovedAtStartAndByTheNextExport";
    qputenv("XDG_RUNTIME_DIR", given[0].toLocal8Bit());
    qputenv("XDG_DATA_HOME", given[3].toLocal8Bit());
    StudyRecord record;
    record.id = QStringLiteral("1.2.1");
    record.folder = given[2];
    SeriesIndex series;
    series.id = QStringLiteral("1.9");
    for (const QFileInfo& file : QDir(given[2]).entryInfoList(QDir::Files | QDir::System, QDir::Name)) {
        record.files.insert(file.filePath());
        series.images[file.fileName()] = {file.filePath(), std::int64_t(series.images.size() + 1), 1};
    }
    record.series = SeriesMap{{series.id, series}};
    exportStudies({record}, given[1], {});
    ADD_FAILURE() << "the export ended";
}

TEST_F(StudyExportTest, AKilledExportIsRemovedAtStartAndByTheNextExport)
{
    const StudyRecord record = study("1.2.1", QStringLiteral("P1"), 2);
    ASSERT_EQ(::mkfifo(QFile::encodeName(source.filePath(QStringLiteral("zz.dcm"))).constData(), 0600), 0);
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());

    // Exports in another process and kills it once both images are in its
    // staging folder; the folder's name, or nothing.
    const auto killedExport = [&]() -> QString {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CARDENOR_EXPORT_CHILD"),
                           runtime.path() + u'\n' + destination.path() + u'\n' + source.path() + u'\n' +
                               qEnvironmentVariable("XDG_DATA_HOME"));
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(CARDENOR_TEST_BINARY), {QStringLiteral("--gtest_filter=StudyExportChild.*")});
        if (!child.waitForStarted()) return {};
        QString staging;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const QString& name : destinationEntries())
                    if (name.startsWith(QStringLiteral(".nerith-")) &&
                        QFileInfo::exists(destination.filePath(name) + QStringLiteral("/Study 1/Image 2.dcm")))
                        staging = name;
                return !staging.isEmpty() || child.state() == QProcess::NotRunning;
            },
            60000));
        const qint64 pid = child.processId();
        ::kill(pid_t(pid), SIGKILL);
        child.waitForFinished();
        // Named after its process and this computer.
        const QString owner = QStringLiteral(".tmp%1-%2.").arg(pid).arg(QString::fromStdString(thisComputerMark()));
        EXPECT_TRUE(staging.contains(owner)) << staging.toStdString();
        return staging;
    };

    // The start after the kill.
    const QString first = killedExport();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(removeLeftoverWorkFolders(runtime.path()), 0);
    EXPECT_TRUE(destinationEntries().isEmpty()) << destinationEntries().join(u' ').toStdString();
    EXPECT_TRUE(QDir(runtime.path()).isEmpty());

    // The start after a logout or a restart, which empties the runtime
    // folder: the profile still says where the killed export staged.
    ASSERT_FALSE(killedExport().isEmpty());
    for (const QString& name : QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        ASSERT_TRUE(QDir(runtime.filePath(name)).removeRecursively());
    EXPECT_EQ(removeLeftoverWorkFolders(runtime.path()), 0);
    EXPECT_TRUE(destinationEntries().isEmpty()) << destinationEntries().join(u' ').toStdString();

    // The next export into the folder.
    ASSERT_FALSE(killedExport().isEmpty());
    const QString result = exportStudies({record}, destination.path(), {});
    EXPECT_EQ(destinationEntries(), QStringList{QFileInfo(result).fileName()});
}

}  // namespace
}  // namespace cardenor::test
