#pragma once

#include <optional>

#include <QString>

#include "scene/Camera.h"
#include "scene/CustomVRTTransfer.h"
#include "scene/HUColorCurve.h"
#include "scene/Pane.h"
#include "vrt/Tissue.h"
#include "vrt/VRTFace.h"

namespace cardenor {

class Workspace;

// The operations of a workspace that change the look of its VRT panes and
// sculpt its rendering, beside the members `tissueDidChange`,
// `setSculpting` and `applyPendingCut`.

// The preset chosen from the gallery or a menu. Another preset is set (and
// `tissueDidChange` runs); the current one again resets the look's curve,
// colour curve and filter id, forgets the window anchor and applies the
// preset's window, in or out of VRT.
void chooseTissue(Workspace& model, Tissue tissue);

// A saved custom preset over its base tissue: nothing when the base names
// no preset, there is no anatomy or the base does not take its modality,
// the curve is not eight values in 0 … 1, or opacity or depth is not
// finite. Otherwise the base preset, then curve, colour curve, no filter
// id, opacity (0 … 2) and depth shading (0 … 1) one by one, then the colour
// curve's filter window, else the saved window, when finite.
void applyCustomTransfer(Workspace& model, const CustomVRTTransfer& custom);

// A colour curve (none: clear it) with its filter id: a curve derived from
// a preset first switches to that preset; a curve that is only its base
// curve is stored as none. The window stored on every pane is the stored
// curve's filter window, else the curve's native window, else the previous
// curve's native window; with no curve at all, the preset's window.
void applyColorCurve(Workspace& model, const std::optional<HUColorCurve>& curve,
                     const std::optional<QString>& filterID);

// Turns the pane's VRT camera to the face: playback stops, the projection
// angle goes into `vrtOrientation`, then 16 eased steps of 16 ms on the task
// scheduler. A new snap stops the running one where it is.
void snapVRT(Workspace& model, VRTFace face, Pane pane);

// The end of a lasso drag drawn through `camera`: the pending cut of the
// lasso in `sculptDraft` over the anatomy (none when it gives no mask).
void finishSculptOutline(Workspace& model, const Camera& camera);

// Leaves sculpt mode (in VRT), removes every cut and stops hiding the table.
void restoreSculptedVolume(Workspace& model);

// "Undo Cut": leaves sculpt mode (dropping a pending cut), then removes the
// last applied cut.
void undoCut(Workspace& model);

}  // namespace cardenor
