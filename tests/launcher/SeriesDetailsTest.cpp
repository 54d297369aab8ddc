// The DICOM tag rows of a series: reading, value texts, names and filter.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/Failure.h"
#include "launcher/SeriesDetails.h"
#include "support/DicomBuilder.h"
#include "support/QtPrinting.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// Checks how the tag rows of a series are read from a DICOM file, turned into texts, filtered and
// shown in the viewer. The fixture writes each built body to a temporary file and wraps its path
// in a SeriesDetails with the series id 1.2.5. Reading compares that id with the Series Instance
// UID (0020,000E) in the file, so every body meant to succeed carries "1.2.5" there. Rows are then
// looked up by tag code, and a thrown Failure is reduced to its message. The viewer test also
// holds back background work, so that the states before and after loading can both be seen.
struct TagFixture : ::testing::Test {
    QTemporaryDir dir;

    SeriesDetails details(const DicomBuilder& body, const DicomBuilder::FileOptions& options = {})
    {
        // The counter gives every call its own name (f0.dcm, f1.dcm), so a test can build several
        // files without overwriting an earlier one.
        const QString path = dir.filePath(QStringLiteral("f%1.dcm").arg(files++));
        writeFile(path.toStdString(), body.file(options));
        SeriesDetails result;
        result.series.id = "1.2.5";
        // The path is both the map key and the file of the instance; the Failures test reads it
        // back from there to build the message it expects.
        result.series.images.insert_or_assign(path, SeriesIndex::Instance{path, 1, 1});
        return result;
    }
    static std::map<int, QString> values(const std::vector<SeriesDetails::Tag>& rows)
    {
        std::map<int, QString> map;
        // A code that came twice would keep only its last value here. Tests read the map with
        // at(), which throws for an absent tag, so a missing row fails instead of reading as an
        // empty text.
        for (const auto& row : rows) map[row.code] = row.value;
        return map;
    }
    static std::string failure(const SeriesDetails& details)
    {
        // Only Failure is caught; any other exception leaves the helper and fails the test. "no
        // error" equals none of the expected messages, so a read that wrongly succeeds shows up in
        // the comparison.
        try {
            details.readTags();
        } catch (const Failure& error) {
            return error.message();
        }
        return "no error";
    }
    int files = 0;
};

// Changes the transfer syntax alone and leaves the other options at their defaults, under which
// the file is written as 1.2.840.10008.1.2.1.
DicomBuilder::FileOptions syntax(const char* uid)
{
    DicomBuilder::FileOptions options;
    options.transferSyntaxUID = uid;
    return options;
}

}  // namespace

TEST_F(TagFixture, RowsAndValueTexts)
{
    DicomBuilder body;
    std::vector<DicomBuilder> items(3, DicomBuilder());
    for (auto& item : items) item.text(0x00081150, "UI", "1.2");
    // Each element stands for one case of the value text: a trailing space to trim, a value of
    // spaces only, one of zero bytes only, and a zero byte in the middle that makes the text a
    // byte count.
    body.text(0x00080060, "CS", "PT")
        .text(0x00100010, "PN", "DOE^JANE ")
        .text(0x00100020, "LO", "    ")
        .element(0x00100030, "DA", Bytes{0, 0})
        .element(0x00101000, "LO", Bytes{'A', 'B', 0, 'C'})
        .text(0x0020000E, "UI", "1.2.5")
        .us(0x00280010, {512})
        .us(0x00280101, {12})
        .element(0x00291010, "OB", Bytes(5000, 'A'))
        .us(0x00291020, {65})
        .sequence(0x00540016, items);  // Radiopharmaceutical Information: its items are kept
    const std::vector<SeriesDetails::Tag> rows = details(body).readTags();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().code, 0x00020010);
    EXPECT_EQ(rows.front().label(), "(0002,0010)");
    EXPECT_EQ(rows.front().name, "Transfer Syntax UID");
    EXPECT_EQ(rows.front().value, "1.2.840.10008.1.2.1");
    // Starts at 2, so the first comparison is rows[1] with rows[2]; the transfer syntax row in
    // front is checked by its position instead. The strict comparison also rules out two rows with
    // the same code.
    for (std::size_t i = 2; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].code, rows[i].code);

    const auto texts = values(rows);
    EXPECT_EQ(texts.at(0x00540016), "Sequence \u00B7 3 items");
    EXPECT_EQ(texts.at(0x00100010), "DOE^JANE");
    EXPECT_EQ(texts.at(0x00100020), "\u2014");
    EXPECT_EQ(texts.at(0x00100030), "\u2014");
    EXPECT_EQ(texts.at(0x00101000), "4 bytes");
    EXPECT_EQ(texts.at(0x00280010), "512");
    EXPECT_EQ(texts.at(0x00280101), "12");
    // All 5000 bytes are a printable 'A', yet the row gives their number and not the text.
    EXPECT_EQ(texts.at(0x00291010), "5000 bytes");
    // Outside the numeric tags a binary value reads as Latin-1 text.
    EXPECT_EQ(texts.at(0x00291020), "A");

    std::map<int, QString> names;
    for (const auto& row : rows) names[row.code] = row.name;
    EXPECT_EQ(names.at(0x00100010), "Patient Name");
    EXPECT_EQ(names.at(0x00280010), "Rows");
    // A tag without a known name still gets its row, with an empty name.
    EXPECT_EQ(names.at(0x00291010), "");
    // The sizes pin both tables: adding or removing an entry means changing the number here too.
    EXPECT_EQ(SeriesDetails::tagNames().size(), 39u);
    EXPECT_EQ(SeriesDetails::numericTags().size(), 7u);
}

TEST_F(TagFixture, EncapsulatedPixelDataAndTheReadSyntax)
{
    DicomBuilder body;
    // The offsets count from the first fragment's item header: 8 header bytes and 8 data bytes put
    // the second fragment at 16.
    body.text(0x0020000E, "UI", "1.2.5").text(0x00280008, "IS", "2").encapsulated({Bytes(8, 1), Bytes(6, 2)}, {0, 16});
    const auto rows = details(body, syntax("1.2.840.10008.1.2.4.50")).readTags();
    EXPECT_EQ(rows.front().value, "1.2.840.10008.1.2.4.50");
    EXPECT_EQ(values(rows).at(0x7FE00010), "2 encapsulated frames");
    EXPECT_EQ(rows.back().name, "Pixel Data");
}

TEST_F(TagFixture, CharacterSets)
{
    // The two bytes C3 BC are one "ü" in UTF-8. Read as Latin-1 below, the same bytes become two
    // characters, which shows that the declared character set decides.
    const std::string utf8Name = "M\xC3\xBCller";
    DicomBuilder utf8;
    utf8.text(0x00080005, "CS", "ISO_IR 192").text(0x00100010, "PN", utf8Name).text(0x0020000E, "UI", "1.2.5");
    EXPECT_EQ(values(details(utf8).readTags()).at(0x00100010), QString::fromUtf8("M\u00FCller"));
    DicomBuilder latin;
    latin.text(0x00080005, "CS", "ISO_IR 100").text(0x00100010, "PN", utf8Name).text(0x0020000E, "UI", "1.2.5");
    EXPECT_EQ(values(details(latin).readTags()).at(0x00100010), QString::fromLatin1(utf8Name.c_str()));
    DicomBuilder broken;  // not UTF-8: counts as bytes
    // A lone FC is "ü" in Latin-1 but invalid in UTF-8. The value is not guessed at: M, FC, l, l,
    // e and r give "6 bytes".
    broken.text(0x00080005, "CS", "ISO_IR 192").text(0x00100010, "PN", "M\xFCller").text(0x0020000E, "UI", "1.2.5");
    EXPECT_EQ(values(details(broken).readTags()).at(0x00100010), "6 bytes");
}

TEST_F(TagFixture, Failures)
{
    SeriesDetails empty;
    empty.series.id = "1.2.5";
    EXPECT_EQ(failure(empty), "No representative image in this series.");
    DicomBuilder other;
    other.text(0x0020000E, "UI", "9.9");
    // Kept in a variable because the expected message needs the path of this very file, whose UID
    // 9.9 differs from the id 1.2.5.
    const SeriesDetails moved = details(other);
    EXPECT_EQ(failure(moved), "A source file no longer matches the selected series: \u201C" +
                                  moved.series.images.begin()->second.file.toStdString() + "\u201D.");
}

TEST(SeriesTagFilter, MatchesLabelNameOrValueIgnoringCase)
{
    const SeriesDetails::Tag name{0x00100010, "Patient Name", "DOE"};
    const SeriesDetails::Tag rows{0x00280010, "Rows", "512"};
    const SeriesDetails::Tag modality{0x00080060, "Modality", "CT"};
    // The expected flags stand in the order name, rows, modality. "0010" is found in the labels
    // (0010,0010) and (0028,0010) but not in (0008,0060); "ct" is found only in the value "CT".
    for (const auto& [query, expected] : std::vector<std::pair<QString, std::vector<bool>>>{
             {"", {true, true, true}},
             {"0010", {true, true, false}},
             {"patient", {true, false, false}},
             {"ct", {false, false, true}},
             {"(0008,", {false, false, true}}}) {
        EXPECT_EQ((std::vector<bool>{tagMatches(name, query), tagMatches(rows, query), tagMatches(modality, query)}),
                  expected)
            << query.toStdString();
    }
    // The literal is split because a hex escape takes every hex digit that follows: "\x01B" would
    // be the single character 0x1B.
    EXPECT_TRUE(hasHiddenControlCharacters(QString::fromLatin1("A\x01" "B")));
    EXPECT_FALSE(hasHiddenControlCharacters("A\tB\nC\r"));
}

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QHeaderView>
#include <QTableView>

#include "launcher/views/SeriesTagViewer.h"
#include "support/ManualScheduler.h"

TEST_F(TagFixture, ViewerShowsRowsOrTheFailure)
{
    // Queued work waits here until runAllWork(), which makes the loading state below observable.
    ScopedManualScheduler pool;
    SeriesDetails empty;
    empty.series.id = "1.2.5";
    empty.series.name = "CT WB";
    empty.series.modality = "CT";
    SeriesTagViewer failing(empty);
    EXPECT_EQ(failing.size(), QSize(700, 465));
    // The viewer is never shown, so isVisible() would be false for all its children. isHidden()
    // tells which of them were hidden on purpose.
    EXPECT_FALSE(failing.busyIndicator()->isHidden());
    EXPECT_TRUE(failing.table()->isHidden());
    pool->runAllWork();
    EXPECT_EQ(failing.error(), "No representative image in this series.");
    EXPECT_EQ(failing.errorLabel()->text(), "No representative image in this series.");
    EXPECT_TRUE(failing.busyIndicator()->isHidden());
    EXPECT_TRUE(failing.table()->isHidden());
    EXPECT_EQ(SeriesTagViewer::summaryText(empty.series), "CT \u00B7 0 frames \u00B7 Representative source image");

    DicomBuilder body;
    body.text(0x00100010, "PN", "<b>DOE</b>").text(0x0020000E, "UI", "1.2.5").us(0x00280010, {512});
    SeriesTagViewer viewer(details(body));
    pool->runAllWork();
    ASSERT_TRUE(viewer.tags());
    EXPECT_FALSE(viewer.table()->isHidden());
    const QAbstractItemModel* model = viewer.table()->model();
    // Three elements were written; the fourth row is the transfer syntax at index 0, which puts
    // the patient name at index 1.
    ASSERT_EQ(model->rowCount(), 4);
    // Markup in a value stays plain data and is not interpreted or stripped.
    EXPECT_EQ(model->index(1, 2).data().toString(), "<b>DOE</b>");
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Tag");
    EXPECT_EQ(viewer.table()->horizontalHeader()->sectionSize(0), 106);
    viewer.filterField()->setText("0010");
    // "0010" is in the labels (0002,0010), (0010,0010) and (0028,0010); only (0020,000E) drops
    // out.
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0, 0).data().toString(), "(0002,0010)");  // by its label
    viewer.filterField()->setText("rows");
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 2).data().toString(), "512");
}
