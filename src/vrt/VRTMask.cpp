/*
 * Converts a cut mask to and from its keyed record and checks that a mask is consistent. Decoding
 * refuses a malformed id or pixel value at once, but does not compare the sides with the pixel
 * count. That comparison, the side limits and the finiteness of the planes belong to the separate
 * check, which works on the finished mask.
 */
#include "vrt/VRTMask.h"

#include "core/Uuid.h"
#include "platform/RecordChecks.h"
#include "platform/ValueCoding.h"

namespace cardenor {

PlistValue VRTMask::encode() const
{
    PlistArray values;
    values.reserve(pixels.size());
    for (std::uint8_t pixel : pixels) values.emplace_back(std::int64_t(pixel));
    KeyedEncoder encoder;
    encoder.encode("id", id);
    encoder.encode("u", toPlist(u));
    encoder.encode("v", toPlist(v));
    encoder.encode("width", width);
    encoder.encode("height", height);
    encoder.encode("pixels", PlistValue(std::move(values)));
    encoder.encode("depthAxis", toPlist(depthAxis));
    encoder.encode("projectionAxis", toPlist(projectionAxis));
    encoder.encode("bounds", toPlist(bounds_));
    return std::move(encoder).finish();
}

VRTMask VRTMask::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    VRTMask mask;
    const QString id = decoder.decode<QString>("id");
    // The canonical text is kept instead of the text as read, because check() compares the id with
    // exactly this form.
    const auto canonical = canonicalUuidText(id.toStdString());
    if (!canonical) throw CodingError("Key \"id\": Attempted to decode UUID from invalid UUID string.");
    mask.id = QString::fromLatin1(*canonical);
    mask.u = decoder.decode<Float4>("u");
    mask.v = decoder.decode<Float4>("v");
    mask.width = decoder.decode<std::int64_t>("width");
    mask.height = decoder.decode<std::int64_t>("height");

    // Millions of values: integers are taken as they are, anything else
    // by the general rule.
    const PlistValue* stored = decoder.find("pixels");
    if (!stored) throw CodingError("Missing key \"pixels\"");
    if (!stored->isArray()) throw CodingError("Key \"pixels\": Expected an array");
    const PlistArray& array = stored->arrayValue();
    mask.pixels.resize(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        const PlistValue& item = array[i];
        const std::int64_t pixel = item.isInteger() ? item.integerValue() : plistCast<std::int64_t>(item);
        // The range is tested before narrowing to a byte: 256 would otherwise wrap to 0 and turn a
        // hiding pixel into an open one.
        if (pixel < 0 || pixel > 255)
            throw CodingError("Key \"pixels\": Index " + std::to_string(i) + ": Not a value from 0 to 255");
        mask.pixels[i] = std::uint8_t(pixel);
    }

    mask.depthAxis = decoder.decode<Float4>("depthAxis");
    mask.projectionAxis = decoder.decode<Float4>("projectionAxis");
    // Written straight to the field because setBounds would assign a new id whenever the range
    // differs from the default.
    mask.bounds_ = decoder.decode<Float2>("bounds");  // as saved, keeping the saved id
    return mask;
}

void VRTMask::check() const
{
    const auto canonical = canonicalUuidText(id.toStdString());
    if (!canonical || QString::fromLatin1(*canonical) != id) failCheck("id", "Not an upper-case UUID");
    checkFinite("u", u);
    checkFinite("v", v);
    checkFinite("depthAxis", depthAxis);
    checkFinite("projectionAxis", projectionAxis);
    checkFinite("bounds", bounds_);
    // Both sides are limited before they are multiplied, so the product stays at or below 16384 ×
    // 16384 = 268,435,456 and cannot overflow.
    if (width < 1 || width > maximumSide) failCheck("width", "Not from 1 to 16384");
    if (height < 1 || height > maximumSide) failCheck("height", "Not from 1 to 16384");
    if (std::int64_t(pixels.size()) != width * height) failCheck("pixels", "Not width × height values");
}

}  // namespace cardenor
