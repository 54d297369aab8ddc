#pragma once

#include <QByteArray>
#include <QJsonValue>

#include "platform/PropertyList.h"

// JSON files of the workstation are coded through the same keyed values as
// property lists: JSON integers become integers and other numbers reals; a
// key whose value is null counts as absent; data is base64 text and a date
// a number of seconds since 2001-01-01 UTC.
namespace cardenor::Json {

// Throws CodingError for a null outside an object.
PlistValue toPlist(const QJsonValue& value);

// Throws CodingError for a non-finite number, which JSON cannot hold.
QJsonValue fromPlist(const PlistValue& value);

// Parses JSON text; throws CodingError with the parser's message.
PlistValue parse(const QByteArray& bytes);

// Compact JSON text (no indentation); throws as fromPlist does.
QByteArray write(const PlistValue& value);

}  // namespace cardenor::Json
