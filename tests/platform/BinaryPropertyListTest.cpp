/*
 * Checks the binary property list reader and writer from three sides. Values written by the
 * program are read back. Files are then exchanged with two outside tools, plistutil and Python's
 * plistlib, which run as child processes and must be installed for the test to pass. Small files
 * built byte by byte are last, each with one thing wrong, and the reader must refuse them with a
 * CodingError. A final test uses the general PropertyList reader on a large XML array.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <limits>

#include "platform/BinaryPropertyList.h"
#include "platform/PropertyList.h"
#include "platform/WholeFile.h"

namespace cardenor {
namespace {

// Debian's own interpreter: it has plistlib in its standard library.
const char* python = "/usr/bin/python3";

// Lets bytes be given as plain integers, since values such as 0xA1 would be a narrowing error in a
// list of char. Each value must fit in one byte; higher bits are lost in the conversion.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values) bytes.append(char(v));
    return bytes;
}

// A binary property list from hand-made objects (one-byte references and
// offsets), object 0 on top.
QByteArray assemble(const std::vector<QByteArray>& objects, int objectCount = -1)
{
    // Every position is counted from the start of the file, so the eight header bytes are included
    // and the first object is at offset 8.
    QByteArray bytes("bplist00");
    std::vector<int> offsets;
    for (const QByteArray& object : objects) {
        offsets.push_back(int(bytes.size()));
        bytes += object;
    }
    // The offset table begins right after the last object. Its position, the object offsets and
    // the count are each stored in a single byte here, so the objects must end before position
    // 256.
    const int table = int(bytes.size());
    for (int offset : offsets) bytes.append(char(offset));
    // A count passed by the caller is written as it is, even when it disagrees with the table;
    // that is how a false object count is made.
    const int count = objectCount < 0 ? int(objects.size()) : objectCount;
    bytes += QByteArray(6, '\0');
    // With the six zeros before it this makes the 32-byte trailer: offset size 1, reference size
    // 1, then three eight-byte big-endian numbers for the object count, the top object (0) and the
    // table position.
    bytes += bytesOf({1, 1, 0, 0, 0, 0, 0, 0, 0, count, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, table});
    return bytes;
}

TEST(BinaryPropertyList, RoundTripsEveryKindInTheSameBytes)
{
    PlistArray many;
    // The magnitudes all differ, so there are 70,000 distinct integers and the object count passes
    // 65,535 even if a writer stores equal values once. References then no longer fit in two
    // bytes.
    for (int i = 0; i < 70000; ++i) many.emplace_back(std::int64_t(i % 3 == 0 ? -i : i));  // > 65,535 objects
    // The values sit on edges of the format: 255 and 256 need one and two bytes, 2^40 needs eight,
    // and negative integers take eight. A length above 14 no longer fits in the marker byte, as
    // with the 40-character text and the 300 data bytes. Text outside ASCII is stored as UTF-16,
    // for a key as well as for a value.
    PlistDict dict{
        {QStringLiteral("ints"), PlistValue(PlistArray{PlistValue(0), PlistValue(255), PlistValue(256),
                                                       PlistValue(std::int64_t(1) << 40),
                                                       PlistValue(std::numeric_limits<std::int64_t>::max()),
                                                       PlistValue(std::numeric_limits<std::int64_t>::min()),
                                                       PlistValue(-1024)})},
        {QStringLiteral("reals"), PlistValue(PlistArray{PlistValue(0.1), PlistValue(-0.0), PlistValue(1e300)})},
        {QStringLiteral("flags"), PlistValue(PlistArray{PlistValue(true), PlistValue(false), PlistValue(true)})},
        {QStringLiteral("texts"), PlistValue(PlistArray{PlistValue(QString()), PlistValue("Fused PET/CT"),
                                                        PlistValue(QStringLiteral("Légère · ×")),
                                                        PlistValue(QString(40, u'x'))})},
        {QStringLiteral("data"), PlistValue(QByteArray(300, '\x7f'))},
        {QStringLiteral("date"), PlistValue(Date{-123.5})},
        {QStringLiteral("empty"), PlistValue(PlistDict{})},
        {QStringLiteral("many"), PlistValue(many)},
        {QStringLiteral("Tête"), PlistValue(PlistArray{})},
    };
    const PlistValue value(dict);
    const QByteArray bytes = BinaryPropertyList::write(value);
    EXPECT_TRUE(BinaryPropertyList::isBinary(bytes));
    EXPECT_EQ(BinaryPropertyList::read(bytes), value);
    // Writing the same value again must give identical bytes, so the output may not depend on
    // anything but the value.
    EXPECT_EQ(BinaryPropertyList::write(value), bytes);
    // The general reader must recognise the binary form by itself.
    EXPECT_EQ(PropertyList::read(bytes), value);
}

TEST(BinaryPropertyList, ReadsAndIsReadByOtherWriters)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // plistutil (libplist) writes negative and unsigned integers in 16 bytes.
    const QString xml = folder.filePath(QStringLiteral("in.plist"));
    const QString converted = folder.filePath(QStringLiteral("out.plist"));
    // The write returns an empty optional on success and a failure otherwise, hence ASSERT_FALSE.
    ASSERT_FALSE(writeWholeFileAtomically(xml, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>negative</key><integer>-1024</integer>
<key>small</key><integer>7</integer>
<key>real</key><real>2.5</real>
<key>text</key><string>Légère</string>
<key>list</key><array><true/><integer>300</integer></array>
</dict></plist>)"));
    QProcess plistutil;
    plistutil.start(QStringLiteral("plistutil"), {QStringLiteral("-i"), xml, QStringLiteral("-o"), converted,
                                                  QStringLiteral("-f"), QStringLiteral("bin")});
    // This is false on a timeout and also when the program could not be started, so a machine
    // without plistutil fails here.
    ASSERT_TRUE(plistutil.waitForFinished(30000));
    ASSERT_EQ(plistutil.exitCode(), 0) << plistutil.readAllStandardError().toStdString();
    const PlistValue fromLibplist = BinaryPropertyList::read(readWholeFile(converted).bytes);
    EXPECT_EQ(fromLibplist, PlistValue(PlistDict{
                                {QStringLiteral("negative"), PlistValue(-1024)},
                                {QStringLiteral("small"), PlistValue(7)},
                                {QStringLiteral("real"), PlistValue(2.5)},
                                {QStringLiteral("text"), PlistValue(QStringLiteral("Légère"))},
                                {QStringLiteral("list"), PlistValue(PlistArray{PlistValue(true), PlistValue(300)})},
                            }));

    // plistlib and libplist read a large file of ours; plistlib writes one
    // with four-byte references for us.
    PlistArray pixels;
    // The array has 100,000 items but only 256 distinct values, 0 to 255.
    for (int i = 0; i < 100000; ++i) pixels.emplace_back(std::int64_t(i % 256));
    const PlistValue large(PlistDict{{"pixels", PlistValue(pixels)}, {"offset", PlistValue(-1024)}});
    const QString ours = folder.filePath(QStringLiteral("ours.plist"));
    const QString theirs = folder.filePath(QStringLiteral("theirs.plist"));
    ASSERT_FALSE(writeWholeFileAtomically(ours, BinaryPropertyList::write(large)));
    EXPECT_EQ(PropertyList::read(readWholeFile(ours).bytes), large);
    // A failed Python assertion ends the script with a non-zero exit code and its message on
    // standard error, which the exit code check below prints.
    const QString script = QStringLiteral(R"(
import plistlib, sys
ours = plistlib.load(open(sys.argv[1], 'rb'))
assert ours == {'pixels': [i % 256 for i in range(100000)], 'offset': -1024}, 'differs'
open(sys.argv[2], 'wb').write(plistlib.dumps({'values': list(range(-10, 70000)), 'key': 'é'}, fmt=plistlib.FMT_BINARY))
)");
    QProcess process;
    process.start(QString::fromLatin1(python), {QStringLiteral("-c"), script, ours, theirs});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const PlistValue fromPython = BinaryPropertyList::read(readWholeFile(theirs).bytes);
    const PlistArray& values = fromPython.dictValue().at(QStringLiteral("values")).arrayValue();
    // From -10 to 69999 there are 10 + 70,000 = 70,010 values. The check is fatal because front()
    // and back() need a non-empty array.
    ASSERT_EQ(values.size(), 70010u);
    EXPECT_EQ(values.front(), PlistValue(-10));
    EXPECT_EQ(values.back(), PlistValue(69999));
    EXPECT_EQ(fromPython.dictValue().at(QStringLiteral("key")), PlistValue(QStringLiteral("é")));
}

TEST(BinaryPropertyList, RefusesDamagedFiles)
{
    // The array at offset 8 holds one reference, to object 1, the integer 5 at offset 10. The
    // offset table (8, 10) starts at 12 and the trailer at 14, which makes 46 bytes.
    const QByteArray valid = assemble({bytesOf({0xA1, 1}), bytesOf({0x10, 5})});
    // The undamaged file must be readable first; otherwise the refusals below could come from a
    // mistake in assemble rather than from the damage.
    ASSERT_EQ(BinaryPropertyList::read(valid), PlistValue(PlistArray{PlistValue(5)}));

    QByteArray badTable = valid;
    badTable[badTable.size() - 1] = char(0x7F);  // table offset beyond the file
    QByteArray badOffset = valid;
    // The trailer takes the last 32 bytes, so the byte at size - 33 is the last entry of the
    // offset table. It changes from 10 to 112, past the end of the 46-byte file.
    badOffset[badOffset.size() - 33] = char(0x70);  // the last object's offset beyond the objects

    std::vector<QByteArray> expansion;  // each level references the next twice: 2^40 values
    // Object n points twice to object n + 1, so no array contains itself and the file stays below
    // 256 bytes; only the expanded result is huge.
    for (int level = 0; level < 40; ++level) expansion.push_back(bytesOf({0xA2, level + 1, level + 1}));
    expansion.push_back(bytesOf({0x10, 1}));

    // Some of the numbers: marker 0x14 announces 2^4 = 16 integer bytes, and the 1 in the eighth
    // of them makes the value 2^64. The string announces 0x70 = 112 characters and brings one. A
    // count of 40 with a table at 10 would need the file to reach 50, but it ends at 43.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"truncated", valid.left(valid.size() - 1)},
        {"table beyond the file", badTable},
        {"offset beyond the objects", badOffset},
        {"reference out of range", assemble({bytesOf({0xA1, 9}), bytesOf({0x10, 5})})},
        {"object count beyond the table", assemble({bytesOf({0x10, 5})}, 40)},
        {"array that holds itself", assemble({bytesOf({0xA1, 0})})},
        {"shared arrays expanding beyond the file", assemble(expansion)},
        {"dictionary key that is no string", assemble({bytesOf({0xD1, 1, 1}), bytesOf({0x10, 5})})},
        {"integer beyond 64 bits", assemble({bytesOf({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})})},
        {"string longer than the file", assemble({bytesOf({0x5F, 0x10, 0x70, 'a'})})},
        {"unknown marker", assemble({bytesOf({0x70})})},
    };
    for (const auto& c : cases) EXPECT_THROW(BinaryPropertyList::read(c.bytes), CodingError) << c.name;
}

TEST(PropertyList, ReadsALargeXMLArrayInOnePass)
{
    // The library finds an array item by walking from the front; a hundred
    // thousand items read item by item would take minutes.
    QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
    for (int i = 0; i < 100000; ++i) xml += "<integer>" + QByteArray::number(i % 7) + "</integer>";
    xml += "</array></plist>";
    const PlistValue value = PropertyList::read(xml);
    // Fatal, because the next check indexes the last item without a bounds check of its own.
    ASSERT_EQ(value.arrayValue().size(), 100000u);
    EXPECT_EQ(value.arrayValue()[99999], PlistValue(99999 % 7));
}

}  // namespace
}  // namespace cardenor
