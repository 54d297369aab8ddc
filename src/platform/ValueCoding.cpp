/*
 * Turns stored property-list values back into float lists, sizes, points, rectangles and decimals,
 * and float lists into arrays. A decoder checks the element count before it reads an element, and
 * throws CodingError when the count or the decimal text is wrong. The rectangle decoder is built
 * from those for points and sizes.
 */
#include "platform/ValueCoding.h"

namespace cardenor {

std::vector<float> decodeFloats(const PlistValue& value, std::size_t count)
{
    const PlistArray& array = value.arrayValue();
    // The match is exact so that callers can index the result unchecked: the quaternion decoder
    // asks for 4 and reads f[0] to f[3].
    if (array.size() != count)
        throw CodingError("Expected " + std::to_string(count) + " numbers, found " + std::to_string(array.size()));
    std::vector<float> result;
    result.reserve(count);
    for (const PlistValue& element : array) result.push_back(plistCast<float>(element));
    return result;
}

PlistValue encodeFloats(std::initializer_list<float> values)
{
    PlistArray array;
    array.reserve(values.size());
    // A double holds every float value exactly, so widening loses nothing.
    for (float v : values) array.emplace_back(double(v));
    return PlistValue(std::move(array));
}

Size PlistCoding<Size>::decode(const PlistValue& value)
{
    const PlistArray& array = value.arrayValue();
    if (array.size() != 2) throw CodingError("Expected 2 numbers, found " + std::to_string(array.size()));
    return {plistCast<double>(array[0]), plistCast<double>(array[1])};
}

Point PlistCoding<Point>::decode(const PlistValue& value)
{
    const PlistArray& array = value.arrayValue();
    if (array.size() != 2) throw CodingError("Expected 2 numbers, found " + std::to_string(array.size()));
    return {plistCast<double>(array[0]), plistCast<double>(array[1])};
}

Rect PlistCoding<Rect>::decode(const PlistValue& value)
{
    const PlistArray& array = value.arrayValue();
    // Two nested pairs, not four numbers: [[10, 20], [300, 200]] gives x 10, y 20, width 300,
    // height 200.
    if (array.size() != 2) throw CodingError("Expected an origin and a size, found " + std::to_string(array.size()));
    const Point origin = PlistCoding<Point>::decode(array[0]);
    const Size size = PlistCoding<Size>::decode(array[1]);
    return {origin.x, origin.y, size.width, size.height};
}

Decimal PlistCoding<Decimal>::decode(const PlistValue& value)
{
    const QString& text = value.stringValue();
    if (auto decimal = Decimal::parse(text.toStdString())) return *decimal;
    throw CodingError("Invalid decimal text \"" + text.toStdString() + "\"");
}

}  // namespace cardenor
