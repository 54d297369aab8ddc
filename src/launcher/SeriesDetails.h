#pragma once

#include <map>
#include <set>
#include <vector>

#include <QString>

#include "database/SeriesIndex.h"
#include "dicom/Dataset.h"

namespace cardenor {

// One series whose DICOM tags are shown, and the reading of those tags.
struct SeriesDetails {
    // One row of the tag table.
    struct Tag {
        int code = 0;  // group << 16 | element
        QString name;
        QString value;

        QString label() const;  // "(0020,000E)"
        friend bool operator==(const Tag&, const Tag&) = default;
    };
    enum class Encoding { utf8, latin1 };

    SeriesIndex series;

    const QString& id() const { return series.id; }

    // The short display names of the tags the table names.
    static const std::map<int, QString>& tagNames();
    // The tags shown as a 16-bit number.
    static const std::set<int>& numericTags();

    // The transfer syntax row, then every element and sequence of the
    // series' representative file in ascending tag order. Reads the file
    // and checks it still belongs to the series; throws Failure. Off
    // the main thread.
    std::vector<Tag> readTags() const;

    // The row of one tag of a dataset.
    static Tag makeTag(int code, const Dataset& dataset, const std::set<int>& numericTags, Encoding encoding,
                       const std::map<int, QString>& names);
};

// Whether the text holds a control character that is neither white space
// nor a line break.
bool hasHiddenControlCharacters(const QString& text);

// Whether a row is shown for the filter text: its label, name or value
// contains the text, ignoring case; every row for an empty text.
bool tagMatches(const SeriesDetails::Tag& tag, const QString& query);

}  // namespace cardenor
