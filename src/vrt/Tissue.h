#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QString>

#include "core/Vector.h"
#include "core/WidthLevel.h"
#include "platform/ValueCoding.h"

namespace cardenor {

class Volume;

// The 33 tissue presets of volume rendering. The raw value is the name
// shown to the user and the stored form.
enum class Tissue {
    bone,
    transparent,
    myocardium,
    cinematic,
    muscle,
    metal,
    prosthesis,
    uptakeWindow,
    corticalRelief,
    marrowMap,
    tendonFibers,
    spine,
    dental,
    temporal,
    cta,
    vessels,
    cardiac,
    plaque,
    lungs,
    airway,
    colon,
    sinus,
    viscera,
    urography,
    skin,
    fat,
    mra,
    mrcp,
    cortex,
    lesion,
    radiograph,
    depth,
    minIP,
};

template <>
struct RawValues<Tissue> {
    static constexpr const char* typeName = "Tissue";
    static constexpr std::array<const char*, 33> values = {
        "Bone",
        "Bone Transparent",
        "Myocardium Cinematic",
        "Cinematic VRT",
        "Muscle / Soft Tissue",
        "Metal Hardware",
        "Prosthesis & Ghost Bone",
        "Uptake-Driven Bone Window",
        "Cortical & Subchondral Relief",
        "Trabecular & Marrow Map",
        "Tendon & Enthesis Fibers",
        "Spine & Intervertebral Discs",
        "Dental & Maxillofacial",
        "Temporal Bone & Ossicles",
        "CTA Vascular & Bone",
        "CTA Vessels Only",
        "Cardiac & Coronary Tree",
        "Calcified Plaque & Stents",
        "Lungs & Pulmonary Vessels",
        "Tracheobronchial Tree",
        "Virtual Colonoscopy",
        "Paranasal Sinuses",
        "Abdominal Viscera & Contrast",
        "CT Urography (Excretory)",
        "Skin Surface",
        "Body Fat & Visceral Contour",
        "MRA Vessels (TOF)",
        "MRCP Biliary Tree",
        "Brain Cortex Surface",
        "Segmented Contrast Lesion",
        "3D Translucent Radiograph",
        "Depth-Encoded Color",
        "3D MinIP",
    };
};

// The initial hardware colour of a VRT workspace (RGBA).
inline constexpr Float4 defaultHardwareColor{0.74f, 0.85f, 0.98f, 1.0f};

// The preset's own window (width, level) in HU; 1 / 0.5 for the MR presets.
WidthLevel defaultWindow(Tissue tissue);

// The code by which renderers and HU colour curves know the preset: 2 … 34
// (0 and 1 are the slice and projection modes).
float renderCode(Tissue tissue);

// Whether the preset may render a volume of this modality, compared
// exactly: "CT" for most, "MR" for the MR presets, either for depth and
// minimum-intensity projection.
bool accepts(Tissue tissue, const QString& modality);

bool requiresMR(Tissue tissue);     // mra, mrcp, cortex
bool isEndoluminal(Tissue tissue);  // airway, colon: viewed from inside a lumen

// The window to render an anatomical volume with: an MR volume's own
// percentile window, else its default window, whatever the preset; any
// other volume gets the preset's default window.
WidthLevel window(Tissue tissue, const QString& modality, std::optional<WidthLevel> percentileWindow,
                  WidthLevel volumeDefaultWindow);
WidthLevel window(Tissue tissue, const Volume& volume);

// The preset's default opacity at each of the eight vrtCurveAnchorsHU.
std::vector<float> defaultCurve(Tissue tissue);

}  // namespace cardenor
