/*
 * Turns a VRT camera about a pivot and exports the rendered frames as a movie, DICOM files or
 * images. run() checks the request, makes the staging folder and fills in the steps of an
 * ExportRun: camera, rendering, overlays, writing, the finish that moves the result out, and the
 * clean-up. The steps hold copies or shared pointers of what they need, since they are used after
 * run() has returned. The cancel token has to be filled in before the run starts.
 */
#include "export/VRTCineWriter.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/Failure.h"
#include "core/NumberText.h"
#include "core/Uuid.h"
#include "export/BatchPlan.h"
#include "export/BatchWriter.h"
#include "export/DerivedCapture.h"
#include "export/MovieSink.h"
#include "platform/PrivateFiles.h"
#include "platform/WholeFile.h"
#include "export/StagingFolder.h"

namespace cardenor::VRTCineWriter {

namespace {

constexpr int nameCharacters = 64;

const char* refusal() { return "Check the VRT source, frame count and rotation arc."; }

// Example: 765 halves to 382.5, rounds to 383 and gives 766; 0.8 halves to 0.4 and would give 0,
// so the lower limit of 2 takes over.
int evenSide(double side)
{
    const double rounded = 2 * std::round(side * 0.5);  // halves away from zero
    return rounded < 2 ? 2 : int(rounded);
}

// Moves the finished item to "<name><extension>" in the destination or, when
// that is taken, to "<name>-<first 8 of the UUID><extension>"; never
// replaces anything.
QString placeResult(const QString& item, const QString& destination, const QString& name, const QString& extension,
                    const QString& uuid)
{
    const QString target = destination + QLatin1Char('/') + name + extension;
    const QByteArray source = QFile::encodeName(item);
    // RENAME_NOREPLACE makes the test for a taken name and the move one step, so nothing that
    // appears in between can be overwritten. It works alike for a movie file and a whole folder.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                    RENAME_NOREPLACE) == 0)
        return target;
    if (errno != EEXIST) {
        // errno is saved first, because building the message can change it.
        const int error = errno;
        throw Failure("The export could not be put in place at “" + target.toStdString() + "” (" +
                          std::strerror(error) + ").");
    }
    // With the name Heart, the extension .mp4 and a UUID starting 1A2B3C4D this is
    // Heart-1A2B3C4D.mp4; a folder comes with an empty extension.
    const QString fallback = destination + QLatin1Char('/') + name + QLatin1Char('-') + uuid.left(8) + extension;
    BatchWriter::moveIntoPlace(item, fallback);
    return fallback;
}

}  // namespace

QString safeName(const QString& name) { return BatchWriter::safeName(name, nameCharacters); }

QSize outputSize(Size camera, int longer)
{
    // An 800 × 600 camera with longer 768 has k = 0.96 and gives 768 × 576. The sides must be
    // finite and above zero, which run() checks beforehand.
    const double k = double(longer) / std::max(camera.width, camera.height);
    return {evenSide(camera.width * k), evenSide(camera.height * k)};
}

Camera baseCamera(const Camera& camera, QSize output)
{
    Camera base = camera;
    base.size = {double(output.width()), double(output.height())};
    // Scale times width stays constant: 800 wide at 0.5 covers 400, so 768 wide needs 400 / 768,
    // about 0.521. The height uses the same scale, so rounding to even sides can shift its extent
    // slightly.
    base.scale = float(camera.size.width * double(camera.scale) / double(output.width()));
    return base;
}

QString derivationText(Pane pane, bool vertical, double degrees)
{
    return QStringLiteral("Rendered %1 rotation, %2, %3 degrees.")
        .arg(rawValue(pane), vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal"),
             QString::fromStdString(shortestText(degrees)));
}

ExportRun* run(Request request, ExportRun::Progress progress, ExportRun::Done done, QObject* parent)
{
    // Reports an error through a run without steps, so the caller gets a run either way. It moves
    // `done` away, so each use must return at once.
    const auto refuse = [&](std::exception_ptr error) {
        auto* run = new ExportRun({}, {}, std::move(done), parent);
        run->refuse(error);
        return run;
    };
    const Size cameraSize = request.camera.size;
    const bool hasArea = std::isfinite(cameraSize.width) && std::isfinite(cameraSize.height) && cameraSize.width > 0 &&
                         cameraSize.height > 0;
    if (!request.orbit.isValid() || !request.isVRT || !request.volume || !hasArea)
        return refuse(std::make_exception_ptr(Failure(refusal())));

    const CineOrbit orbit = request.orbit;
    const CineFormat format = request.format;
    const QString name = safeName(request.name);
    const QString uuid = QString::fromStdString(request.makeUuid ? request.makeUuid() : makeUuidText()).toUpper();
    const QString destination = request.destination.endsWith(QLatin1Char('/')) ? request.destination.chopped(1)
                                                                               : request.destination;
    // No parents: a missing destination is not made. The staging folder
    // names its process, so that a later export here removes it after a kill.
    const StagingFolder staging(destination, QStringLiteral("vrt-") + uuid);
    if (!staging.isMade())
        return refuse(std::make_exception_ptr(Failure(staging.refusal().toStdString())));

    const QSize output = outputSize(cameraSize, request.size);
    // The plan gives the DICOM files their Series Description (the name as
    // a pattern) and burn-in flag; the target makes them carry no geometry.
    auto plan = std::make_shared<BatchPlan>();
    plan->target.set(Pane::mip);
    plan->namePattern.set(request.name);
    plan->overlays.set(request.burn);
    std::shared_ptr<const BatchPlan> frozenPlan = plan;

    // The run's token, known once the run exists: the finishing step tests it
    // after the movie is complete, so a late cancel still discards it.
    auto token = std::make_shared<CancellationToken>();
    const auto checkCancelled = [token] {
        if (token->isCancelled()) throw Failure(ExportRun::cancelledMessage());
    };

    ExportRun::Steps steps;
    steps.frameCount = orbit.frames;
    const Camera base = baseCamera(request.camera, output);
    const Float2 pivot = request.pivot;
    // Each frame turns the unturned base camera by that frame's own angle, so rounding does not
    // add up from frame to frame.
    steps.camera = [base, orbit, pivot](std::int64_t frame) {
        return base.rotated(orbit.angle(int(frame)), orbit.vertical, pivot);
    };
    steps.render = std::move(request.render);
    if (request.burn) {
        // Burn-in requested without an overlay function fails the run instead of writing frames
        // that lack their overlays.
        steps.overlays = request.overlays ? request.overlays : [](const QImage&, const Camera&) -> QImage {
            throw Failure("Cannot render the requested overlays.");
        };
    }

    if (format == CineFormat::mp4 || format == CineFormat::mov) {
        const QString extension = format == CineFormat::mp4 ? QStringLiteral(".mp4") : QStringLiteral(".mov");
        const QString moviePath = staging.filePath(name + extension);
        std::shared_ptr<MovieSink> sink;
        try {
            sink = std::make_shared<MovieSink>(moviePath,
                                               format == CineFormat::mp4 ? MovieFileType::mpeg4
                                                                         : MovieFileType::quickTime,
                                               output.width(), output.height(), orbit.fps);
        } catch (...) {
            // No run exists yet to clean up, so the folder just made is removed here.
            staging.remove();
            return refuse(std::current_exception());
        }
        steps.write = [sink](const QImage& frame, const Camera&, std::int64_t index) { sink->append(frame, index); };
        steps.finish = [sink, moviePath, destination, name, extension, uuid, checkCancelled] {
            // The trailer comes first and the cancel test second, so a cancel during the flush
            // still keeps the movie from being placed.
            sink->finish();
            checkCancelled();
            return placeResult(moviePath, destination, name, extension, uuid);
        };
        steps.cleanUp = [sink, staging] {
            // The sink gives up its file before the folder that holds it is deleted.
            sink->cancel();
            staging.remove();
        };
    } else {
        std::shared_ptr<const DerivedCapture> capture;
        if (format == CineFormat::dicom) capture = std::make_shared<const DerivedCapture>(*request.volume);
        const Pane pane = request.pane;
        steps.write = [frozenPlan, capture, staging, format, orbit, pane](const QImage& frame, const Camera& camera,
                                                                          std::int64_t index) {
            if (format == CineFormat::dicom) {
                // Uses the same orbit and index as the camera step, so the text states the angle
                // the frame was rendered at.
                const QString derivation = derivationText(pane, orbit.vertical, orbit.angle(int(index)));
                BatchWriter::writeNewFile(staging.frameFile(index, QStringLiteral(".dcm")),
                                          capture->encode(frame, camera, int(index), *frozenPlan, derivation));
            } else {
                BatchWriter::writeNewImage(
                    staging.frameFile(index, format == CineFormat::png ? QStringLiteral(".png") : QStringLiteral(".jpg")),
                    frame, format == CineFormat::png, "Cannot create the rotational frame.",
                    "Failed to encode the rotational frame.");
            }
        };
        steps.finish = [staging, destination, name, uuid, checkCancelled] {
            checkCancelled();
            // The folder itself becomes the result, so the clean-up afterwards finds nothing at
            // the staging path.
            return placeResult(staging.path(), destination, name, QString(), uuid);
        };
        steps.cleanUp = [staging] { staging.remove(); };
    }
    // The steps are moved in complete; the token is then filled in ahead of start(), because the
    // finish step reads it.
    auto* run = new ExportRun(std::move(steps), std::move(progress), std::move(done), parent);
    *token = run->token();
    run->start();
    return run;
}

}  // namespace cardenor::VRTCineWriter
