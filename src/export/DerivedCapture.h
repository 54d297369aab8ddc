#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

#include "core/Date.h"
#include "scene/Camera.h"
#include "volume/ClinicalMetadata.h"

namespace cardenor {

class BatchPlan;
class Volume;

// The identity of a derived Secondary Capture series being written: its
// UIDs and number, the patient and study text copied into every file, and
// the moment the series was made.
struct DerivedCapture {
    QString seriesUID;
    std::int64_t seriesNumber = 0;
    QString studyUID;
    QString frameUID;  // empty when the images carry no patient geometry
    ClinicalMetadata info;
    Date created = Date::now();

    DerivedCapture(QString studyUID, ClinicalMetadata info, QString seriesUID, std::int64_t seriesNumber);
    // A new derived series of the volume: new series UID, number 50000 …
    // 99999, the volume's study and frame UIDs (new ones when empty), the
    // clinical text of the slice at its centre.
    explicit DerivedCapture(const Volume& volume);

    // "2.25." UIDs made from new random UUIDs.
    static QString makeUID();
    static QString fallbackUID() { return makeUID(); }

    // The bytes of one PS3.10 file: image `index` of the series, drawn over
    // black into 8-bit RGB, with the plan's target, thickness, burn-in flag,
    // series name and rotation angle, and the camera's patient geometry
    // unless the target is the 3D MIP pane. Throws Failure
    // ("Unsupported DICOM image dimensions.", "Cannot encode DICOM pixels.").
    QByteArray encode(const QImage& image, const std::optional<Camera>& camera, int index, const BatchPlan& plan,
                      const std::optional<QString>& derivationDescription = std::nullopt) const;
};

}  // namespace cardenor
