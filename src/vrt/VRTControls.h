#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <QString>

#include "core/WidthLevel.h"
#include "scene/CustomVRTTransfer.h"
#include "scene/HUColorCurve.h"
#include "scene/VRTFilterCurve.h"
#include "vrt/VRTCrop.h"
#include "vrt/VRTLook.h"

namespace cardenor {

class Volume;

// The rules of the VRT tool panel, apart from its widgets: what it shows,
// how it names the filter curve, which saved records it offers and accepts,
// and the curve it hands to the transfer graph.

// The CT block (filter curves, graph, saved curves, custom presets) shows
// for an anatomy whose modality is exactly "CT".
bool showsCTBlock(const Volume* anatomy);

// "Reset Crop" shows while the crop is on or its box is not the whole volume.
bool showsResetCrop(const VRTCrop& crop);

// The filter menu's label: the name of the built-in or saved curve the look
// names, with " •" once the look's colour curve differs from it; else
// "Edited Curve" for a look with a colour or an eight-value curve, else
// "Material Default".
QString filterCurveTitle(const VRTLook& look, const std::vector<VRTFilterCurve>& saved);

// The saved curve the look names (which "Update Curve" and delete act on),
// or none.
std::optional<VRTFilterCurve> namedSavedCurve(const VRTLook& look, const std::vector<VRTFilterCurve>& saved);

// The custom presets in stored order whose base names a preset that takes
// the anatomy's modality; none without an anatomy.
std::vector<CustomVRTTransfer> applicablePresets(const std::vector<CustomVRTTransfer>& presets,
                                                 const Volume* anatomy);

// A slider value as a whole percentage in the user's locale ("52%").
QString percentText(double fraction);

// The save form's name check, on the trimmed name: the sentence that refuses
// it, or none. Names compare ignoring letter case; a curve name may not be a
// built-in's or a saved curve's, a preset name not another preset's.
std::optional<QString> curveNameRefusal(const QString& name, const std::vector<VRTFilterCurve>& saved);
std::optional<QString> presetNameRefusal(const QString& name, const std::vector<CustomVRTTransfer>& presets);

// The curve the graph edits and the save form stores. A colour curve with a
// native window and no basis has its base layers rebuilt from the preset's
// curve for that window (`windowCurve`), keeping its filter layers (the
// look's curve when that is invalid); any other colour curve is itself. An
// eight-value curve becomes a base curve of warm-white stops at the anchors;
// without either, or when that is no valid base curve, the preset's curve
// for the anatomy pane's window.
HUColorCurve editingCurve(const VRTLook& look, const std::function<HUColorCurve(WidthLevel)>& windowCurve,
                          WidthLevel anatomyWindow);

// The window handed to the graph with the editing curve: the anatomy pane's
// for a look with neither a colour curve nor an eight-value curve, else none.
std::optional<WidthLevel> editingNativeWindow(const VRTLook& look, WidthLevel anatomyWindow);

// The number of bins of the graph's histogram and the most voxels read.
inline constexpr int histogramBins = 80;
inline constexpr std::size_t histogramBudget = 180000;

// The histogram of the voxels between `lower` and `upper` (inclusive) in 80
// bins, log1p-scaled to 0 … 1; every voxel under 180,000, else every
// n ÷ 180,000-th. Values that are not finite or lie outside are not
// counted; with none counted, 80 zeros.
std::vector<float> volumeHistogram(std::span<const float> voxels, float lower = HUColorCurve::minimumHU,
                                   float upper = HUColorCurve::maximumHU);

}  // namespace cardenor
