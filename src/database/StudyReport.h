#pragma once

#include <QString>

#include "platform/PropertyList.h"

namespace cardenor {

// A report file attached to a study; it lies at database folder /
// "Reports" / id / filename.
struct StudyReport {
    QString id;        // UUID, canonical upper-case 36-character text
    QString filename;

    friend bool operator==(const StudyReport&, const StudyReport&) = default;

    // {"id", "filename"}. The id is read in either letter case and kept
    // upper-case; a text that is no UUID fails.
    PlistValue encode() const;
    static StudyReport decode(const PlistValue& value);
};

class KeyedDecoder;

// The canonical upper-case text of a UUID given in either case; throws
// CodingError for a text that is no UUID.
QString canonicalUuid(const QString& text);
// The UUID under a key, in canonical form; throws CodingError naming the key.
QString decodeUuid(const KeyedDecoder& decoder, const QString& key);

}  // namespace cardenor
