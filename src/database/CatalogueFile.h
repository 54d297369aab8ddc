#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QIODevice>

#include "database/StudyRecord.h"

// The JSON form of the catalogue, "Studies.json": an array of study
// records whose keys are the field names. Optional fields are written only
// when set; null and absent read alike; unknown keys are ignored; dates are
// seconds since 2001-01-01 UTC; sets are arrays in no particular order.
namespace cardenor::CatalogueFile {

// Compact JSON of the records, in list order. Throws CodingError when a
// value cannot be written (a number that is not finite, a report or album
// id that is no UUID).
QByteArray encode(const std::vector<StudyRecord>& records);
// The same text streamed to a device; false when the device failed.
bool write(const std::vector<StudyRecord>& records, QIODevice& device);
// The same text handed to `put` a piece at a time, in order, until `put`
// returns false; false then.
bool write(const std::vector<StudyRecord>& records, const std::function<bool(QByteArrayView)>& put);

// The records of a catalogue file. Throws CodingError naming the record and
// key when the text is not JSON, a required key is missing or a value has
// the wrong type: one bad record fails the whole file.
std::vector<StudyRecord> decode(QByteArrayView json);
// The same for a catalogue file open for reading, read a window at a time
// rather than whole; a failure to read comes back in `failure`.
std::vector<StudyRecord> read(QFile& file, std::optional<QString>& failure);

// What can be saved of a catalogue file that does not decode: each element
// of the array decoded on its own; where the text stops being JSON, the
// reading goes on at the next place a record starts (a file cut short
// keeps every record before the cut).
struct Salvage {
    std::vector<StudyRecord> records;
    std::size_t skipped = 0;  // elements that did not decode
    bool cut = false;         // the text stopped being JSON somewhere
};
Salvage salvage(QByteArrayView json);

// The same for any JSON array of objects: each element's text is handed to
// `decode`, which throws CodingError for one that does not decode (counted
// as skipped), in order.
struct SalvagedElements {
    std::size_t skipped = 0;
    bool cut = false;
};
SalvagedElements salvageElements(QByteArrayView json, const std::function<void(QByteArrayView element)>& decode);

}  // namespace cardenor::CatalogueFile
