#pragma once

#include <QString>

#include <cstdint>

#include "export/CineOrbit.h"
#include "scene/Pane.h"

namespace cardenor {

struct StationConfiguration;

// The rules and texts of the VRT export panel, apart from its widgets.
namespace CinePanel {

// The orbit a new panel starts with: a full horizontal loop from 0° (an
// arc would end at 180°), the station's frame rate as stored and the frame
// count of its rotation step (360 frames unless the step is finite and
// positive).
CineOrbit initialOrbit(const StationConfiguration& settings);

// The format of the station's export format setting: exactly "PNG", "JPEG"
// or "DICOM" pick theirs, anything else the MP4 movie (never MOV).
CineFormat format(const QString& setting);

// The slider's last frame: frames − 1, at least 1, at most 3599.
int lastFrame(const CineOrbit& orbit);

// "Preview frame 3 · 20.0°": the frame shown (at most the last) and its angle.
QString previewLine(const CineOrbit& orbit, int frame);

// The previewed frame once the orbit has changed: within its frames.
int frameWithin(int frame, const CineOrbit& orbit);

// The entry of a pane in the "Viewport" picker; `anatomyModality` is the
// anatomy volume's modality, empty without one.
QString viewportTitle(Pane pane, const QString& anatomyModality);

// "Export Now…" is offered for a valid orbit and a name that is not blank.
bool canExport(const CineOrbit& orbit, const QString& name);

// The total of the progress bar: the frames, 1 below 2.
int progressTotal(const CineOrbit& orbit);

QString exportedMessage(std::int64_t frames, const QString& path);

}  // namespace CinePanel

}  // namespace cardenor
