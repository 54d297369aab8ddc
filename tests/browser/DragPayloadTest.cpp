// The JSON of the series and pane drag payloads: what is written, what is
// read back, and what is refused.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "browser/BrowserSeries.h"
#include "browser/PaneDrag.h"
#include "support/QtPrinting.h"

namespace cardenor {
namespace {

// Payloads are written with `json()` and read with `fromJSON()`, which returns an empty optional
// for input it refuses. The two UUIDs are in upper case, the form that is written; tests hand them
// over in lower case to show that the case is normalised. Accepted payloads are checked both as
// parsed JSON and as the value read back, and refused ones are derived from a valid payload with
// one part broken.
const QString session = QStringLiteral("0F3A62C4-9B1E-4D7A-8C55-2E4F6A7B8C9D");
const QString volume = QStringLiteral("A1B2C3D4-E5F6-4789-ABCD-EF0123456789");

// Comparing parsed objects keeps the tests independent of member order and spacing. Bytes that are
// not a JSON object give an empty object, which equals none of the expected ones.
QJsonObject parsed(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

TEST(BrowserSeriesJSON, PlainAndFusionDragsAreWrittenAndReadBack)
{
    // Both UUIDs go in as lower case and must come out as upper case in the JSON and in the value
    // read back. The kind of series is the name of the only member of "series", and its value sits
    // under "_0".
    const BrowserSeries plain{session.toLower(), BrowserSeries::Kind::volume, volume.toLower(), false};
    EXPECT_EQ(parsed(plain.json()),
              (QJsonObject{{"session", session},
                           {"series", QJsonObject{{"volume", QJsonObject{{"_0", volume}}}}},
                           {"fusionOnly", false}}));
    EXPECT_EQ(BrowserSeries::fromJSON(plain.json()),
              (BrowserSeries{session, BrowserSeries::Kind::volume, volume, false}));

    // `fusing()` turns the flag from false to true and leaves session and series alone. A
    // reference is named by a plain id such as "1.2.3", which needs no UUID form.
    const BrowserSeries fusion = BrowserSeries{session, BrowserSeries::Kind::reference, "1.2.3", false}.fusing();
    EXPECT_EQ(parsed(fusion.json()),
              (QJsonObject{{"session", session},
                           {"series", QJsonObject{{"reference", QJsonObject{{"_0", "1.2.3"}}}}},
                           {"fusionOnly", true}}));
    EXPECT_EQ(BrowserSeries::fromJSON(fusion.json()), fusion);
}

TEST(BrowserSeriesJSON, MemberOrderCaseAndExtraMembersDoNotMatter)
{
    // Unknown members are skipped at each level: "extra" at the top, "other" beside the volume and
    // "_1" beside "_0". "other" does not count as a second kind of series.
    const QByteArray json = R"({"fusionOnly": true, "extra": [1, 2],
        "series": {"other": 3, "volume": {"_1": "x", "_0": "a1b2c3d4-e5f6-4789-abcd-ef0123456789"}},
        "session": "0f3a62c4-9b1e-4d7a-8c55-2e4f6a7b8c9d"})";
    EXPECT_EQ(BrowserSeries::fromJSON(json), (BrowserSeries{session, BrowserSeries::Kind::volume, volume, true}));
}

TEST(BrowserSeriesJSON, MalformedPayloadsAreRefused)
{
    // Valid fragments; each case below joins them with one member missing or malformed, so a
    // refusal can be put down to that one member.
    const QString s = QStringLiteral(R"("session": "%1")").arg(session);
    const QString v = QStringLiteral(R"("volume": {"_0": "%1"})").arg(volume);
    const QString r = QStringLiteral(R"("reference": {"_0": "1.2.3"})");
    const auto with = [&](const QString& members) { return QStringLiteral("{%1}").arg(members).toUtf8(); };
    struct Case {
        const char* what;
        QByteArray json;
    };
    // Values are not converted: the string "false" is no flag and the number 12 is no reference
    // id. "1.2.3" is refused as a volume, which must be a UUID, though it is fine as a reference.
    const Case cases[] = {
        {"not JSON", "{\"session\": "},
        {"not an object", "[1, 2]"},
        {"no session", with(QStringLiteral(R"("series": {%1}, "fusionOnly": false)").arg(v))},
        {"no series", with(s + QStringLiteral(R"(, "fusionOnly": false)"))},
        {"no flag", with(s + QStringLiteral(R"(, "series": {%1})").arg(v))},
        {"session no UUID", with(QStringLiteral(R"("session": "window 1", "series": {%1}, "fusionOnly": false)").arg(v))},
        {"session a number", with(QStringLiteral(R"("session": 7, "series": {%1}, "fusionOnly": false)").arg(v))},
        {"flag a string", with(s + QStringLiteral(R"(, "series": {%1}, "fusionOnly": "false")").arg(v))},
        {"series an array", with(s + QStringLiteral(R"(, "series": [], "fusionOnly": false)"))},
        {"volume no UUID", with(s + QStringLiteral(R"(, "series": {"volume": {"_0": "1.2.3"}}, "fusionOnly": false)"))},
        {"volume no _0", with(s + QStringLiteral(R"(, "series": {"volume": {}}, "fusionOnly": false)"))},
        {"reference a number", with(s + QStringLiteral(R"(, "series": {"reference": {"_0": 12}}, "fusionOnly": false)"))},
        {"case a string", with(s + QStringLiteral(R"(, "series": {"reference": "1.2.3"}, "fusionOnly": false)"))},
    };
    for (const Case& c : cases) EXPECT_FALSE(BrowserSeries::fromJSON(c.json)) << c.what;

    // Two known kinds, then none, since "other" is not counted. Both give the same message, as
    // exactly one is required.
    for (const QString& cases : {v + u',' + r, QStringLiteral(R"("other": {"_0": "1.2.3"})")}) {
        QString error;
        EXPECT_FALSE(BrowserSeries::fromJSON(with(s + QStringLiteral(R"(, "series": {%1}, "fusionOnly": false)").arg(cases)),
                                             &error));
        EXPECT_EQ(error, u"Invalid number of keys found, expected one.");
    }
}

TEST(PaneDragJSON, WrittenReadBackAndRefused)
{
    // The session is normalised to upper case here too, while the pane number is written as a JSON
    // number.
    const PaneDrag drag{session.toLower(), 2};
    EXPECT_EQ(parsed(drag.json()), (QJsonObject{{"session", session}, {"paneID", 2}}));
    EXPECT_EQ(PaneDrag::fromJSON(drag.json()), (PaneDrag{session, 2}));
    EXPECT_EQ(PaneDrag::fromJSON(QStringLiteral(R"({"paneID": 11, "x": null, "session": "%1"})").arg(session).toUtf8()),
              (PaneDrag{session, 11}));

    // A string, a fraction, null, and 1e12, which is a whole number but beyond the 2147483647 of a
    // 32-bit int. None may be rounded or cut down to some pane.
    for (const char* pane : {R"("2")", "2.5", "null", "1e12"})
        EXPECT_FALSE(PaneDrag::fromJSON(QStringLiteral(R"({"session": "%1", "paneID": %2})").arg(session, pane).toUtf8()))
            << pane;
    EXPECT_FALSE(PaneDrag::fromJSON(QStringLiteral(R"({"session": "%1"})").arg(session).toUtf8()));
    EXPECT_FALSE(PaneDrag::fromJSON(R"({"session": "window", "paneID": 2})"));
    // A series payload is no pane payload, and the other way round.
    EXPECT_FALSE(PaneDrag::fromJSON(BrowserSeries{session, BrowserSeries::Kind::volume, volume, false}.json()));
    // Each reader misses a member it requires: "paneID" in the series payload, "series" and
    // "fusionOnly" in this one.
    EXPECT_FALSE(BrowserSeries::fromJSON(drag.json()));
}

}  // namespace
}  // namespace cardenor
