/*
 * Converts between PlistValue and the node trees of libplist. Reading parses the bytes into a tree
 * and copies it value by value with `fromNode`; writing builds a tree with `toNode` and has the
 * library turn it into binary or XML. The library hands out raw pointers, so owners hold the
 * trees, iterators and keys while a CodingError may pass through. Both conversions recurse once
 * for each level of nesting.
 */
#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace cardenor {

namespace {

// plist_free releases the children too, so only the root of a tree needs an owner.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Keeps a deeply nested input from using up the stack, as fromNode calls itself for each level.
// The root has depth 0, so depth 512 is still read and 513 throws.
constexpr int maximumDepth = 512;

PlistValue fromNode(plist_t node, int depth)
{
    if (depth > maximumDepth) throw CodingError("Property list nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return PlistValue(v != 0);
    }
    case PLIST_UINT: {
        // libplist keeps every integer as 64 unsigned bits; negative values
        // come back in two's complement.
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // All 64 bits set become -1; toNode makes the reverse cast.
        return PlistValue(std::int64_t(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return PlistValue(v);
    }
    case PLIST_STRING: {
        std::uint64_t length = 0;
        // The pointer belongs to the node; the value takes a copy, which outlives the tree.
        const char* text = plist_get_string_ptr(node, &length);
        return PlistValue(QString::fromUtf8(text, qsizetype(length)));
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return PlistValue(QByteArray(bytes, qsizetype(length)));
    }
    case PLIST_DATE: {
        // The library splits the stored seconds into a truncated whole part
        // and an unsigned microsecond part.
        std::int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        const double fraction = microseconds / 1e6;
        // The fraction has no sign of its own and must lead away from zero: -1 and 500000 give
        // -1.5.
        return PlistValue(Date{seconds < 0 ? seconds - fraction : seconds + fraction});
    }
    case PLIST_ARRAY: {
        // Walked with an iterator: the library finds an item by index by
        // counting from the front.
        PlistArray array;
        array.reserve(plist_array_get_size(node));
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        // The caller has to free the iterator; the owner does so even when a nested fromNode
        // throws.
        std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, iterator, &item);
            // The library marks the end by leaving the item null.
            if (!item) break;
            array.push_back(fromNode(item, depth + 1));
        }
        return PlistValue(std::move(array));
    }
    case PLIST_DICT: {
        PlistDict dict;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            // The key is a copy made for the caller, and it must be freed even if converting the
            // item throws.
            std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
            dict.insert_or_assign(QString::fromUtf8(key), fromNode(item, depth + 1));
        }
        return PlistValue(std::move(dict));
    }
    default:
        throw CodingError("Unsupported property-list value");
    }
}

// The caller owns the node returned. The container cases keep theirs in a Node until it is
// complete, so an item that throws frees what was built so far; a child that was added belongs to
// its container.
plist_t toNode(const PlistValue& value)
{
    switch (value.kind()) {
    case PlistValue::Kind::boolean:
        return plist_new_bool(value.boolValue() ? 1 : 0);
    case PlistValue::Kind::integer:
        return plist_new_uint(std::uint64_t(value.integerValue()));
    case PlistValue::Kind::real:
        return plist_new_real(value.realValue());
    case PlistValue::Kind::string:
        return plist_new_string(value.stringValue().toUtf8().constData());
    case PlistValue::Kind::data: {
        const QByteArray& bytes = value.dataValue();
        return plist_new_data(bytes.constData(), std::uint64_t(bytes.size()));
    }
    case PlistValue::Kind::date: {
        const double seconds = value.dateValue().secondsSinceReferenceDate;
        // Tested before the casts below, whose result is undefined outside 32 bits. NaN would pass
        // both comparisons, hence isfinite.
        if (!std::isfinite(seconds) || seconds < std::numeric_limits<std::int32_t>::min() ||
            seconds >= double(std::numeric_limits<std::int32_t>::max()))
            throw CodingError("Date out of the property-list range");
        // Rounding down keeps the microseconds from being negative: -1.5 becomes -2 and 500000.
        const double whole = std::floor(seconds);
        return plist_new_date(std::int32_t(whole), std::int32_t(std::lround((seconds - whole) * 1e6)));
    }
    case PlistValue::Kind::array: {
        Node array(plist_new_array());
        for (const PlistValue& item : value.arrayValue()) plist_array_append_item(array.get(), toNode(item));
        return array.release();
    }
    case PlistValue::Kind::dict: {
        Node dict(plist_new_dict());
        for (const auto& [key, item] : value.dictValue())
            plist_dict_set_item(dict.get(), key.toUtf8().constData(), toNode(item));
        return dict.release();
    }
    }
    throw CodingError("Unsupported property-list value");
}

}  // namespace

PlistValue PropertyList::read(const QByteArray& bytes)
{
    // The library takes the length as 32 bits, so a longer input would be cut by the cast below.
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw CodingError("Not a property list");
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), std::uint32_t(bytes.size()), &root);
    if (!root) throw CodingError("Not a property list");
    // Owned before the conversion starts, since fromNode may throw.
    Node owner(root);
    return fromNode(root, 0);
}

QByteArray PropertyList::writeBinary(const PlistValue& value)
{
    Node root(toNode(value));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    if (!bytes) throw CodingError("The property list could not be written");
    // Copies the bytes, so the library's buffer can be freed before returning.
    QByteArray result(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return result;
}

QByteArray PropertyList::writeXML(const PlistValue& value)
{
    Node root(toNode(value));
    char* text = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &text, &length);
    if (!text) throw CodingError("The property list could not be written");
    // Copied as in writeBinary; the XML text has a free function of its own.
    QByteArray result(text, qsizetype(length));
    plist_to_xml_free(text);
    return result;
}

}  // namespace cardenor
