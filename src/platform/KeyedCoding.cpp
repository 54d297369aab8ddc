/*
 * Implements the conversions from property-list values to C++ types, together with key lookup and
 * UUID decoding. A KeyedDecoder finds the value under a key and passes it to the plistCast for the
 * wanted type, adding the key to the message of any CodingError. Numeric casts build on one
 * another, so range and kind checks sit in the 64-bit and double versions.
 */
#include "platform/KeyedCoding.h"

#include <cmath>
#include <limits>

#include "core/Uuid.h"

namespace cardenor {

template <> bool plistCast<bool>(const PlistValue& value) { return value.boolValue(); }

template <> std::int64_t plistCast<std::int64_t>(const PlistValue& value)
{
    // 3.0 gives 3, while 3.5 fails. NaN fails because it differs from its own truncation, and
    // infinity fails on the range; converting either to an integer would be undefined.
    if (value.isReal()) {
        const double real = value.realValue();
        // 2^63 is exactly representable; anything from it up does not fit.
        if (std::trunc(real) != real || real < -9223372036854775808.0 || real >= 9223372036854775808.0)
            throw CodingError("Expected an integer");
        return std::int64_t(real);
    }
    return value.integerValue();
}

template <> int plistCast<int>(const PlistValue& value)
{
    const std::int64_t v = plistCast<std::int64_t>(value);
    // 3000000000 passes the 64-bit cast but does not fit a 32-bit int.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw CodingError("Integer out of range");
    return int(v);
}

template <> double plistCast<double>(const PlistValue& value)
{
    if (value.isInteger()) return double(value.integerValue());
    return value.realValue();
}

// Going through double lets a float accept integers too.
template <> float plistCast<float>(const PlistValue& value) { return float(plistCast<double>(value)); }

template <> QString plistCast<QString>(const PlistValue& value) { return value.stringValue(); }

template <> QByteArray plistCast<QByteArray>(const PlistValue& value) { return value.dataValue(); }

// A date is a plist date in property lists; JSON writes it as its number of
// seconds since 2001-01-01 UTC, which reads back as an integer or a real.
template <> Date plistCast<Date>(const PlistValue& value)
{
    if (value.isInteger() || value.isReal()) {
        const double seconds = plistCast<double>(value);
        if (!std::isfinite(seconds)) throw CodingError("Expected a date");
        return Date{seconds};
    }
    return value.dateValue();
}

template <> PlistArray plistCast<PlistArray>(const PlistValue& value) { return value.arrayValue(); }

template <> PlistDict plistCast<PlistDict>(const PlistValue& value) { return value.dictValue(); }

template <> PlistValue plistCast<PlistValue>(const PlistValue& value) { return value; }

KeyedDecoder::KeyedDecoder(const PlistValue& value) : dict_(value.dictValue()) {}

const PlistValue* KeyedDecoder::find(const QString& key) const
{
    // The pointer refers into the caller's dictionary; null means the key is absent.
    auto it = dict_.find(key);
    return it == dict_.end() ? nullptr : &it->second;
}

QString canonicalUuid(const QString& text)
{
    const auto canonical = canonicalUuidText(text.toStdString());
    if (!canonical) throw CodingError("Attempted to decode UUID from invalid UUID string.");
    return QString::fromLatin1(*canonical);
}

QString decodeUuid(const KeyedDecoder& decoder, const QString& key)
{
    const QString text = decoder.decode<QString>(key);
    // Only this step is wrapped: decode already names the key in its own errors, and wrapping it
    // too would name the key twice.
    try {
        return canonicalUuid(text);
    } catch (const CodingError& error) {
        throw CodingError("Key \"" + key.toStdString() + "\": " + error.what());
    }
}

}  // namespace cardenor
