#pragma once

#include <optional>

#include <QObject>
#include <QString>

#include "database/SeriesIndex.h"
#include "launcher/SeriesDetails.h"

namespace cardenor {

// The study and series chosen in the launcher's series preview, shared by
// the preview panel, its cards and the launcher.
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

}  // namespace cardenor
