#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "scene/AnatomicalWindow.h"
#include "scene/CTWindowPreset.h"
#include "scene/Pane.h"

// The rules of the anatomical window selector and its preset menu.
namespace cardenor {

class Volume;

namespace AnatomicalWindowChoice {

// An MR anatomy (modality exactly "MR"): "DICOM" with the volume's own
// window, then "MR soft tissue" 800 / 400. Any other anatomy, or none: the
// seven built-in CT windows, then the saved custom ones.
std::vector<CTWindowPreset> presets(const Volume* anatomy, const std::vector<CTWindowPreset>& saved);

// "MR Window" for an MR anatomy, else "CT Window".
QString title(const Volume* anatomy);

// The pane whose window the selector shows and sets: the CT-only pane when
// the MIP or the emission pane has the focus, else the focused pane.
Pane targetPane(Pane focused);

// "—" without an anatomy; the matching preset's name; else "Custom".
QString value(const Volume* anatomy, const std::optional<QString>& matchingName);

// Only a CT anatomy (modality exactly "CT") lets the editor save presets.
bool allowsSaving(const Volume* anatomy);
// "Add Custom CT Window…" is offered for every anatomy but MR.
bool offersManaging(const Volume* anatomy);

// The scroll height of the preset menu: 28 per preset, 31 for the "Custom"
// row with its divider, 28 for "Add Custom CT Window…"; at most 360.
int presetMenuHeight(int presetCount, bool custom, bool manage);

}  // namespace AnatomicalWindowChoice

}  // namespace cardenor
