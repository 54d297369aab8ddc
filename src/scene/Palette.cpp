/*
 * Turns one packed resource of colour tables into images, and loads the matching menu pictures.
 * Data flows one way: the file's bytes are accepted only at the exact expected size, cached, cut
 * into one image per palette, and cached again. The accessors return references into
 * function-local statics, so a failed load also lasts for the rest of the run. Missing data shows
 * up as null images rather than as an error.
 */
#include "scene/Palette.h"

#include <QColorSpace>
#include <QFile>

#include <cstring>

#include "platform/Resources.h"

namespace cardenor {

std::optional<QByteArray> loadPaletteTableData(const std::optional<QString>& filePath)
{
    if (!filePath) return std::nullopt;
    QFile file(*filePath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // One byte more than needed tells a longer file from an exact one.
    QByteArray bytes = file.read(paletteResourceByteCount + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() != paletteResourceByteCount) return std::nullopt;
    return bytes;
}

std::array<QImage, paletteCount> makePaletteTableImages(const std::optional<QByteArray>& data)
{
    std::array<QImage, paletteCount> images;
    if (!data) return images;
    for (Palette palette : allCases<Palette>()) {
        const int index = tableIndex(palette);
        // At four bytes a pixel, the single row takes exactly 1024 bytes without padding, so one
        // copy fills it.
        QImage image(256, 1, QImage::Format_RGBA8888);
        if (image.isNull()) continue;
        // The source must hold all the tables, which loadPaletteTableData ensures by its size
        // check. Palette::iron, at index 9, is read from byte 9216.
        std::memcpy(image.bits(), data->constData() + index * paletteTableByteCount, paletteTableByteCount);
        image.setColorSpace(QColorSpace::SRgb);
        images[std::size_t(index)] = std::move(image);
    }
    return images;
}

const std::optional<QByteArray>& paletteTableData()
{
    static const std::optional<QByteArray> data =
        loadPaletteTableData(Resources::path(QStringLiteral("NuclearPalettes"), QStringLiteral("rgba")));
    return data;
}

const std::array<QImage, paletteCount>& paletteTableImages()
{
    static const std::array<QImage, paletteCount> images = makePaletteTableImages(paletteTableData());
    return images;
}

const QImage& tableImage(Palette palette) { return paletteTableImages()[std::size_t(tableIndex(palette))]; }

QString swatchName(Palette palette) { return QStringLiteral("swatch-") + rawValue(palette); }

const QImage& swatchImage(Palette palette)
{
    static const std::array<QImage, paletteCount> swatches = [] {
        std::array<QImage, paletteCount> images;
        for (Palette p : allCases<Palette>()) {
            const auto path = Resources::path(QStringLiteral("swatches/") + swatchName(p), QStringLiteral("png"));
            // A missing picture leaves its slot null and does not stop the others from loading.
            if (!path) continue;
            QImage image(*path);
            image.setDevicePixelRatio(2);
            images[std::size_t(tableIndex(p))] = std::move(image);
        }
        return images;
    }();
    return swatches[std::size_t(tableIndex(palette))];
}

}  // namespace cardenor
