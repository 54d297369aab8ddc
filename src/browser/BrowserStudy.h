#pragma once

#include <memory>
#include <set>
#include <vector>

#include <QString>

#include "planar/ReferenceSeries.h"
#include "volume/AcquisitionInfo.h"

namespace cardenor {

class Volume;

// One acquisition row of the series browser: the series of one scan (one
// day, one time cluster, one phase label). `id` stays the same across
// rebuilds as long as the grouping does.
struct BrowserAcquisition {
    QString id;  // day "/" time key "/" label key
    QString title;
    AcquisitionInfo info;  // the merged key of its series
    std::vector<std::shared_ptr<Volume>> volumes;
    std::vector<ReferenceSeries> references;
    bool expanded = false;

    // The series of the acquisition: each volume's series (the first part
    // of its stack key, else its id) and each reference series' id.
    std::set<QString> seriesKeys() const;
};

// One study of the series browser with its series grouped into acquisitions.
struct BrowserStudy {
    QString id;     // the study key
    QString title;  // supplied by the creator
    std::vector<std::shared_ptr<Volume>> volumes;
    std::vector<ReferenceSeries> references;
    std::vector<BrowserAcquisition> acquisitions;  // rebuilt from volumes and references
    bool expanded = true;

    // Regroups the volumes and reference series into acquisitions by day,
    // time cluster (consecutive series up to 59 minutes apart) and label,
    // titles and sorts them, and keeps the expanded state of the rows that
    // survive (by id, or by a shared series). Call after every change of
    // `volumes` or `references`.
    void rebuildAcquisitions();

    // The study key is this study's, or that of one of its series.
    bool matches(const QString& study) const;
};

}  // namespace cardenor
