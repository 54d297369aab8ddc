/*
 * Checks how the study catalogue is written to JSON and read back. Records built here go through
 * encode or write, and return through decode, which takes the text from memory, or read, which
 * takes it from a file; both ways have to give equal records or the same failure sentence, byte
 * offset included. Qt's own JSON classes serve as an independent witness of the key names and as a
 * source of differently laid out text. The JsonReader underneath is also tested by itself, and the
 * larger generated catalogues check that work on many records keeps their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <variant>

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "database/CatalogueFile.h"
#include "database/DatabaseTesting.h"
#include "database/JsonReader.h"

namespace cardenor {
namespace {

// A record with every field set, nested values included.
StudyRecord fullRecord()
{
    // The third path carries a non-ASCII letter, quotes and a backslash, so it comes back intact
    // only if escaping and unescaping agree.
    StudyRecord r = test::record("1.2.840.1", {"/a/1.dcm", "/a/2.dcm", "/a/ü \"q\"\\.dcm"}, {"PT", "CT"});
    r.patient = QStringLiteral("MÜLLER, HANS 🩻");
    r.mergedInto = QStringLiteral("1.2.840.9");
    r.sourceRecords = std::vector<StudyRecord>{test::record("1.2.840.2", {"/b"}), test::record("1.2.840.3")};
    r.keyImageSeriesUID = QStringLiteral("1.2.840.1.99");
    r.statusName = QStringLiteral("Read");
    r.statusRGB = std::vector<double>{0.1, 0.5, 1.0};
    r.reports = std::vector<StudyReport>{{"0F3C2A8E-6B1D-4C7A-9E55-2B8D4F1A7C90", "Report.docx"},
                                         {"11111111-2222-4333-8444-555555555555", "b.pdf"}};
    // Set but empty, which is not the same as absent: the key must be written and come back as an
    // empty text. The comment in the overrides and typeOverride below are set the same way.
    r.sex = QString();
    StudyHeaderOverrides o;
    o.patient = QStringLiteral("ROE^JANE");
    o.comment = QString();
    o.modalities = std::vector<QString>{"PT", "CT"};
    r.metadataOverride = o;
    r.comment = QStringLiteral("line\nbreak\ttab");
    r.detectedType = QStringLiteral("FDG");
    r.typeOverride = QString();
    // An eighth of a second is exact in binary, so the date can be compared with == after the trip
    // through decimal text.
    r.importedAt = Date{757382400.125};
    r.classificationVersion = 2;
    r.filesPatient = FilesPatient{QStringLiteral("MÜLLER HANS"), QStringLiteral("P1"), QStringLiteral("19600101"),
                                  QStringLiteral("M"), QStringLiteral("045Y")};
    SeriesIndex s = test::series("1.2.840.1.5", {{"1.2.5.1", {"/a/1.dcm", 3, 1}}, {"/a/2.dcm", {"/a/2.dcm", -1, 20}}});
    s.info = AcquisitionInfo{"20240131", 615, "Early"};
    // The series without images is needed twice: it shows that an empty map survives, and
    // BadRecordsFailTheFile removes its keys one by one.
    r.series = SeriesMap{{s.id, s}, {"empty", test::series("empty", {})}};
    return r;
}

QJsonArray jsonOf(const std::vector<StudyRecord>& records)
{
    // Reads the text with Qt's parser instead of CatalogueFile::decode, so a key misspelled in
    // both the writer and the reader would still be noticed.
    return QJsonDocument::fromJson(CatalogueFile::encode(records)).array();
}

TEST(CatalogueFile, RoundTripKeepsEveryField)
{
    // One record with everything, one with little more than an id, and one default record, so that
    // set and absent fields stand side by side in one file.
    const std::vector<StudyRecord> records{fullRecord(), test::record("2"), StudyRecord()};
    const QByteArray json = CatalogueFile::encode(records);
    EXPECT_EQ(CatalogueFile::decode(json), records);
    EXPECT_FALSE(json.contains('\n'));  // compact
    // Other JSON writers' output (spacing, key order) reads alike.
    const QByteArray indented = QJsonDocument::fromJson(json).toJson(QJsonDocument::Indented);
    EXPECT_EQ(CatalogueFile::decode(indented), records);
}

TEST(CatalogueFile, JsonForm)
{
    const QJsonObject full = jsonOf({fullRecord()})[0].toObject();
    // Ten required keys and fourteen optional ones. A new field in the record changes this count
    // and belongs in fullRecord() as well.
    EXPECT_EQ(full.size(), 24);
    EXPECT_EQ(full["filesPatient"].toObject(), (QJsonObject{{"name", "MÜLLER HANS"}, {"id", "P1"}, {"birthDate", "19600101"},
                                                            {"sex", "M"}, {"age", "045Y"}}));
    EXPECT_EQ(full["importedAt"].toDouble(), 757382400.125);
    EXPECT_EQ(full["classificationVersion"].toInteger(), 2);
    // The fallback "absent" would show up if the key were missing, so this tells an empty text
    // from one that was not written.
    EXPECT_EQ(full["typeOverride"].toString("absent"), QString());
    EXPECT_EQ(full["reports"][0]["id"].toString(), QStringLiteral("0F3C2A8E-6B1D-4C7A-9E55-2B8D4F1A7C90"));
    // Only the overrides that are set get a key; the empty comment counts as set. Qt returns the
    // keys sorted, whatever order they were written in.
    EXPECT_EQ(full["metadataOverride"].toObject().keys(), (QStringList{"comment", "modalities", "patient"}));
    const QJsonObject series = full["series"]["1.2.840.1.5"].toObject();
    EXPECT_EQ(series.keys(), (QStringList{"id", "images", "info", "modality", "name"}));
    EXPECT_EQ(series["images"]["/a/2.dcm"].toObject(),
              (QJsonObject{{"file", "/a/2.dcm"}, {"order", -1}, {"frames", 20}}));

    // A fresh record writes its ten required keys and nothing else.
    const QJsonObject plain = jsonOf({StudyRecord()})[0].toObject();
    EXPECT_EQ(plain.keys(), (QStringList{"age", "comment", "date", "files", "folder", "id", "modalities", "patient",
                                         "patientID", "title"}));
}

TEST(CatalogueFile, NullAndUnknownKeysAndLowerCaseUuids)
{
    // importedAt comes twice, first null and then 12. A null leaves an optional field unset, and
    // the later value is taken. The unknown key is skipped with its nested contents, the repeated
    // modality collapses in the set, and 2.0 passes for an integer because it has no fraction.
    const QByteArray json = R"([{"id":"1","patient":"p","age":"","patientID":"","date":"","title":"","folder":"",
        "modalities":["CT","CT"],"files":[],"comment":"","sex":null,"importedAt":null,"series":null,
        "futureKey":{"a":[1,2,{"b":null}]},"reports":[{"id":"0f3c2a8e-6b1d-4c7a-9e55-2b8d4f1a7c90","filename":"r"}],
        "importedAt":12,"classificationVersion":2.0}])";
    const auto records = CatalogueFile::decode(json);
    ASSERT_EQ(records.size(), 1u);
    const StudyRecord& r = records[0];
    EXPECT_FALSE(r.sex);
    EXPECT_FALSE(r.series);
    EXPECT_EQ(r.modalities, std::set<QString>{"CT"});
    EXPECT_EQ(r.importedAt, Date{12});
    EXPECT_EQ(r.classificationVersion, 2);
    EXPECT_EQ(r.reports->at(0).id, QStringLiteral("0F3C2A8E-6B1D-4C7A-9E55-2B8D4F1A7C90"));
}

TEST(CatalogueFile, BadRecordsFailTheFile)
{
    QJsonObject good = jsonOf({fullRecord()})[0].toObject();
    // Decodes a file with this one record and looks for the expected words anywhere in the
    // message, so the record number before them and the byte offset after them need not be spelled
    // out. A record that decodes is a failure too.
    auto failsWith = [](const QJsonObject& record, const char* expected) {
        try {
            CatalogueFile::decode(QJsonDocument(QJsonArray{record}).toJson());
            ADD_FAILURE() << "decoded: " << expected;
        } catch (const CodingError& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
        }
    };
    for (const char* key : {"id", "patient", "age", "patientID", "date", "title", "folder", "modalities", "files",
                            "comment"}) {
        QJsonObject record = good;
        record.remove(key);
        failsWith(record, (std::string("Missing key \"") + key + "\"").c_str());
        // For a required key null counts as missing, with the same message, whereas an optional
        // key may be null.
        record[key] = QJsonValue::Null;
        failsWith(record, (std::string("Missing key \"") + key + "\"").c_str());
    }
    QJsonObject wrong = good;
    wrong["files"] = QStringLiteral("/a");
    failsWith(wrong, "Key \"files\": Expected an array");
    wrong = good;
    // Unlike 2.0, this value has a fraction and may not be silently cut to 2.
    wrong["classificationVersion"] = 2.5;
    failsWith(wrong, "Key \"classificationVersion\": Expected an integer");
    wrong = good;
    wrong["statusName"] = 1;
    failsWith(wrong, "Key \"statusName\": Expected a string");
    wrong = good;
    wrong["reports"] = QJsonArray{QJsonObject{{"id", "not-a-uuid"}, {"filename", "r"}}};
    failsWith(wrong, "Key \"reports\"");
    wrong = good;
    wrong["metadataOverride"] = QJsonObject{{"patient", 5}};
    failsWith(wrong, "Key \"metadataOverride\"");
    // Every key of a series index and of an instance is required.
    for (const char* key : {"id", "name", "modality", "info", "images"}) {
        // Qt's JSON objects are values, so the nested one is a copy: each level is taken out,
        // changed, and put back from the inside outward. Without the write-back the record would
        // stay good and decode.
        QJsonObject record = good;
        QJsonObject series = record["series"].toObject();
        QJsonObject entry = series["empty"].toObject();
        entry.remove(key);
        series["empty"] = entry;
        record["series"] = series;
        // The message names the path to the fault, outermost key first, so that a broken entry can
        // be found in a large file.
        failsWith(record, (std::string("Key \"series\": Key \"empty\": Missing key \"") + key + "\"").c_str());
    }
    for (const char* key : {"file", "order", "frames"}) {
        QJsonObject record = good;
        QJsonObject series = record["series"].toObject();
        QJsonObject entry = series["1.2.840.1.5"].toObject();
        QJsonObject images = entry["images"].toObject();
        QJsonObject image = images["1.2.5.1"].toObject();
        image.remove(key);
        images["1.2.5.1"] = image;
        entry["images"] = images;
        series["1.2.840.1.5"] = entry;
        record["series"] = series;
        // Only the end of the path is compared here, from the instance's key onward.
        failsWith(record, (std::string("Key \"1.2.5.1\": Missing key \"") + key + "\"").c_str());
    }
}

TEST(JsonReader, RejectsMalformedText)
{
    // Each text breaks one rule of the JSON grammar, among them a comma before a closing bracket,
    // a leading zero, a point or exponent without digits, an unknown escape, a raw control
    // character, half a UTF-8 sequence and a cut-off literal.
    const char* bad[] = {"",       "[",          "[1,]",        "[01]",         "[1.]",  "[\"a]",   "[\"\\x\"]",
                         "[\"\x01\"]", "[\"\xC3\"]", "[tru]",       "[1] x",        "{\"a\"}", "[\"\\u12\"]",
                         "[-]",    "[1e]",       "[{\"a\":1,}]", "[nul]"};
    for (const char* text : bad) {
        JsonReader reader(QByteArrayView(text, qsizetype(std::strlen(text))));
        // finish() is part of the check: in "[1] x" the value itself is well formed, and only the
        // look at what follows it finds the stray text.
        EXPECT_THROW(
            {
                reader.value();
                reader.finish();
            },
            CodingError)
            << text;
    }
    // A hundred thousand open brackets must run into the nesting limit and end in an ordinary
    // error, also when the value is merely skipped.
    std::string deep(100000, '[');
    JsonReader reader{QByteArrayView(deep.data(), qsizetype(deep.size()))};
    EXPECT_THROW(reader.skipValue(), CodingError);
}

TEST(JsonReader, DecodesEscapesNumbersAndLiterals)
{
    const QByteArray text = "\xEF\xBB\xBF [\"a\\\"b\\\\c\\/d\\n\\u00e9\\ud83e\\ude7b\xC3\xBC\", -0, 12, 2.0, 1e2, 0.5, "
                            "9223372036854775807, 1e300, true, false, {\"k\":null,\"m\":1}]";
    JsonReader reader(text);
    const PlistValue value = reader.value();
    reader.finish();
    const PlistArray& a = value.arrayValue();
    EXPECT_EQ(a[0].stringValue(), QStringLiteral("a\"b\\c/d\né🩻ü"));
    // Numbers without a fractional part become integers however they are written, so -0, 2.0 and
    // 1e2 give 0, 2 and 100.
    EXPECT_EQ(a[1], PlistValue(std::int64_t(0)));
    EXPECT_EQ(a[3], PlistValue(std::int64_t(2)));
    EXPECT_EQ(a[4], PlistValue(std::int64_t(100)));
    EXPECT_EQ(a[5], PlistValue(0.5));
    // The largest int64 must not pass through a double, which would round it to 2^63.
    EXPECT_EQ(a[6], PlistValue(std::int64_t(9223372036854775807)));
    // Too large for an int64, so it stays a double although it has no fraction.
    EXPECT_EQ(a[7], PlistValue(1e300));
    EXPECT_EQ(a[8], PlistValue(true));
    // The key with the null value is dropped from the dictionary.
    EXPECT_EQ(a[10], PlistValue(PlistDict{{"m", PlistValue(1)}}));
}

}  // namespace
}  // namespace cardenor

namespace cardenor {
namespace {

// A few hundred records of every shape: non-ASCII and escaped texts, empty
// and absent fields, nested values, merged sources, a repeated id, and
// series whose instances share the record's paths.
std::vector<StudyRecord> variedCatalogue(int count, int instances)
{
    const QString names[] = {QStringLiteral("MÜLLER^HANS"), QStringLiteral("Ωμέγα ΑΛΦΑ"), QStringLiteral("山田 太郎"),
                             QStringLiteral("X-RAY 🩻 \"quoted\" \\slash"), QString(), QStringLiteral("tab\tnew\nline\x01")};
    std::vector<StudyRecord> records;
    for (int r = 0; r < count; ++r) {
        // Records 5, 102, 199 and so on take the id of record 4, so the file holds repeats that
        // must stay separate records in their places.
        StudyRecord record = test::record(QStringLiteral("1.2.840.%1").arg(r % 97 == 5 ? 4 : r));  // one repeated id
        record.patient = names[r % 6];
        record.title = r % 4 ? QStringLiteral("PET/CT Ganzkörper") : QString();
        record.comment = r % 3 ? QString() : names[(r + 1) % 6];
        // The fields depend on r through different divisors, which mixes them in many combinations
        // without any randomness. For sex, r = 1 gives "F", r = 3 an empty text, and even numbers
        // leave it absent.
        if (r % 2) record.sex = r % 4 == 1 ? QStringLiteral("F") : QString();
        if (r % 5 == 0) record.importedAt = Date{7.5e8 + r * 0.125};
        if (r % 7 == 0) record.statusName = QStringLiteral("Read"), record.statusRGB = std::vector<double>{0.1, 0.5, 1};
        if (r % 9 == 0) record.reports = std::vector<StudyReport>{{"0F3C2A8E-6B1D-4C7A-9E55-2B8D4F1A7C90", names[r % 6]}};
        if (r % 11 == 0) {
            StudyHeaderOverrides overrides;
            overrides.patient = QStringLiteral("ROE^JANE");
            overrides.modalities = std::vector<QString>{"PT", "CT"};
            record.metadataOverride = overrides;
        }
        if (r % 13 == 0) record.mergedInto = QStringLiteral("1.2.840.0");
        if (r % 17 == 0) record.sourceRecords = std::vector<StudyRecord>{test::record("s1", {"/s/ä"}), StudyRecord()};
        if (r % 3 == 1) record.detectedType = QStringLiteral("FDG"), record.classificationVersion = 2;
        if (r % 3 == 2) record.typeOverride = QString();
        // One record in four has no series at all, as opposed to an empty map.
        if (r % 4 != 3) {
            SeriesMap series;
            for (int s = 0; s < 1 + r % 3; ++s) {
                SeriesIndex index = test::series(record.id + QStringLiteral(".%1").arg(s), {}, s ? "PT" : "CT");
                // The second series of a record has no value in the middle field, so absence is
                // covered inside a nested structure as well.
                index.info = AcquisitionInfo{"20240131", s == 1 ? std::nullopt : std::optional<int>(600 + s), "Early"};
                for (int i = 0; i < instances; ++i) {
                    const QString path = QStringLiteral("/data/études/%1/%2/IM%3.dcm").arg(r).arg(s).arg(i);
                    // The order starts at -1 and the frames alternate between 1 and 2: instance 0
                    // gets -1 and 1, instance 1 gets 0 and 2.
                    index.images[QStringLiteral("1.2.3.%1.%2.%3").arg(r).arg(s).arg(i)] = {path, i - 1, 1 + i % 2};
                    record.files.insert(path);
                }
                // index.id can still serve as the key here, because std::move is only a cast; the
                // contents move in the assignment, after the map entry has been found.
                series[index.id] = std::move(index);
            }
            record.series = std::move(series);
            record.modalities = {"CT", "PT"};
        }
        records.push_back(std::move(record));
    }
    return records;
}

// The text the writer gives, record by record: "[", the records joined by
// ",", "]".
QByteArray oneAtATime(const std::vector<StudyRecord>& records)
{
    // Encoding each record in a call of its own rules out any effect of one record on the next.
    // The brackets of each one-element array are cut off before joining, and an empty list gives
    // "[]".
    QByteArray text = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) text += ',';
        const QByteArray one = CatalogueFile::encode({records[i]});
        text += one.mid(1, one.size() - 2);
    }
    return text + ']';
}

// The message of the failure, or "decoded" when there is none, so that a text accepted by mistake
// shows up as a plain difference between two strings.
std::string decodeFailure(const QByteArray& text)
{
    try {
        CatalogueFile::decode(text);
    } catch (const CodingError& error) {
        return error.what();
    }
    return "decoded";
}

TEST(CatalogueFile, WritesLargeCataloguesInOrderAsOneRecordAtATime)
{
    // Many small records, a few with hundreds of instances each, and none at all: the writer may
    // split its work differently for each, but the bytes must not depend on that.
    for (const auto& records : {variedCatalogue(300, 3), variedCatalogue(40, 200), std::vector<StudyRecord>{}}) {
        const QByteArray text = CatalogueFile::encode(records);
        EXPECT_EQ(text, oneAtATime(records));
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        EXPECT_TRUE(CatalogueFile::write(records, device));
        EXPECT_EQ(device.data(), text);
        EXPECT_EQ(CatalogueFile::decode(text), records);
    }
    // A number JSON cannot hold fails the whole text, wherever it lies.
    std::vector<StudyRecord> records = variedCatalogue(200, 1);
    // The NaN sits deep in the list, so the error has to come back out from the middle of the
    // work, and from write() as well as from encode().
    records[150].statusRGB = std::vector<double>{std::nan("")};
    EXPECT_THROW(CatalogueFile::encode(records), CodingError);
    QBuffer device;
    device.open(QIODevice::WriteOnly);
    EXPECT_THROW(CatalogueFile::write(records, device), CodingError);
}

// The records read from `text` written to a file, or the sentence of the
// failure.
std::variant<std::vector<StudyRecord>, std::string> readFile(const QByteArray& text)
{
    // The folder is deleted when it goes out of scope. It is declared before the file, so the file
    // is destroyed, and with it closed, first.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Studies.json"));
    test::writeBytes(path, text);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::string("not opened");
    std::optional<QString> failure;
    try {
        // A refusal can arrive in two ways, as a sentence in failure or as a thrown CodingError.
        // Both become the string alternative, so callers compare sentences without caring which it
        // was.
        std::vector<StudyRecord> records = CatalogueFile::read(file, failure);
        if (failure) return failure->toStdString();
        return records;
    } catch (const CodingError& error) {
        return std::string(error.what());
    }
}

TEST(CatalogueFile, ReadsEveryLayoutOfTheSameRecords)
{
    const std::vector<StudyRecord> records = variedCatalogue(120, 5);
    const QByteArray compact = CatalogueFile::encode(records);
    // Qt also sorts the keys, so the fields of each record arrive in another order than the
    // writer's.
    const QByteArray indented = QJsonDocument::fromJson(compact).toJson(QJsonDocument::Indented);
    const QByteArray landed = R"([{"id":"1","patient":"p","age":"","patientID":"","date":"","title":"","folder":"",
        "modalities":["CT","CT"],"files":[],"comment":"","sex":null,"importedAt":null,"series":null,
        "futureKey":{"a":[1,2,{"b":null}]},"importedAt":12,"classificationVersion":2.0}])";
    // Spells out what the landed text must give: the empty texts are set explicitly, while the
    // fields that are null or missing there are left alone.
    StudyRecord fromLanded = test::record("1");
    fromLanded.patient = "p";
    fromLanded.age = fromLanded.patientID = fromLanded.date = fromLanded.title = fromLanded.folder = QString();
    fromLanded.modalities = {"CT"};
    fromLanded.importedAt = Date{12};
    fromLanded.classificationVersion = 2;

    const struct {
        const char* name;
        QByteArray text;
        std::vector<StudyRecord> records;
    } cases[] = {
        {"compact", compact, records},
        {"indented", indented, records},
        {"byte-order mark and spacing", "\xEF\xBB\xBF \r\n\t" + compact + " \n", records},
        {"landed keys, nulls and repeats", landed, {fromLanded}},
        {"empty", "[]", {}},
        {"empty with spacing", "\xEF\xBB\xBF [ \n ] ", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CatalogueFile::decode(c.text), c.records) << c.name;
        // Read from a file, a window at a time, alike.
        const auto read = readFile(c.text);
        // ASSERT, because std::get below would throw if the variant held the failure sentence.
        ASSERT_TRUE(std::holds_alternative<std::vector<StudyRecord>>(read)) << c.name;
        EXPECT_EQ(std::get<std::vector<StudyRecord>>(read), c.records) << c.name;
    }
}

TEST(CatalogueFile, RefusesAsTheStrictReaderDoes)
{
    const QByteArray one = CatalogueFile::encode({test::record("1")});
    // The record without the array's brackets, so that the cases can put their own punctuation
    // around it.
    const QByteArray element = one.mid(1, one.size() - 2);
    // The array, the record and 511 more brackets make 513 levels, one over the limit of 512. The
    // prefix takes 6 bytes, so the last bracket is byte 516 and the reported offset is the one
    // after it, 517.
    const QByteArray deep = QByteArray(R"([{"x":)") + QByteArray(511, '[') + QByteArray(511, ']') + "}]";
    const QByteArray bom = "\xEF\xBB\xBF";
    const std::string after = std::to_string(1 + element.size());  // the byte after the first element
    const std::string second = std::to_string(2 + element.size());  // where a second element starts
    // Faults within a record, or where a record should start, are prefixed with its number counted
    // from 1; faults between records or after the array are not. Offsets count bytes from 0, with
    // the byte-order mark included. An unterminated string is reported at the end of the text, bad
    // UTF-8 after the closing quote, and a control character at its own place: in the fourth case
    // the letter is byte 8 and the character byte 9.
    const struct {
        QByteArray text;
        std::string failure;
    } cases[] = {
        {R"([{"id":"1","patient":"p)", "Record 1: Key \"patient\": Unterminated string at byte 23"},
        {"[" + element + "," + element, "Expected ',' at byte " + std::to_string(2 + 2 * element.size())},
        {"[{\"id\":\"\xC3\",", "Record 1: Key \"id\": Invalid UTF-8 in a string at byte 10"},
        {"[{\"id\":\"a\x01\"}]", "Record 1: Key \"id\": Control character in a string at byte 9"},
        {deep, "Record 1: Too deeply nested at byte 517"},
        {"[" + element + ",]", "Record 2: Unexpected character at byte " + second},
        {"[" + element + " " + element + "]", "Expected ',' at byte " + second},
        {"[" + element + "] x", "Unexpected text after the JSON value at byte " + std::to_string(3 + element.size())},
        {"[" + element + ",1]", "Record 2: Expected an object at byte " + second},
        {"[" + element + ";" + element + "]", "Expected ',' at byte " + after},
        {"{}", "Expected an array at byte 0"},
        {bom, "Unexpected end of text at byte 3"},
        {bom + bom + "[]", "Unexpected character at byte 3"},
    };
    for (const auto& c : cases) {
        // The sentence must be identical from memory and from a file, so offsets have to count
        // from the start of the file and not from the current window.
        EXPECT_EQ(decodeFailure(c.text), c.failure) << c.text.toStdString();
        const auto read = readFile(c.text);
        EXPECT_EQ(std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "read", c.failure);
    }

    // One level less is within the limit.
    const QByteArray deepest = QByteArray(R"([{"x":)") + QByteArray(510, '[') + QByteArray(510, ']') + "," +
                               element.mid(1) + "]";
    EXPECT_EQ(CatalogueFile::decode(deepest), std::vector<StudyRecord>{test::record("1")});
}

TEST(CatalogueFile, ReadsLargeFilesInPiecesAsInOnePass)
{
    // Pieces start where a record seems to start; here many start inside
    // the long list of one record's sources, and inside records longer
    // than a piece.
    std::vector<StudyRecord> merged = variedCatalogue(60, 2);
    // The sources are whole records themselves, so the text is full of places that look like the
    // start of a top-level record but are not.
    merged.back().sourceRecords = std::vector<StudyRecord>(300, test::record("source", {"/s/1", "/s/2"}));
    StudyRecord seriesFirst = test::record("z");
    seriesFirst.series = SeriesMap{{"S", test::series("S", {{"k", {"/z/1", 1, 1}}})}};
    QByteArray seriesFirstText = CatalogueFile::encode({seriesFirst});
    // Moves the series to the front by cutting the text at this comma. The part after it, without
    // the closing "}]", goes first, and the part before it, without the opening "[{", follows. The
    // instances' paths then come before the record's own list of files.
    const qsizetype series = seriesFirstText.indexOf(",\"series\"");
    seriesFirstText = "[{" + seriesFirstText.mid(series + 1, seriesFirstText.size() - series - 3) + "," +
                      seriesFirstText.mid(2, series - 2) + "}]";  // the series before the files
    const struct {
        const char* name;
        std::vector<StudyRecord> records;
        QByteArray text;
    } cases[] = {
        {"varied", variedCatalogue(300, 3), {}},
        {"long records", variedCatalogue(40, 200), {}},
        {"many sources", merged, {}},
        {"series before files", {seriesFirst}, seriesFirstText},
    };
    for (const auto& c : cases) {
        // Cases without a text of their own use the writer's output.
        const QByteArray text = c.text.isEmpty() ? CatalogueFile::encode(c.records) : c.text;
        const auto read = readFile(text);
        // The sentence is fetched only when the assertion fails, because gtest evaluates the
        // streamed part just then; on success std::get would throw.
        ASSERT_TRUE(std::holds_alternative<std::vector<StudyRecord>>(read)) << c.name << ": " << std::get<std::string>(read);
        EXPECT_EQ(std::get<std::vector<StudyRecord>>(read), c.records) << c.name;
        EXPECT_EQ(CatalogueFile::decode(text), c.records) << c.name;
        EXPECT_EQ(CatalogueFile::encode(c.records), CatalogueFile::encode(CatalogueFile::decode(text))) << c.name;
    }

    // Refusals far from the start, from a file and from memory alike; text
    // long after the array's end, past where the last record's pieces read.
    const QByteArray text = CatalogueFile::encode(merged);
    // Three mebibytes of spaces put the stray character far behind the closing bracket, and it
    // still has to be found and reported at the last byte.
    const QByteArray padded = text + QByteArray(3 << 20, ' ') + "x";
    // Cuts into the last of the 60 records. The key path in the message depends on where the cut
    // falls, so only the record number and the offset, which is the end of the text, are checked;
    // the full sentence is compared between file and memory.
    const QByteArray truncated = text.left(text.size() - 40);
    const std::string after = "Unexpected text after the JSON value at byte " + std::to_string(padded.size() - 1);
    EXPECT_EQ(std::get<std::string>(readFile(padded)), after);
    EXPECT_EQ(decodeFailure(padded), after);
    const std::string cut = std::get<std::string>(readFile(truncated));
    EXPECT_TRUE(cut.starts_with("Record 60: ")) << cut;
    EXPECT_TRUE(cut.ends_with(" at byte " + std::to_string(truncated.size()))) << cut;
    EXPECT_EQ(decodeFailure(truncated), cut);
}

}  // namespace
}  // namespace cardenor
