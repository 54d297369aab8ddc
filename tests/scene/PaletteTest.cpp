/*
 * Checks the colour tables from three sides: the names they are coded by, the loading of their
 * bytes and images, and the colours themselves. Tests that look at raw colours fetch the shared
 * bytes through tables(), pick a pixel with entry() and, for brightness, pass it to luminance().
 * The bytes are 28 consecutive tables of 256 RGBA pixels, ordered by tableIndex(). entry() has no
 * bounds check, so its callers depend on the byte count that the loading test asserts.
 */
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

#include "display/views/Swatch.h"
#include "scene/Palette.h"

namespace cardenor {
namespace {

struct Rgba {
    int r, g, b, a;
};

Rgba entry(const QByteArray& data, Palette palette, int index)
{
    // A table takes 256 × 4 = 1,024 bytes, so pixel 2 of HotIron (index 9) starts at 9,216 + 8 =
    // 9,224. The unsigned cast matters where char is signed: a full channel would otherwise read
    // as −1 instead of 255.
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + tableIndex(palette) * 1024 + index * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Relative luminance of an sRGB colour.
double luminance(Rgba c)
{
    // Undoes the sRGB transfer curve, because the channel weights below apply to linear light.
    // Codes 0 to 10 take the straight part (10 / 255 ≈ 0.039); 128 takes the power branch and
    // gives about 0.216, not 0.5.
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

const QByteArray& tables()
{
    const auto& data = paletteTableData();
    // Throwing ends the calling test with a clear message; dereferencing the empty optional would
    // be undefined behaviour.
    if (!data) throw std::runtime_error("the colour-table resource did not load");
    return *data;
}

TEST(Palette, RawValuesAndCodingAreExact)
{
    const auto cases = allCases<Palette>();
    // Fatal, because front() and back() below need a non-empty list.
    ASSERT_EQ(cases.size(), 28u);
    EXPECT_EQ(rawValue(cases.front()), u"BW");
    EXPECT_EQ(rawValue(Palette::inverse), u"BWInverse");
    EXPECT_EQ(rawValue(Palette::metal), u"HotMetal");
    EXPECT_EQ(rawValue(cases.back()), u"VRRedVessels");
    EXPECT_EQ(tableIndex(Palette::redVessels), 27);

    EXPECT_EQ(fromRawValue<Palette>(QStringLiteral("HotIron")), Palette::iron);
    // Matching is exact: neither a change of case nor a trailing space is forgiven.
    EXPECT_FALSE(fromRawValue<Palette>(QStringLiteral("hotiron")));
    EXPECT_FALSE(fromRawValue<Palette>(QStringLiteral("HotIron ")));

    EXPECT_EQ(plistCast<Palette>(PlistValue("VRBones")), Palette::bones);
    EXPECT_EQ(toPlist(Palette::bones), PlistValue("VRBones"));
    EXPECT_THROW(plistCast<Palette>(PlistValue("Bones")), CodingError);
}

TEST(Palette, ResourceLoadsWithTheImagesOfEveryTable)
{
    const QByteArray& data = tables();
    ASSERT_EQ(data.size(), 28672);
    EXPECT_EQ(QFileInfo(QStringLiteral(CARDENOR_SOURCE_DIR "/resources/NuclearPalettes.rgba")).size(), 28672);

    for (Palette palette : allCases<Palette>()) {
        const QImage& image = tableImage(palette);
        ASSERT_FALSE(image.isNull()) << rawValue(palette).toStdString();
        EXPECT_EQ(image.size(), QSize(256, 1));
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
        EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
        // Compares addresses: tableImage() must hand out the element of the shared list, not a
        // copy, and that list must follow tableIndex() order.
        EXPECT_EQ(&image, &paletteTableImages()[std::size_t(tableIndex(palette))]);
    }
    // Pixel (0, 0) of HotIron is bytes 9,216 … 9,219; the last pixel of BW
    // is the last 4 bytes of the first table.
    const QColor first = tableImage(Palette::iron).pixelColor(0, 0);
    const Rgba bytes = entry(data, Palette::iron, 0);
    EXPECT_EQ(tableIndex(Palette::iron) * paletteTableByteCount, 9216);
    EXPECT_EQ(first, QColor(bytes.r, bytes.g, bytes.b, bytes.a));
    const QColor last = tableImage(Palette::bw).pixelColor(255, 0);
    EXPECT_EQ(last, QColor(uchar(data[1020]), uchar(data[1021]), uchar(data[1022]), uchar(data[1023])));
    // Pixel 200 of the last table sits at byte 27 × 1,024 + 800 = 28,448, so a wrong table stride
    // would show up here.
    const QColor redVessels = tableImage(Palette::redVessels).pixelColor(200, 0);
    const Rgba r = entry(data, Palette::redVessels, 200);
    EXPECT_EQ(redVessels, QColor(r.r, r.g, r.b, r.a));
}

TEST(Palette, WrongSizeOrMissingResourceGivesNoDataAndNoImages)
{
    QTemporaryDir folder;
    const QByteArray& good = tables();
    for (int size : {28671, 28673, 0}) {
        const QString path = folder.filePath(QStringLiteral("copy-%1.rgba").arg(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The added zero byte makes a source of 28,673 bytes, from which left() cuts a file one
        // byte short, one byte too long or empty.
        file.write((good + QByteArray(1, '\0')).left(size));
        // Closing flushes the buffered bytes, so the load below sees the whole file.
        file.close();
        const auto data = loadPaletteTableData(path);
        EXPECT_FALSE(data) << size;
        for (const QImage& image : makePaletteTableImages(data)) EXPECT_TRUE(image.isNull());
    }
    EXPECT_FALSE(loadPaletteTableData(folder.filePath(QStringLiteral("missing.rgba"))));
    EXPECT_FALSE(loadPaletteTableData(std::nullopt));
    // A path that exists but is a directory has to fail like a missing file.
    EXPECT_FALSE(loadPaletteTableData(folder.path()));

    const QString exact = folder.filePath(QStringLiteral("exact.rgba"));
    QFile file(exact);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(good);
    file.close();
    EXPECT_EQ(loadPaletteTableData(exact), good);
}

TEST(Palette, TablesReadWellOnADarkBackground)
{
    const QByteArray& data = tables();
    for (Palette palette : allCases<Palette>()) {
        const std::string name = rawValue(palette).toStdString();
        for (int i = 0; i < 256; ++i) ASSERT_EQ(entry(data, palette, i).a, 255) << name << " " << i;
        // The lowest level is the background: black, except in the inverted
        // grey table and jet's navy.
        if (palette != Palette::inverse && palette != Palette::jet) {
            // Near-black is tolerated: a grey of 3 gives about 0.0009 and passes, a grey of 4
            // gives about 0.0012 and does not.
            EXPECT_LT(luminance(entry(data, palette, 0)), 0.001) << name;
        }
        // No table is a flat run of one colour.
        double low = 1, high = 0;
        for (int i = 0; i < 256; ++i) {
            low = std::min(low, luminance(entry(data, palette, i)));
            high = std::max(high, luminance(entry(data, palette, i)));
        }
        EXPECT_GT(high - low, 0.2) << name;
    }
    // Tables whose names promise it only grow (or, inverted, only fall) in brightness.
    for (auto [palette, direction] : {std::pair{Palette::bw, 1}, {Palette::inverse, -1}, {Palette::iron, 1},
                                      {Palette::blackBody, 1}}) {
        // Multiplying by the direction lets one comparison serve both ways: a fall from 0.5 to 0.4
        // times −1 is +0.1. Equal neighbours give 0 and pass, so flat steps are allowed.
        for (int i = 1; i < 256; ++i)
            ASSERT_GE((luminance(entry(data, palette, i)) - luminance(entry(data, palette, i - 1))) * direction, 0)
                << rawValue(palette).toStdString() << " " << i;
    }
    // The inverse table mirrors the grey one, so its pixel 128 holds 255 − 128 = 127.
    const Rgba bwMiddle = entry(data, Palette::bw, 128), inverseMiddle = entry(data, Palette::inverse, 128);
    EXPECT_TRUE(bwMiddle.r == 128 && bwMiddle.g == 128 && bwMiddle.b == 128);
    EXPECT_TRUE(inverseMiddle.r == 127 && inverseMiddle.g == 127 && inverseMiddle.b == 127);
}

TEST(Palette, DicomStandardTablesKeepTheirValues)
{
    // Spot values of the standard palettes: Hot Iron's red, PET's green and
    // Hot Metal Blue's blue rise by 2 from 0; all three end in white.
    const QByteArray& data = tables();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(entry(data, Palette::iron, i).r, 2 * i);
        EXPECT_EQ(entry(data, Palette::iron, i).g, 0);
        EXPECT_EQ(entry(data, Palette::pet, i).g, 2 * i);
        EXPECT_EQ(entry(data, Palette::pet, i).r, 0);
        EXPECT_EQ(entry(data, Palette::metal, i).b, 2 * i);
    }
    for (Palette palette : {Palette::iron, Palette::pet, Palette::metal}) {
        const Rgba top = entry(data, palette, 255);
        EXPECT_TRUE(top.r == 255 && top.g == 255 && top.b == 255) << rawValue(palette).toStdString();
    }
}

TEST(Palette, SwatchesShowTheirTable)
{
    EXPECT_EQ(swatchName(Palette::iron), u"swatch-HotIron");
    for (Palette palette : allCases<Palette>()) {
        const QImage& image = swatchImage(palette);
        ASSERT_FALSE(image.isNull()) << rawValue(palette).toStdString();
        // Measured in device-independent units, so an image drawn at a higher pixel ratio still
        // has to come out at 66 × 10.
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(66, 10));
    }

    Swatch swatch(Palette::bw);
    EXPECT_EQ(swatch.size(), QSize(66, 10));
    EXPECT_TRUE(swatch.accessibleName().isEmpty());
    // Grey at the left edge turning white at the right edge.
    const QImage shown = swatch.grab().toImage();
    const int y = shown.height() / 2;
    // Sampling an eighth in from either side keeps clear of the edges. Positions are fractions of
    // the grabbed image, so they hold at any pixel ratio; at 66 pixels wide they are columns 8 and
    // 57.
    const int dark = qGray(shown.pixel(shown.width() / 8, y)), light = qGray(shown.pixel(shown.width() * 7 / 8, y));
    EXPECT_LT(dark, 60);
    EXPECT_GT(light, 200);

    swatch.setShownPalette(Palette::iron);
    EXPECT_EQ(swatch.shownPalette(), Palette::iron);
    // Grabs again after the change, so the swatch must repaint from the new table; the old grey
    // one would give equal red and blue.
    const QColor hot = swatch.grab().toImage().pixelColor(shown.width() / 2, y);
    EXPECT_GT(hot.red(), hot.blue());
}

}  // namespace
}  // namespace cardenor
