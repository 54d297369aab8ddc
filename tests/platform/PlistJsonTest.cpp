/*
 * Converts property list values to JSON and back, and checks what survives the trip and which
 * input raises CodingError. The round trip passes through serialised text, so number formatting
 * and parsing are exercised along with the two conversions.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

#include "platform/PlistJson.h"

namespace cardenor {
namespace {

TEST(PlistJson, RecordsRoundTripThroughJSONText)
{
    // The count is -(2^53 + 1), which a double would round to -9007199254740992, so it comes back
    // intact only if it stays an integer throughout.
    const PlistValue record(PlistDict{
        {"flag", PlistValue(true)},
        {"count", PlistValue(std::int64_t(-9007199254740993))},
        {"opacity", PlistValue(0.35f)},
        {"name", PlistValue("Bone + Soft Tissue")},
        {"window", PlistValue(PlistArray{PlistValue(1300.0), PlistValue(-850.5)})},
        {"nested", PlistValue(PlistDict{{"empty", PlistValue(PlistArray{})}})},
    });
    const QByteArray text = QJsonDocument(plistToJson(record).toObject()).toJson(QJsonDocument::Compact);
    const PlistValue back = jsonToPlist(QJsonDocument::fromJson(text).object());
    const PlistDict& dict = back.dictValue();
    EXPECT_EQ(dict.at("flag"), PlistValue(true));
    EXPECT_EQ(dict.at("count"), PlistValue(std::int64_t(-9007199254740993)));
    EXPECT_EQ(dict.at("opacity"), PlistValue(double(0.35f)));  // floats keep their exact value
    EXPECT_EQ(dict.at("name"), PlistValue("Bone + Soft Tissue"));
    // Whole numbers read back as integers; the decoders take either.
    EXPECT_EQ(dict.at("window"), PlistValue(PlistArray{PlistValue(1300), PlistValue(-850.5)}));
    EXPECT_EQ(dict.at("nested"), record.dictValue().at("nested"));
}

TEST(PlistJson, NullMembersReadAsAbsent)
{
    const QJsonObject object{{"id", "A"}, {"window", QJsonValue::Null}};
    const PlistValue value = jsonToPlist(object);
    EXPECT_EQ(value.dictValue().size(), 1u);
    // A null member is dropped, but a null array element throws: leaving it out would shift the
    // elements after it. NaN has no JSON form.
    EXPECT_THROW(jsonToPlist(QJsonArray{1, QJsonValue::Null}), CodingError);
    EXPECT_THROW(plistToJson(PlistValue(std::numeric_limits<double>::quiet_NaN())), CodingError);
    // Data becomes Base64 text and a date its bare number, so the JSON itself no longer tells them
    // from a string or a real.
    EXPECT_EQ(plistToJson(PlistValue(QByteArray("\x01\x02", 2))), QJsonValue("AQI="));
    EXPECT_EQ(plistToJson(PlistValue(Date{12.5})), QJsonValue(12.5));
}

}  // namespace
}  // namespace cardenor
