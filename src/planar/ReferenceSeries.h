#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QImage>
#include <QString>

#include "volume/AcquisitionInfo.h"
#include "volume/ClinicalMetadata.h"

namespace cardenor {

class Dataset;
class Volume;

// One 2D image of a reference series: one frame of one DICOM instance, with
// its display image and, for projection images, the rescaled counts.
struct ReferenceCapture {
    QImage image;              // 8-bit grey or 24-bit RGB, Columns × Rows
    std::int64_t instance = 0;  // Instance Number, 0 when absent or not an integer
    QString sop;               // SOP Instance UID
    std::int64_t frame = 0;    // frame index within its dataset, from 0
    ClinicalMetadata clinical;
    // Rows × Columns rescaled stored values, row by row; null when the
    // capture has none. Shared by every copy and never changed once read.
    std::shared_ptr<const std::vector<float>> counts;
    QString unit = QStringLiteral("counts");
    std::optional<float> elapsedSeconds;  // start of the frame within a planar NM acquisition
    float peak = 1;                       // the largest count, at least 1
    std::shared_ptr<Volume> planarVolume;

    // Builds the one-slice planar volume of a planar NM capture from its
    // counts (dynamic when the Image Type says "DYNAMIC"). Radiographs and
    // secondary captures keep their counts for windowing but get no volume:
    // they are flat images, not emission data. Never fails.
    void attachPlanarVolume(const Dataset& dataset);
};

// A series of 2D reference captures: planar NM views and frame sequences,
// secondary captures, surviews and projection radiographs. Identity is `id`.
struct ReferenceSeries {
    QString id;      // Series Instance UID
    QString number;  // Series Number as written
    QString name;    // Series Description
    std::vector<ReferenceCapture> frames;
    QString study;   // the study the reader filed it under
    AcquisitionInfo acquisition;
    QString modality;

    // A dynamic planar NM frame sequence: its first capture's planar volume
    // has a dynamic detector view.
    bool isDynamic() const;
    // The panes the series fills when a study's references are laid out one
    // per pane: every view of a static or whole-body planar series, else one.
    int paneCount() const;

    // The reading order: series by the leading integer of `number` (0 when
    // there is none), then by `id`; the captures of each by instance, SOP
    // Instance UID and frame. Stable.
    static void sortForReading(std::vector<ReferenceSeries>& series);
    // The leading decimal integer of a text after leading white space, with
    // an optional sign; 0 when the text starts otherwise.
    static std::int64_t leadingInteger(const QString& text);
};

// Whether the Image Type (0008,0008), split at backslashes, holds the value
// whole; with `upperCased` the text is upper-cased first.
bool imageTypeHolds(const Dataset& dataset, std::string_view value, bool upperCased);

// Modality "NM" with an Image Type value "STATIC", "DYNAMIC" or "WHOLE BODY"
// (upper-cased, whole values).
bool isPlanarNMImage(const Dataset& dataset);
// A secondary capture (SOP Class 1.2.840.10008.5.1.4.1.1.7 or its .1 to .4
// sub-classes) that is RGB (Samples per Pixel 3) or a surview (Image Type
// "REF_SURVIEW" or "EXECUTED_SURVIEW").
bool isReferenceImage(const Dataset& dataset);

// The captures of a dataset, in frame order: every frame with `allFrames`,
// else only `frame` (clamped to the frames there are). Projection mode reads
// the stored values into counts and windows them; slice mode builds each
// frame as a one-slice volume and shows it in that volume's default window.
// RGB datasets are read alike in both modes. Throws Failure; an error
// ends the whole call.
std::vector<ReferenceCapture> decodeReferenceImage(const std::shared_ptr<const Dataset>& dataset, bool projection,
                                                   int frame, bool allFrames);

// The start time in seconds of each frame of a planar NM acquisition, from
// the Frame Time Vector or the phases, slices and frame durations; absent
// where the dataset gives no timing.
std::vector<std::optional<float>> planarFrameTimes(const Dataset& dataset, int frameCount);

}  // namespace cardenor
