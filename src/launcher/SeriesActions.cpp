/*
 * Names the actions offered on a series and carries out the reading and image export behind them.
 * `exportSeriesImages` sorts the indexed files, reads each through `readSeriesSource`, decodes it
 * and writes numbered images into a staging folder, which is renamed to its final name as the last
 * step. A failure or cancellation before that rename throws, and the staging folder is removed on
 * the way out.
 */
#include "launcher/SeriesActions.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/Failure.h"
#include "core/Uuid.h"
#include "dicom/ByteBuffer.h"
#include "dicom/DICOMReader.h"
#include "dicom/Tag.h"
#include "planar/ReferenceSeries.h"
#include "platform/PrivateFiles.h"
#include "platform/WholeFile.h"

namespace cardenor {

namespace {

namespace fs = std::filesystem;

// The error code comes in as an argument because building the message could change `errno`.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error)
{
    throw Failure(what + " “" + path.string() + "” (" + std::strerror(error) + ").");
}

// Removes the staging folder unless the export put it in place.
struct Staging {
    // An empty path means there is nothing to remove.
    fs::path path;
    ~Staging()
    {
        // The overload with an error code is used because this may run while an exception is
        // unwinding, when a second throw would end the program.
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// Slice mode for cross-sectional images that carry their position; anything
// else (radiographs, captures, planar acquisitions) as a projection.
bool decodesAsSlice(const Dataset& dataset)
{
    // Classic images carry their position at the top level, enhanced multi-frame ones in the
    // per-frame groups, so either one counts. A CT image with neither is decoded as a projection.
    const std::string modality = dataset.string(tags::modality);
    if (modality != "CT" && modality != "MR" && modality != "PT" && modality != "NM") return false;
    return !dataset.string(tags::imagePositionPatient).empty() ||
           dataset.items(tags::perFrameFunctionalGroupsSequence) != nullptr;
}

}  // namespace

QString seriesPreviewActionTitle(SeriesPreviewAction action)
{
    switch (action) {
    case SeriesPreviewAction::open: return QStringLiteral("Open Series in Viewer");
    case SeriesPreviewAction::dicom: return QStringLiteral("Export Series to DICOM\u2026");
    case SeriesPreviewAction::images: return QStringLiteral("Export Series as PNG / JPEG\u2026");
    case SeriesPreviewAction::tags: return QStringLiteral("View DICOM Tags / Info");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// Compares against the titles made above, so a reworded title is still found. The match is exact,
// ellipsis included.
std::optional<SeriesPreviewAction> seriesPreviewAction(const QString& title)
{
    for (const SeriesPreviewAction action : allSeriesPreviewActions)
        if (seriesPreviewActionTitle(action) == title) return action;
    return std::nullopt;
}

// The file is checked against the series at each read, since it may have been replaced after it
// was indexed. A mismatch throws, where the thumbnail renderer returns a null image.
SeriesSource readSeriesSource(const QString& file, const QString& seriesID)
{
    DICOMReader reader(ByteBuffer::readFile(fs::path(file.toStdString())));
    auto dataset = std::make_shared<const Dataset>(reader.readDataset());
    if (QString::fromStdString(dataset->string(tags::seriesInstanceUID)) != seriesID)
        throw Failure("A source file no longer matches the selected series: \u201C" + file.toStdString() + "\u201D.");
    return {std::move(dataset), reader.syntax};
}

QString exportSeriesImages(const SeriesIndex& series, const QString& folder, bool png, const UuidSource& uuid,
                           const CancellationToken& stop)
{
    const std::string name = uuid ? uuid() : makeUuidText();
    const fs::path destination(folder.toStdString());
    // Only the first eight characters of the id reach the visible name, so two exports could in
    // principle meet; the rename at the end refuses that case.
    const fs::path final = destination / ("Series Images " + name.substr(0, 8));

    std::vector<SeriesIndex::Instance> instances;
    for (const auto& entry : series.images) instances.push_back(entry.second);
    std::sort(instances.begin(), instances.end(), [](const auto& a, const auto& b) {
        // The path breaks ties, so files of equal order get the same numbers at each export.
        return a.order != b.order ? a.order < b.order : a.file < b.file;
    });
    // Tested before the staging folder is made, so an empty series leaves nothing on disk.
    if (instances.empty()) throw Failure("No source images are indexed for this series.");

    // The reader's alone until moved into place and after (0700, its images
    // 0600); named after this process, so that after a kill the next export
    // here, or the next start, removes it.
    const QString made = makeStagingFolder(folder, QStringLiteral("nerith-") + QString::fromStdString(name));
    if (made.isEmpty()) {
        // Saved first, because the calls that build the message may overwrite `errno`.
        const int code = errno;
        throw Failure(sentenceWithReason(QStringLiteral("The export folder could not be created at \u201C%1\u201D.")
                                             .arg(QString::fromStdString((destination / (".nerith-" + name)).string())),
                                         reasonInFolder(folder, code))
                          .toStdString());
    }
    const fs::path staging = QFile::encodeName(made).toStdString();
    // From here on a throw removes the staging folder with all images written so far.
    Staging cleanup{staging};

    const QByteArray format = png ? "png" : "jpg";
    // Runs on across files: if the first gives three captures, they are Image 00001 to 00003 and
    // the next file starts at 00004.
    int counter = 0;
    for (const SeriesIndex::Instance& instance : instances) {
        // Cancellation takes effect between source files, not between the captures of one file.
        stop.throwIfCancelled();
        const SeriesSource source = readSeriesSource(instance.file, series.id);
        const std::vector<ReferenceCapture> captures =
            decodeReferenceImage(source.dataset, !decodesAsSlice(*source.dataset), 0, true);
        for (const ReferenceCapture& capture : captures) {
            ++counter;
            const QString file = QString::fromStdString(staging.string()) +
                                 QStringLiteral("/Image %1.").arg(counter, 5, 10, QLatin1Char('0')) +
                                 QString::fromLatin1(format);
            // Encoded in memory and written whole, the reader's alone (0600):
            // a refused write is said with its reason, never left half done.
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, png ? "png" : "jpeg");
            if (!png) writer.setQuality(95);
            if (!writer.write(capture.image)) throw Failure("Could not write the image export.");
            // `created` tells a file that could not be made from one that was made but not fully
            // written.
            if (const auto failure = writeNewWholeFile(file, bytes))
                throw Failure(sentenceWithReason(failure->created ? QStringLiteral("Could not write the image export.")
                                                                  : QStringLiteral("Could not create the image export."),
                                                 systemReason(failure->code))
                                  .toStdString());
        }
    }

    // The last point at which a cancellation counts; once renamed, the export stands.
    stop.throwIfCancelled();
    // The rename shows the finished folder in one step, so no half-filled export appears under the
    // final name. With RENAME_NOREPLACE an existing folder of that name makes the call fail
    // instead of being replaced.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) != 0)
        fail("The export could not be put in place at", final, errno);
    // The folder now belongs to the user, so the cleanup is stood down.
    cleanup.path.clear();
    return QString::fromStdString(final.string());
}

}  // namespace cardenor
