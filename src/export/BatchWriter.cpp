/*
 * Checks an export request, assembles the steps of an ExportRun and starts it. Output goes to a
 * staging folder first, and the finish step renames the result to its final name. Still images and
 * DICOM get one file per frame and the folder itself is moved; a movie is appended to a single
 * file and only that file is moved. The step closures capture the plan, staging folder and movie
 * sink, so these remain available after run has returned. Problems found before the start are
 * reported through a run too, not thrown to the caller.
 */
#include "export/BatchWriter.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/Failure.h"
#include "core/Uuid.h"
#include "export/BatchPlan.h"
#include "export/DerivedCapture.h"
#include "export/MovieSink.h"
#include "export/StagingFolder.h"
#include "platform/FileNames.h"
#include "platform/PrivateFiles.h"
#include "platform/WholeFile.h"

namespace cardenor::BatchWriter {

namespace {

// The error code comes in as an argument because building the message could change errno.
[[noreturn]] void fail(const std::string& what, const QString& path, int error)
{
    throw Failure(what + " “" + path.toStdString() + "” (" + std::strerror(error) + ").");
}

}  // namespace

// Patient data: the exporting user's alone, whatever the umask.
void writeNewFile(const QString& path, const QByteArray& bytes)
{
    if (const auto failure = writeNewWholeFile(path, bytes)) fail("The file could not be written:", path, failure->code);
}

void writeNewImage(const QString& path, const QImage& image, bool png, const char* cannotCreate,
                   const char* cannotEncode)
{
    // The image is encoded in memory first, so an encoding failure leaves no file behind.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, png ? "png" : "jpeg");
    // PNG is lossless: the quality would only choose its compression level.
    if (!png) writer.setQuality(95);
    if (!writer.write(image)) throw Failure(cannotEncode);
    // Once the file had been created, a failure counts as a failed write and uses cannotEncode;
    // before that it uses cannotCreate. The system's reason is added in both cases.
    if (const auto failure = writeNewWholeFile(path, bytes))
        throw Failure(sentenceWithReason(failure->created ? QString::fromUtf8(cannotEncode) : QString::fromUtf8(cannotCreate),
                                         systemReason(failure->code))
                          .toStdString());
}

QString resultName(const QString& seriesName, const QString& uuid)
{
    // A series named "Thorax/CT" gives "Thorax-CT-" followed by the first eight characters of the
    // UUID. The limit of 48 applies to the series part alone.
    return safeName(seriesName, 48) + QLatin1Char('-') + uuid.left(8);
}

QString safeName(const QString& name, int characters)
{
    QString joined;
    joined.reserve(name.size());
    // Going through whole code points tests characters that take two UTF-16 units as one, not as
    // separate halves.
    for (const char32_t c : name.toUcs4()) {
        if (refusedInFileName(c)) joined += QLatin1Char('-');
        else joined += QString::fromUcs4(&c, 1);
    }
    // Cutting at grapheme boundaries keeps a letter together with its combining accents. The
    // finder returns -1 past the end, so a shorter name is kept whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, joined);
    qsizetype end = 0;
    for (int kept = 0; kept < characters; ++kept) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return joined.left(end);
}

QSize movieSize(Size size)
{
    const auto even = [](double side) {
        // Halving, rounding up and doubling gives the next even number: 7.2 becomes 3.6, 4, then
        // 8. A side of 0 gives 0 and is raised to 2.
        const double rounded = 2 * std::ceil(side / 2);
        return rounded < 3 ? 2 : int(rounded);
    };
    return {even(size.width), even(size.height)};
}

void moveIntoPlace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    // RENAME_NOREPLACE makes the check for an existing target and the move one step, so nothing
    // can appear at the target in between. A rename works only within one file system, which
    // staging inside the destination provides for.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0)
        fail("The export could not be put in place at", to, errno);
}

ExportRun* run(Request request, ExportRun::Progress progress, ExportRun::Done done, QObject* parent)
{
    const std::shared_ptr<const BatchPlan> plan = request.plan;
    // Gives the caller a run even when nothing can be exported, with zero frames and the error
    // handed to it. This moves done away, so the function must return right after calling it.
    const auto refuse = [&](std::exception_ptr error) {
        ExportRun::Steps steps;
        steps.frameCount = 0;
        auto* run = new ExportRun(std::move(steps), {}, std::move(done), parent);
        run->refuse(error);
        return run;
    };
    if (!plan || !request.volume || !plan->canExport() || plan->frameCount() <= 0)
        return refuse(std::make_exception_ptr(Failure("Check the export geometry and series name.")));

    const std::int64_t frames = plan->frameCount();
    const BatchFormat format = plan->format();
    // One new series for the whole run.
    auto capture = std::make_shared<const DerivedCapture>(*request.volume);
    const QString uuid = QString::fromStdString(request.makeUuid ? request.makeUuid() : makeUuidText()).toUpper();
    // One trailing slash is dropped, so that "/data/out/" and "/data/out" lead to the same result
    // path.
    const QString destination = request.destination.endsWith(QLatin1Char('/'))
                                    ? request.destination.chopped(1)
                                    : request.destination;
    const QString name = resultName(plan->seriesName(), uuid);
    const QString resultPath = destination + QLatin1Char('/') + name;

    // No parents: a missing destination is not made. The staging folder
    // names its process, so that a later export here removes it after a kill.
    const StagingFolder staging(destination, QStringLiteral("nerith-") + uuid);
    if (!staging.isMade())
        return refuse(std::make_exception_ptr(Failure(staging.refusal().toStdString())));

    ExportRun::Steps steps;
    steps.frameCount = frames;
    steps.camera = [plan](std::int64_t frame) { return plan->exportCamera(frame); };
    steps.render = std::move(request.render);
    if (plan->overlays()) {
        // If overlays are wanted but no function was given, a throwing one takes its place, so the
        // export fails instead of producing images without them.
        steps.overlays = request.overlays ? request.overlays : [](const QImage&, const Camera&) -> QImage {
            throw Failure("Cannot render the requested overlays.");
        };
    }

    if (format == BatchFormat::mp4) {
        // The size of frame 0 sets the size of the whole movie.
        const QSize size = movieSize(plan->exportCamera(0).size);
        const QString moviePath = staging.filePath(QStringLiteral("cine.mp4"));
        std::shared_ptr<MovieSink> sink;
        try {
            sink = std::make_shared<MovieSink>(moviePath, MovieFileType::mpeg4, size.width(), size.height(),
                                               request.fps);
        } catch (...) {
            // The staging folder already exists when the sink is made, and no run is there yet to
            // clean it up, so it is removed here.
            staging.remove();
            return refuse(std::current_exception());
        }
        steps.write = [sink](const QImage& frame, const Camera&, std::int64_t index) { sink->append(frame, index); };
        steps.finish = [sink, moviePath, resultPath] {
            // The sink must complete the file before it is moved, or an unfinished movie would
            // appear under the final name.
            sink->finish();
            const QString movie = resultPath + QStringLiteral(".mp4");
            moveIntoPlace(moviePath, movie);
            return movie;
        };
        steps.cleanUp = [sink, staging] {
            // The sink is cancelled before the folder holding its file is removed.
            sink->cancel();
            staging.remove();
        };
    } else {
        steps.write = [plan, capture, staging, format](const QImage& frame, const Camera& camera, std::int64_t index) {
            if (format == BatchFormat::dicom)
                writeNewFile(staging.frameFile(index, QStringLiteral(".dcm")),
                             capture->encode(frame, camera, int(index), *plan));
            else
                writeNewImage(staging.frameFile(index, format == BatchFormat::png ? QStringLiteral(".png")
                                                                                  : QStringLiteral(".jpg")),
                              frame, format == BatchFormat::png, "Cannot create export file.",
                              "Failed to write the rendered image.");
        };
        steps.finish = [staging, resultPath] {
            // Renaming the folder makes the frames appear together under the final name, not one
            // by one.
            moveIntoPlace(staging.path(), resultPath);
            return resultPath;
        };
        steps.cleanUp = [staging] { staging.remove(); };
    }
    // progress and done are moved only here, because the refusals above still need done.
    auto* run = new ExportRun(std::move(steps), std::move(progress), std::move(done), parent);
    run->start();
    return run;
}

}  // namespace cardenor::BatchWriter
