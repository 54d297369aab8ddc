#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "database/CatalogueFile.h"
#include "database/DatabaseTesting.h"
#include "database/JsonReader.h"

namespace cardenor {
namespace {

// A record with every field set, nested values included.
StudyRecord fullRecord()
{
    StudyRecord r = test::record("1.2.840.1", {"/a/1.dcm", "/a/2.dcm", "/a/ü \"q\"\\.dcm"}, {"PT", "CT"});
    r.patient = QStringLiteral("MÜLLER, HANS 🩻");
    r.mergedInto = QStringLiteral("1.2.840.9");
    r.sourceRecords = std::vector<StudyRecord>{test::record("1.2.840.2", {"/b"}), test::record("1.2.840.3")};
    r.keyImageSeriesUID = QStringLiteral("1.2.840.1.99");
    r.statusName = QStringLiteral("Read");
    r.statusRGB = std::vector<double>{0.1, 0.5, 1.0};
    r.reports = std::vector<StudyReport>{{"0F3C2A8E-6B1D-4C7A-9E55-2B8D4F1A7C90", "Report.docx"},
                                         {"11111111-2222-4333-8444-555555555555", "b.pdf"}};
    r.sex = QString();
    StudyHeaderOverrides o;
    o.patient = QStringLiteral("ROE^JANE");
    o.comment = QString();
    o.modalities = std::vector<QString>{"PT", "CT"};
    r.metadataOverride = o;
    r.comment = QStringLiteral("line\nbreak\ttab");
    r.detectedType = QStringLiteral("FDG");
    r.typeOverride = QString();
    r.importedAt = Date{757382400.125};
    r.classificationVersion = 2;
    SeriesIndex s = test::series("1.2.840.1.5", {{"1.2.5.1", {"/a/1.dcm", 3, 1}}, {"/a/2.dcm", {"/a/2.dcm", -1, 20}}});
    s.info = AcquisitionInfo{"20240131", 615, "Early"};
    r.series = SeriesMap{{s.id, s}, {"empty", test::series("empty", {})}};
    return r;
}

QJsonArray jsonOf(const std::vector<StudyRecord>& records)
{
    return QJsonDocument::fromJson(CatalogueFile::encode(records)).array();
}

TEST(CatalogueFile, RoundTripKeepsEveryField)
{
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
    EXPECT_EQ(full.size(), 23);
    EXPECT_EQ(full["importedAt"].toDouble(), 757382400.125);
    EXPECT_EQ(full["classificationVersion"].toInteger(), 2);
    EXPECT_EQ(full["typeOverride"].toString("absent"), QString());
    EXPECT_EQ(full["reports"][0]["id"].toString(), QStringLiteral("0F3C2A8E-6B1D-4C7A-9E55-2B8D4F1A7C90"));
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
        record[key] = QJsonValue::Null;
        failsWith(record, (std::string("Missing key \"") + key + "\"").c_str());
    }
    QJsonObject wrong = good;
    wrong["files"] = QStringLiteral("/a");
    failsWith(wrong, "Key \"files\": Expected an array");
    wrong = good;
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
        QJsonObject record = good;
        QJsonObject series = record["series"].toObject();
        QJsonObject entry = series["empty"].toObject();
        entry.remove(key);
        series["empty"] = entry;
        record["series"] = series;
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
        failsWith(record, (std::string("Key \"1.2.5.1\": Missing key \"") + key + "\"").c_str());
    }
}

TEST(JsonReader, RejectsMalformedText)
{
    const char* bad[] = {"",       "[",          "[1,]",        "[01]",         "[1.]",  "[\"a]",   "[\"\\x\"]",
                         "[\"\x01\"]", "[\"\xC3\"]", "[tru]",       "[1] x",        "{\"a\"}", "[\"\\u12\"]",
                         "[-]",    "[1e]",       "[{\"a\":1,}]", "[nul]"};
    for (const char* text : bad) {
        JsonReader reader(QByteArrayView(text, qsizetype(std::strlen(text))));
        EXPECT_THROW(
            {
                reader.value();
                reader.finish();
            },
            CodingError)
            << text;
    }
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
    EXPECT_EQ(a[1], PlistValue(std::int64_t(0)));
    EXPECT_EQ(a[3], PlistValue(std::int64_t(2)));
    EXPECT_EQ(a[4], PlistValue(std::int64_t(100)));
    EXPECT_EQ(a[5], PlistValue(0.5));
    EXPECT_EQ(a[6], PlistValue(std::int64_t(9223372036854775807)));
    EXPECT_EQ(a[7], PlistValue(1e300));
    EXPECT_EQ(a[8], PlistValue(true));
    EXPECT_EQ(a[10], PlistValue(PlistDict{{"m", PlistValue(1)}}));
}

}  // namespace
}  // namespace cardenor
