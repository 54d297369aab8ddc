#pragma once

#include <QString>

#include "core/Vector.h"
#include "core/WidthLevel.h"
#include "scene/HUColorCurve.h"

namespace cardenor {

// The editable curve of a built-in tissue preset (render code 2 … 34): the
// look's material at every whole HU, cut into runs of visible values, each
// run simplified into a layer of a few stops; the preset's window (width,
// level) is the native window and its layers are kept as the basis.
// `reference` is the look's native window of the materials.
HUColorCurve tissuePresetCurve(int renderCode, const QString& name, WidthLevel window, WidthLevel reference,
                               Float3 hardware);

class Workspace;

// The workspace's current preset curve for a window, kept in its
// `galleryCache`: built again only when the preset, the window, the
// preset's window for the anatomy or the hardware colour (red, green, blue)
// changed. It lives here, with the materials it samples, and not on the
// workspace, which cannot reach them.
HUColorCurve tissueColorCurve(Workspace& model, WidthLevel window);
// The same for the anatomical window of the anatomy pane.
HUColorCurve tissueColorCurve(Workspace& model);

}  // namespace cardenor
