#pragma once

#include <QByteArray>

#include "platform/PropertyList.h"

// The binary property-list format ("bplist00") read and written directly
// from and to `PlistValue`: a saved workspace holds arrays of millions of
// small integers (the pixels of its cut masks), which a node-per-value
// library builds and walks far too slowly.
namespace cardenor::BinaryPropertyList {

// True when the bytes start with the "bplist00" header.
bool isBinary(const QByteArray& bytes);

// Reads any well-formed binary property list of booleans, integers (up to
// 64 bits, and 128-bit ones that fit them), reals, dates, data, ASCII and
// UTF-16 strings, arrays and dictionaries with string keys. Throws
// CodingError for anything else: a damaged trailer or offset, a reference
// out of range, nesting deeper than 512 levels (also a reference cycle), or
// shared containers that would expand beyond the size of the file.
PlistValue read(const QByteArray& bytes);

// Writes the value with every equal Boolean, integer, real, date, data and
// string stored once; the same value always gives the same bytes.
QByteArray write(const PlistValue& value);

}  // namespace cardenor::BinaryPropertyList
