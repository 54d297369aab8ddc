#pragma once

#include <optional>

#include <QString>

#include "platform/PropertyList.h"

namespace cardenor {

struct StudyRecord;

// The launcher's filter fields, also the rules of an album. An empty text
// field does not filter; a present status does, even when empty (then it
// selects the studies without a status).
struct StudyFilters {
    QString name;
    QString age;
    QString modality;
    QString patientID;
    QString since;     // YYYY-MM-DD
    QString until;     // YYYY-MM-DD
    QString comments;
    QString type;
    std::optional<QString> status;

    friend bool operator==(const StudyFilters&, const StudyFilters&) = default;

    // Whether the record passes every field that takes part. Pure.
    bool matches(const StudyRecord& record) const;

    // The eight text keys always, "status" only when present.
    PlistValue encode() const;
    static StudyFilters decode(const PlistValue& value);
};

}  // namespace cardenor
