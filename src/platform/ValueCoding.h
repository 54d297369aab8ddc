#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

#include <QString>

#include "core/ClosedRange.h"
#include "core/Decimal.h"
#include "core/Geometry.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "core/WidthLevel.h"
#include "platform/KeyedCoding.h"

// Coding of the small values that records are built from: enumerations by
// their raw value text, vectors and windows as arrays of numbers, lists as
// arrays, and dictionaries keyed by an enumeration as one flat array that
// alternates key and value.
namespace cardenor {

// An enumeration whose cases 0 … N−1, in declaration order, have text raw
// values. Specialise with
//   static constexpr const char* typeName = "Pane";
//   static constexpr std::array<const char*, N> values = {"Axial", …};
template <typename E>
struct RawValues;

template <typename E>
concept RawRepresentable = std::is_enum_v<E> && requires {
    RawValues<E>::values.size();
    RawValues<E>::typeName;
};

template <RawRepresentable E>
QString rawValue(E value)
{
    return QString::fromUtf8(RawValues<E>::values[std::size_t(value)]);
}

// The case whose raw value equals the text exactly (case and blanks
// included), or nothing.
template <RawRepresentable E>
std::optional<E> fromRawValue(const QString& text)
{
    const auto& values = RawValues<E>::values;
    const QByteArray utf8 = text.toUtf8();
    for (std::size_t i = 0; i < values.size(); ++i)
        if (utf8 == values[i]) return E(i);
    return std::nullopt;
}

// Every case in declaration order.
template <RawRepresentable E>
constexpr auto allCases()
{
    std::array<E, RawValues<E>::values.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = E(i);
    return cases;
}

// A value as its stored form: plain values as they are, others through
// their PlistCoding.
template <typename T>
PlistValue toPlist(const T& value)
{
    if constexpr (std::is_convertible_v<const T&, PlistValue>)
        return PlistValue(value);
    else
        return PlistCoding<T>::encode(value);
}

template <RawRepresentable E>
struct PlistCoding<E> {
    static PlistValue encode(E value) { return PlistValue(rawValue(value)); }
    static E decode(const PlistValue& value)
    {
        const QString& text = value.stringValue();
        if (auto result = fromRawValue<E>(text)) return *result;
        throw CodingError(std::string("Cannot initialize ") + RawValues<E>::typeName + " from invalid String value " +
                          text.toStdString());
    }
};

// Reads an array of exactly `count` numbers.
std::vector<float> decodeFloats(const PlistValue& value, std::size_t count);
PlistValue encodeFloats(std::initializer_list<float> values);

// Float2, Float3 and Float4 as arrays of their components.
template <typename V, std::size_t N>
struct FloatVectorCoding {
    static PlistValue encode(const V& v)
    {
        PlistArray array;
        for (std::size_t i = 0; i < N; ++i) array.emplace_back(double(v[int(i)]));
        return PlistValue(std::move(array));
    }
    static V decode(const PlistValue& value)
    {
        const auto f = decodeFloats(value, N);
        V v;
        for (std::size_t i = 0; i < N; ++i) v[int(i)] = f[i];
        return v;
    }
};

template <>
struct PlistCoding<Float2> : FloatVectorCoding<Float2, 2> {};
template <>
struct PlistCoding<Float3> : FloatVectorCoding<Float3, 3> {};
template <>
struct PlistCoding<Float4> : FloatVectorCoding<Float4, 4> {};

// (x, y, z, w), as the rotations of a saved workspace are written.
template <>
struct PlistCoding<Quaternion> {
    static PlistValue encode(Quaternion q) { return encodeFloats({q.x, q.y, q.z, q.w}); }
    static Quaternion decode(const PlistValue& value)
    {
        const auto f = decodeFloats(value, 4);
        return {f[0], f[1], f[2], f[3]};
    }
};

// (width, level).
template <>
struct PlistCoding<WidthLevel> {
    static PlistValue encode(WidthLevel w) { return encodeFloats({w.width, w.level}); }
    static WidthLevel decode(const PlistValue& value)
    {
        const auto f = decodeFloats(value, 2);
        return {f[0], f[1]};
    }
};

// (width, height) in double precision.
template <>
struct PlistCoding<Size> {
    static PlistValue encode(Size s) { return PlistValue(PlistArray{PlistValue(s.width), PlistValue(s.height)}); }
    static Size decode(const PlistValue& value);
};

// (x, y) in double precision.
template <>
struct PlistCoding<Point> {
    static PlistValue encode(Point p) { return PlistValue(PlistArray{PlistValue(p.x), PlistValue(p.y)}); }
    static Point decode(const PlistValue& value);
};

// [[x, y], [width, height]] in double precision.
template <>
struct PlistCoding<Rect> {
    static PlistValue encode(const Rect& r)
    {
        return PlistValue(PlistArray{PlistCoding<Point>::encode({r.x, r.y}), PlistCoding<Size>::encode({r.width, r.height})});
    }
    static Rect decode(const PlistValue& value);
};

// An exact decimal as its plain decimal text ("2.5").
template <>
struct PlistCoding<Decimal> {
    static PlistValue encode(const Decimal& d) { return PlistValue(QString::fromStdString(d.text())); }
    static Decimal decode(const PlistValue& value);
};

template <typename T>
struct PlistCoding<std::vector<T>> {
    static PlistValue encode(const std::vector<T>& values)
    {
        PlistArray array;
        array.reserve(values.size());
        for (const T& v : values) array.push_back(toPlist(v));
        return PlistValue(std::move(array));
    }
    static std::vector<T> decode(const PlistValue& value)
    {
        const PlistArray& array = value.arrayValue();
        std::vector<T> result;
        result.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i) {
            try {
                result.push_back(plistCast<T>(array[i]));
            } catch (const CodingError& error) {
                throw CodingError("Index " + std::to_string(i) + ": " + error.what());
            }
        }
        return result;
    }
};

// A set as an array in the set's order; repeated elements collapse.
template <typename T>
struct PlistCoding<std::set<T>> {
    static PlistValue encode(const std::set<T>& values)
    {
        return PlistCoding<std::vector<T>>::encode(std::vector<T>(values.begin(), values.end()));
    }
    static std::set<T> decode(const PlistValue& value)
    {
        const std::vector<T> list = PlistCoding<std::vector<T>>::decode(value);
        return {list.begin(), list.end()};
    }
};

// A closed range as [lowerBound, upperBound]. A reversed pair (or one with
// a NaN bound) is refused, so that a decoded range is always ordered.
template <typename T>
struct PlistCoding<ClosedRange<T>> {
    static PlistValue encode(const ClosedRange<T>& range)
    {
        return PlistValue(PlistArray{toPlist(range.lowerBound), toPlist(range.upperBound)});
    }
    static ClosedRange<T> decode(const PlistValue& value)
    {
        const std::vector<T> bounds = PlistCoding<std::vector<T>>::decode(value);
        if (bounds.size() != 2) throw CodingError("Expected 2 numbers, found " + std::to_string(bounds.size()));
        if (!(bounds[0] <= bounds[1])) throw CodingError("Range requires lowerBound <= upperBound");
        return {bounds[0], bounds[1]};
    }
};

// A dictionary keyed by an enumeration: [key raw value, value, key raw
// value, value, …]. A repeated key keeps its last value.
template <RawRepresentable K, typename V>
struct PlistCoding<std::map<K, V>> {
    static PlistValue encode(const std::map<K, V>& map)
    {
        PlistArray array;
        array.reserve(map.size() * 2);
        for (const auto& [key, value] : map) {
            array.push_back(toPlist(key));
            array.push_back(toPlist(value));
        }
        return PlistValue(std::move(array));
    }
    static std::map<K, V> decode(const PlistValue& value)
    {
        const PlistArray& array = value.arrayValue();
        if (array.size() % 2 != 0) throw CodingError("Expected an even number of keys and values");
        std::map<K, V> result;
        for (std::size_t i = 0; i < array.size(); i += 2) {
            try {
                result.insert_or_assign(plistCast<K>(array[i]), plistCast<V>(array[i + 1]));
            } catch (const CodingError& error) {
                throw CodingError("Index " + std::to_string(i) + ": " + error.what());
            }
        }
        return result;
    }
};

}  // namespace cardenor
