#pragma once

#include <array>

#include "platform/ValueCoding.h"

namespace cardenor {

// The 28 colour tables of emission images and volume renderings, in the
// order of their rows in the colour-table resource. The raw value is the
// name menus show and the stored form.
// Completed by the colour tables work (table bytes, images, swatches).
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

}  // namespace cardenor
