#pragma once

#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Geometry.h"
#include "export/ExportRun.h"

namespace cardenor {

class BatchPlan;
class Volume;

// Turns an export plan into files: a DICOM Secondary Capture series, numbered
// PNG or JPEG images, or one MP4 movie. Everything is written into a hidden
// staging folder ".nerith-<UUID>…" (makeStagingFolder) inside the destination and moved into
// place, never replacing anything, after the last frame; every other exit
// removes the staging folder. Either the whole result is placed under its
// final name or nothing of the run remains.
namespace BatchWriter {

struct Request {
    // A detached copy of the plan (BatchPlan::copy()); only read, also from
    // the writing thread.
    std::shared_ptr<const BatchPlan> plan;
    // The volume the target pane shows; none refuses the export.
    std::shared_ptr<const Volume> volume;
    // An existing folder: staging and result are made directly inside it.
    QString destination;
    // Frames per second of a movie (the station's setting); below 1 counts as 1.
    int fps = 15;
    FrameRenderer render;
    // Used when the plan burns in overlays.
    FrameOverlays overlays;
    // The run's UUID in its upper-case text; tests give their own.
    std::function<std::string()> makeUuid;
};

// Starts an export; `done` receives the result path (the result folder, or
// the movie file) or the error: Failure "Check the export geometry and
// series name." for a plan that cannot export (nothing created), the file
// sentences, the encoders' and renderer's errors unchanged, "The export was
// cancelled." after `cancel()`. The run is a child of `parent`.
ExportRun* run(Request request, ExportRun::Progress progress, ExportRun::Done done, QObject* parent = nullptr);

// "<series name cut to 48 characters>-<first 8 of the UUID>", where "/",
// ":", "\" and control and format characters became "-".
QString resultName(const QString& seriesName, const QString& uuid);

// The name with each "/", ":", "\" and control or format character turned
// into "-", cut to its first `characters` user-perceived characters; nothing
// else changes (outer spaces stay).
QString safeName(const QString& name, int characters);

// Writes a new file readable by its owner alone (it must not exist);
// throws the file sentence.
void writeNewFile(const QString& path, const QByteArray& bytes);

// Writes `image` as a new PNG (else JPEG, quality 95) file readable by its
// owner alone (it must not exist); throws Failure `cannotCreate` when the
// file cannot be made, `cannotEncode` when the image cannot be written.
void writeNewImage(const QString& path, const QImage& image, bool png, const char* cannotCreate,
                   const char* cannotEncode);

// The frame size of a movie of frames `size` big: each side rounded up to
// an even number, at least 2 (511.3 × 300.5 gives 512 × 302).
QSize movieSize(Size size);

// Moves without replacing anything at `to`; throws the file sentence.
void moveIntoPlace(const QString& from, const QString& to);

}  // namespace BatchWriter

}  // namespace cardenor
