#pragma once

#include <QSize>
#include <QString>

#include "export/ExportRun.h"
#include "exporting/PaneFrames.h"

namespace cardenor {

class Workspace;
struct ReferenceSeries;

// The frames of a movie of a view `width` × `height` points: each side the
// even number at or below it, at least 2 (301.5 × 200 gives 300 × 200).
QSize nmCineFrameSize(double width, double height);

// Writes every frame of a dynamic planar series as the focused pane of
// `model` shows it (camera, colours and windows), as an H.264 MP4 at the
// station's frame rate: rendered from a frozen copy of the workspace, one
// frame volume after another, with the marks and their readings of each
// frame burned in when the station burns annotations and the owner window
// shows its viewport text. The movie is built in a hidden staging folder
// ".nm-<UUID>…" (makeStagingFolder) beside `to` and replaces it only when
// complete; every exit removes the folder and any other leaves `to` as it was. A series without frames, or a frame without
// its volume, fails with "Missing NM frame <n>". `frames` renders the frozen
// copy's pane (the windows pass the projection renderer with the configured
// engine). See ExportRun for
// `progress`, `done` and cancelling.
ExportRun* exportDynamicNMCine(const ReferenceSeries& series, const QString& to, double width, double height,
                               Workspace& model, ExportRun::Progress progress, ExportRun::Done done,
                               const PaneFrameSource& frames, QObject* parent = nullptr);

}  // namespace cardenor
