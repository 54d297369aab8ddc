#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "planar/ReferenceSeries.h"

namespace cardenor {

struct StudyRecord;

// What storing one key image gives: the written file, the study's key-image
// series holding just the new frame, and that frame.
struct StoredKeyImage {
    QString url;
    ReferenceSeries series;
    ReferenceCapture frame;
};

namespace KeyImages {

inline constexpr std::int64_t seriesNumber = 99001;
inline const QString seriesDescription = QStringLiteral("Key Images / Film Print");
inline const QString derivation = QStringLiteral("Workstation viewport key image for film printing.");

// A DICOM UID: digits and dots, at most 64 characters, no empty component.
// The catalogue's key-image series UID names a folder, so anything else in
// it is treated as absent.
bool isUID(const QString& text);

// One more than the largest catalogued Instance Number of the series in the
// record; 1 when it lists none.
std::int64_t nextInstance(const StudyRecord& record, const QString& seriesUID);

}  // namespace KeyImages

// The folder beside the catalogue file where key images and the exports
// added to a study go.
inline const QString derivedSeriesFolderName = QStringLiteral("Derived Series");

// Makes such a folder 0700 with any missing parents, or makes it 0700 again
// when it exists with other rights (it is the workstation's own, never a
// folder the reader chose). Whether it is a folder now; when not, `why`,
// when given, holds the reason.
bool makeDerivedSeriesFolder(const QString& folder, QString* why = nullptr);

}  // namespace cardenor
