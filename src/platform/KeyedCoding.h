#pragma once

#include <optional>

#include "platform/PropertyList.h"

// Keyed coding of records to and from property-list dictionaries: the
// record's field names are the keys of its stored form.
namespace cardenor {

// The coding of a value type: by default the type's own `encode()` and
// static `decode(const PlistValue&)` (which throws CodingError);
// platform/ValueCoding.h specialises it for enumerations, vectors and lists.
template <typename T>
struct PlistCoding {
    static PlistValue encode(const T& value) { return value.encode(); }
    static T decode(const PlistValue& value) { return T::decode(value); }
};

// Converts one value to T, or throws CodingError. Integers accept a real
// with an exact integral value; reals accept integers; Booleans accept
// only Booleans; dates also accept a number of seconds since 2001-01-01
// UTC (their JSON form). Other types decode through PlistCoding<T>.
template <typename T>
T plistCast(const PlistValue& value)
{
    return PlistCoding<T>::decode(value);
}

template <> bool plistCast<bool>(const PlistValue& value);
template <> std::int64_t plistCast<std::int64_t>(const PlistValue& value);
template <> int plistCast<int>(const PlistValue& value);
template <> double plistCast<double>(const PlistValue& value);
template <> float plistCast<float>(const PlistValue& value);
template <> QString plistCast<QString>(const PlistValue& value);
template <> QByteArray plistCast<QByteArray>(const PlistValue& value);
template <> Date plistCast<Date>(const PlistValue& value);
template <> PlistArray plistCast<PlistArray>(const PlistValue& value);
template <> PlistDict plistCast<PlistDict>(const PlistValue& value);
template <> PlistValue plistCast<PlistValue>(const PlistValue& value);

class KeyedDecoder {
public:
    // Throws CodingError when the value is not a dictionary.
    explicit KeyedDecoder(const PlistValue& value);
    explicit KeyedDecoder(const PlistDict& dict) : dict_(dict) {}
    // The decoder reads the caller's dictionary in place: it must outlive it.
    explicit KeyedDecoder(PlistValue&&) = delete;
    explicit KeyedDecoder(PlistDict&&) = delete;

    bool contains(const QString& key) const { return dict_.count(key) != 0; }
    const PlistValue* find(const QString& key) const;

    // A missing key or a value of another kind throws CodingError naming the key.
    template <typename T>
    T decode(const QString& key) const
    {
        const PlistValue* value = find(key);
        if (!value) throw CodingError("Missing key \"" + key.toStdString() + "\"");
        return cast<T>(key, *value);
    }

    // A missing key gives nothing; a present value of another kind throws.
    template <typename T>
    std::optional<T> decodeIfPresent(const QString& key) const
    {
        const PlistValue* value = find(key);
        if (!value) return std::nullopt;
        return cast<T>(key, *value);
    }

    // The decoder of a nested dictionary, read in place.
    KeyedDecoder nested(const QString& key) const
    {
        const PlistValue* value = find(key);
        if (!value) throw CodingError("Missing key \"" + key.toStdString() + "\"");
        if (!value->isDict()) throw CodingError("Key \"" + key.toStdString() + "\": Expected a dictionary");
        return KeyedDecoder(value->dictValue());
    }

    const PlistDict& dict() const { return dict_; }

private:
    template <typename T>
    static T cast(const QString& key, const PlistValue& value)
    {
        try {
            return plistCast<T>(value);
        } catch (const CodingError& error) {
            throw CodingError("Key \"" + key.toStdString() + "\": " + error.what());
        }
    }

    const PlistDict& dict_;
};

class KeyedEncoder {
public:
    void encode(const QString& key, PlistValue value) { dict_.insert_or_assign(key, std::move(value)); }

    template <typename T>
    void encodeIfPresent(const QString& key, const std::optional<T>& value)
    {
        if (value) encode(key, PlistValue(*value));
    }

    const PlistDict& dict() const { return dict_; }
    PlistValue finish() && { return PlistValue(std::move(dict_)); }

private:
    PlistDict dict_;
};

// The canonical upper-case text of a UUID given in either case; throws
// CodingError for a text that is no UUID.
QString canonicalUuid(const QString& text);
// The UUID under a key, in canonical form; throws CodingError naming the key.
QString decodeUuid(const KeyedDecoder& decoder, const QString& key);

}  // namespace cardenor
