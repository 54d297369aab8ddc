#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "core/Vector.h"
#include "export/CineOrbit.h"
#include "export/ExportRun.h"
#include "scene/Camera.h"
#include "scene/Pane.h"

namespace cardenor {

class Volume;

// The VRT cine export: a pane of the VRT view turned about the volume in
// equal steps of its orbit, one rendered frame per angle, written as an
// H.264 movie (MP4 or MOV), a DICOM rotational series or a PNG or JPEG
// sequence. Everything is made inside a hidden staging folder
// ".vrt-<UUID>…" (makeStagingFolder) of the destination and moved into place, never replacing
// anything, at the end; every exit removes the staging folder.
namespace VRTCineWriter {

struct Request {
    // Whether the source workspace is a VRT view; otherwise refused.
    bool isVRT = false;
    Pane pane = Pane::fused;
    // The volume the pane shows (the DICOM series' study and patient); none
    // refuses the export.
    std::shared_ptr<const Volume> volume;
    // The pane's camera as shown, without the cine preview: its size gives
    // the aspect and its width the field of view.
    Camera camera;
    // The pan of the pane (its synced plane) times its flips: every frame
    // turns about the same point.
    Float2 pivot{0, 0};
    CineOrbit orbit;
    CineFormat format = CineFormat::mp4;
    // As typed; the file name is its safe form, the DICOM Series
    // Description the name pattern it gives.
    QString name;
    // An existing folder: staging and result are made directly inside it.
    QString destination;
    // Pixels of the frame's longer side, before rounding to even sides.
    int size = 768;
    // Burns the pane's overlays into every frame (the station's "burn").
    bool burn = false;
    FrameRenderer render;
    // Used when `burn` is on.
    FrameOverlays overlays;
    // The run's UUID in its upper-case text; tests give their own.
    std::function<std::string()> makeUuid;
};

// Starts an export; `done` receives the path of the movie or folder placed
// in the destination, or the error: Failure "Check the VRT source, frame
// count and rotation arc." for an invalid orbit, a workspace that is not a
// VRT view, a pane without volume or a camera without area (nothing
// created), the file sentences, the encoders' and renderer's errors
// unchanged, "The export was cancelled." after `cancel()`, also when it
// comes after the last frame (the finished result is then discarded).
ExportRun* run(Request request, ExportRun::Progress progress, ExportRun::Done done, QObject* parent = nullptr);

// The name of the result: "/", ":", "\" and control characters each become
// "-", cut to 64 user-perceived characters.
QString safeName(const QString& name);

// The frame size: the camera's sides scaled so that the longer is `longer`
// pixels, each rounded to an even number (halves away from zero), at least 2.
QSize outputSize(Size camera, int longer);

// The camera of the frames before turning: the pane's view at the output
// size, spanning the same width of the patient.
Camera baseCamera(const Camera& camera, QSize output);

// The Derivation Description of a DICOM frame: "Rendered CT Only rotation,
// horizontal, 30.0 degrees."
QString derivationText(Pane pane, bool vertical, double degrees);

}  // namespace VRTCineWriter

}  // namespace cardenor
