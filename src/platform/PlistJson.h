#pragma once

#include <QByteArray>
#include <QJsonValue>

#include "platform/PropertyList.h"

// Records have one keyed coding, to property-list values; records stored
// as JSON (the settings record) pass through these two conversions, so the
// keys are written in one place only.
namespace cardenor {

// Booleans, strings, arrays and dictionaries map one to one; integers and
// reals become JSON numbers; data becomes Base64 text and a date its
// seconds since 2001-01-01 UTC. A NaN or infinite real cannot be written in
// JSON and throws CodingError.
QJsonValue plistToJson(const PlistValue& value);

// JSON numbers with a whole value that fits a 64-bit integer become
// integers, others reals (the keyed decoders accept either where a number
// is expected). An object member that is null is left out, so null reads
// as an absent optional field; null elsewhere throws CodingError.
PlistValue jsonToPlist(const QJsonValue& value);

// JSON text to a value: an object or array; throws CodingError with the
// parser's message.
PlistValue parseJson(const QByteArray& text);

// Compact JSON text (no indentation) of an object or array; throws as
// plistToJson does.
QByteArray writeJson(const PlistValue& value);

}  // namespace cardenor
