#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include <QString>

#include "core/SharedMap.h"
#include "database/InstanceMap.h"

#include "volume/AcquisitionInfo.h"

namespace cardenor {

// The catalogue's index of one series of a study: which files it has, in
// which order, with how many frames. Kept in StudyRecord::series under the
// Series Instance UID.
struct SeriesIndex {
    // One indexed file.
    using Instance = SeriesInstance;

    QString id;        // Series Instance UID
    QString name;      // Series Description, else "Series " + Series Number
    QString modality;  // of the first indexed file
    AcquisitionInfo info;                    // the earliest acquisition of its files
    // By SOP Instance UID, or by path without one; shared by copies until
    // changed, so that copying a catalogue copies no instance.
    InstanceMap images;

    friend bool operator==(const SeriesIndex&, const SeriesIndex&) = default;

    // The sum of the frames of all images.
    std::int64_t frameCount() const;
    // The first image by order, then by path; nothing for an empty series.
    std::optional<Instance> representativeInstance() const;
};

// The series index of a study: Series Instance UID → series, shared by
// copies until changed.
using SeriesMap = SharedMap<QString, SeriesIndex>;

// The file the index names for each instance: (Series Instance UID,
// instance key) → file.
using IndexedFiles = std::map<std::pair<QString, QString>, QString>;
void addIndexedFiles(const SeriesMap& series, IndexedFiles& into);
// Whether the index names another file than `file` for the instance with
// SOP Instance UID `sopUID` of series `seriesUID`: that file, not this copy,
// stands for the instance (a copy an import kept out, or the file an
// instance moved away from).
bool indexNamesAnother(const IndexedFiles& index, const QString& seriesUID, const QString& sopUID, const QString& file);

// Joins `incoming` into `target`. A series new to the target is taken
// whole; an existing one keeps its id, name and modality, gains the
// incoming images (an image under a key it already has is replaced only
// when `replacingInstances`), and keeps the earlier acquisition.
void mergeSeries(const SeriesMap& incoming, SeriesMap& target, bool replacingInstances);

}  // namespace cardenor
