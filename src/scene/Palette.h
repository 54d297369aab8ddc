#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <optional>

#include "platform/ValueCoding.h"

namespace cardenor {

// The 28 colour tables of emission images and volume renderings, in the
// order of their rows in the colour-table resource. The raw value is the
// name menus show and the stored form.
enum class Palette {
    bw,
    inverse,
    blackBody,
    cardiac,
    flow,
    french,
    geColor,
    grayRainbow,
    hotGreen,
    iron,
    metal,
    hue1,
    hue2,
    jet,
    nih,
    pet,
    perfusion,
    rainbow,
    rainbow2,
    rainbow3,
    ratio,
    rred,
    spectrum,
    stern,
    ucla,
    bones,
    musclesBones,
    redVessels,
};

template <>
struct RawValues<Palette> {
    static constexpr const char* typeName = "Palette";
    static constexpr std::array<const char*, 28> values = {
        "BW",       "BWInverse", "BlackBody", "Cardiac", "Flow",     "French",   "GEcolor",
        "GrayRainbow", "HotGreen", "HotIron", "HotMetal", "Hue1",    "Hue2",     "Jet",
        "NIH",      "PET",       "Perfusion", "Rainbow", "Rainbow2", "Rainbow3", "Ratio",
        "Rred",     "Spectrum",  "Stern",     "UCLA",    "VRBones",  "VRMusclesBones", "VRRedVessels",
    };
};

inline constexpr int paletteCount = 28;

// Bytes of one table: 256 entries of red, green, blue and alpha (not
// premultiplied), entry 0 first.
inline constexpr int paletteTableByteCount = 1024;

// The whole colour-table resource: one table per palette, in case order.
inline constexpr int paletteResourceByteCount = paletteCount * paletteTableByteCount;

// The palette's row in the resource: its table starts at
// tableIndex × paletteTableByteCount.
constexpr int tableIndex(Palette palette) { return int(palette); }

// The bytes of the resource "NuclearPalettes.rgba", read once on first use;
// nothing when it is missing, unreadable or not exactly 28,672 bytes. Safe
// from any thread.
const std::optional<QByteArray>& paletteTableData();

// One 256 × 1 sRGB image per palette, in case order, built once on first
// use from paletteTableData(); all null when the data is absent.
const std::array<QImage, paletteCount>& paletteTableImages();

// The palette's image from paletteTableImages(); null when absent.
const QImage& tableImage(Palette palette);

// What the two cached values above are made of, for any file.
std::optional<QByteArray> loadPaletteTableData(const std::optional<QString>& filePath);
std::array<QImage, paletteCount> makePaletteTableImages(const std::optional<QByteArray>& data);

// The menu picture of a palette: the resource "swatches/swatch-" + raw
// value + ".png", drawn 66 × 10 at twice the pixel density; null when
// missing. Loaded once for all palettes on first use.
QString swatchName(Palette palette);
const QImage& swatchImage(Palette palette);

}  // namespace cardenor
