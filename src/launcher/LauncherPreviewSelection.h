#pragma once

#include <optional>

#include <QObject>
#include <QString>

#include "database/SeriesIndex.h"

namespace cardenor {

// The study and series chosen in the launcher's series preview.
// Completed by the series previews work: the preview panel and its cards
// read and write it.
class LauncherPreviewSelection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<QString> studyID;  // plain: no announcement

    const std::optional<QString>& seriesID() const { return seriesID_; }
    void setSeriesID(std::optional<QString> id)
    {
        seriesID_ = std::move(id);
        emit seriesIDChanged();
    }

signals:
    void seriesIDChanged();

private:
    std::optional<QString> seriesID_;
};

// One series whose DICOM tag viewer sheet is shown.
// Completed by the series previews work: the tag viewer sheet.
struct SeriesDetails {
    SeriesIndex series;
};

}  // namespace cardenor
