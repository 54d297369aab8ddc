/*
 * Writes property lists in binary and XML form, reads them back, and exchanges binary files with
 * Python's plistlib in both directions. One sample dictionary feeds the round trip, the truncated
 * input and the file that Python checks. The last test covers the keyed encoder and decoder on top
 * of these values: which number kinds convert into each other, and how absent keys are reported.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <limits>

#include "platform/KeyedCoding.h"
#include "platform/PropertyList.h"

namespace cardenor {
namespace {

// Holds values whose kind or size is easily lost: true beside 1, a real with a whole value,
// integers beyond 32 bits, text outside ASCII and an empty dictionary in a list. The Python script
// below repeats the same contents as its expected value, so a change here must be made there too.
PlistValue sampleDictionary()
{
    PlistDict dict;
    dict[QStringLiteral("negative")] = PlistValue(std::int64_t(-7));
    dict[QStringLiteral("large")] = PlistValue(std::int64_t(1) << 40);
    dict[QStringLiteral("minimum")] = PlistValue(std::numeric_limits<std::int64_t>::min());
    dict[QStringLiteral("flag")] = PlistValue(true);
    dict[QStringLiteral("one")] = PlistValue(1);
    dict[QStringLiteral("real")] = PlistValue(0.1);
    dict[QStringLiteral("whole real")] = PlistValue(30.0);
    dict[QStringLiteral("text")] = PlistValue(QStringLiteral("Fused PET/CT · ×"));
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    dict[QStringLiteral("data")] = PlistValue(QByteArray("\x00\x01\xff", 3));
    // The number counts seconds from 1 January 2001 UTC, as the script's expected date spells out.
    dict[QStringLiteral("date")] = PlistValue(Date{123456789.25});
    dict[QStringLiteral("list")] = PlistValue(PlistArray{PlistValue(1), PlistValue(QStringLiteral("x")), PlistValue(PlistDict{})});
    return PlistValue(dict);
}

TEST(PropertyList, BinaryAndXMLRoundTripKeepKinds)
{
    const PlistValue value = sampleDictionary();
    EXPECT_EQ(PropertyList::read(PropertyList::writeBinary(value)), value);
    const PlistValue fromXML = PropertyList::read(PropertyList::writeXML(value));
    // XML keeps the kinds apart by element, so the flag must not come back as the integer 1, nor
    // 30.0 as the integer 30.
    EXPECT_TRUE(fromXML.dictValue().at(QStringLiteral("flag")).isBool());
    EXPECT_TRUE(fromXML.dictValue().at(QStringLiteral("one")).isInteger());
    EXPECT_TRUE(fromXML.dictValue().at(QStringLiteral("whole real")).isReal());
    EXPECT_EQ(fromXML.dictValue().at(QStringLiteral("negative")), PlistValue(std::int64_t(-7)));
    EXPECT_TRUE(PropertyList::writeBinary(value).startsWith("bplist00"));
}

TEST(PropertyList, RejectsBytesThatAreNotAPropertyList)
{
    // The last two inputs start with a valid signature, so checking the header is not enough. A
    // binary list keeps its offset table and trailer at the end, and cutting the sample to 40
    // bytes loses them.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a plist"), QByteArray("bplist00\x01\x02", 10),
                                    PropertyList::writeBinary(sampleDictionary()).left(40)})
        EXPECT_THROW(PropertyList::read(bytes), CodingError);
}

// Debian's own interpreter: it has plistlib in its standard library.
const char* python = "/usr/bin/python3";

TEST(PropertyList, InteroperatesWithPythonPlistlib)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString ours = folder.filePath(QStringLiteral("ours.plist"));
    const QString theirs = folder.filePath(QStringLiteral("theirs.plist"));
    {
        // The inner scope closes the file, which flushes its bytes to disk before Python opens it.
        QFile file(ours);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PropertyList::writeBinary(sampleDictionary()));
    }
    // With -c, sys.argv[1] is the file to check and sys.argv[2] the one to write. The separate
    // type assertions are needed because Python holds True == 1 and 30.0 == 30, so comparing the
    // dictionaries alone would miss a changed kind.
    const QString script = QStringLiteral(R"(
import datetime, plistlib, sys
ours = plistlib.load(open(sys.argv[1], 'rb'))
expected = {'negative': -7, 'large': 2**40, 'minimum': -2**63, 'flag': True, 'one': 1, 'real': 0.1,
            'whole real': 30.0, 'text': 'Fused PET/CT · ×', 'data': b'\x00\x01\xff',
            'date': datetime.datetime(2001, 1, 1) + datetime.timedelta(seconds=123456789.25),
            'list': [1, 'x', {}]}
assert ours == expected, ours
assert type(ours['flag']) is bool and type(ours['one']) is int and type(ours['whole real']) is float
theirs = {'negative': -123456789012, 'flag': False, 'zero': 0, 'real': -2.5, 'text': 'é/ü.key',
          'data': bytes(range(256)), 'date': datetime.datetime(2026, 12, 16, 5, 7, 49),
          'nested': {'list': [True, 1, 1.0]}}
open(sys.argv[2], 'wb').write(plistlib.dumps(theirs, fmt=plistlib.FMT_BINARY))
)");
    QProcess process;
    process.start(QString::fromLatin1(python), {QStringLiteral("-c"), script, ours, theirs});
    ASSERT_TRUE(process.waitForFinished(30000));
    // A failed assertion in the script ends Python with a nonzero code, and its error output then
    // becomes the failure message.
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    QFile file(theirs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const PlistValue value = PropertyList::read(file.readAll());
    KeyedDecoder decoder(value);
    EXPECT_EQ(decoder.decode<std::int64_t>(QStringLiteral("negative")), -123456789012);
    // The kind is checked on the stored value itself, before any decoding: False and 0 must arrive
    // as a boolean and an integer.
    EXPECT_EQ(decoder.find(QStringLiteral("flag"))->kind(), PlistValue::Kind::boolean);
    EXPECT_EQ(decoder.decode<bool>(QStringLiteral("flag")), false);
    EXPECT_EQ(decoder.find(QStringLiteral("zero"))->kind(), PlistValue::Kind::integer);
    EXPECT_EQ(decoder.decode<double>(QStringLiteral("real")), -2.5);
    EXPECT_EQ(decoder.decode<QString>(QStringLiteral("text")), QStringLiteral("é/ü.key"));
    EXPECT_EQ(decoder.decode<QByteArray>(QStringLiteral("data")).size(), 256);
    // The script's datetime carries no time zone, and its fields are read here as UTC.
    EXPECT_EQ(decoder.decode<Date>(QStringLiteral("date")), Date::fromUTC(2026, 12, 16, 5, 7, 49));
    const PlistArray list = decoder.nested(QStringLiteral("nested")).decode<PlistArray>(QStringLiteral("list"));
    EXPECT_EQ(list, (PlistArray{PlistValue(true), PlistValue(1), PlistValue(1.0)}));
}

// A number converts when nothing is lost: 15.0 decodes as the int 15 and 6 as the double 6.0,
// while 2.5 as an int throws. Booleans and integers never stand in for each other here, in either
// direction.
TEST(KeyedCoding, DecodesNumbersByTheRulesOfRecords)
{
    KeyedEncoder encoder;
    encoder.encode(QStringLiteral("integral real"), 15.0);
    encoder.encode(QStringLiteral("fraction"), 2.5);
    encoder.encode(QStringLiteral("integer"), 6);
    encoder.encode(QStringLiteral("flag"), true);
    // An empty optional writes no key at all, so contains is false and decodeIfPresent gives
    // nullopt instead of throwing.
    encoder.encodeIfPresent(QStringLiteral("absent"), std::optional<int>());
    // finish is called on the encoder as an rvalue, so the encoder must not be used after this
    // line.
    const PlistValue value = std::move(encoder).finish();
    KeyedDecoder decoder(value);

    EXPECT_EQ(decoder.decode<int>(QStringLiteral("integral real")), 15);
    EXPECT_EQ(decoder.decode<double>(QStringLiteral("integer")), 6.0);
    EXPECT_THROW(decoder.decode<int>(QStringLiteral("fraction")), CodingError);
    EXPECT_THROW(decoder.decode<int>(QStringLiteral("flag")), CodingError);
    EXPECT_THROW(decoder.decode<bool>(QStringLiteral("integer")), CodingError);
    EXPECT_FALSE(decoder.contains(QStringLiteral("absent")));
    EXPECT_EQ(decoder.decodeIfPresent<int>(QStringLiteral("absent")), std::nullopt);
    // A plain decode of a missing key throws. The exception is caught by hand because EXPECT_THROW
    // would check only its type, not the message naming the key; FAIL covers the case where
    // nothing is thrown.
    try {
        decoder.decode<QString>(QStringLiteral("missing"));
        FAIL();
    } catch (const CodingError& error) {
        EXPECT_STREQ(error.what(), "Missing key \"missing\"");
    }
}

}  // namespace
}  // namespace cardenor
