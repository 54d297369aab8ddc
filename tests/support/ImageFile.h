/*
 * Keeps one value per tag in a sorted map, where a later setter replaces whatever kind of value
 * the tag held. Building walks the map in ascending tag order and picks the element writer from
 * the kind stored, recursing for nested items. No element is written until the builder, the bytes
 * or the file is asked for, so one description can be changed and written again.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "support/DicomBuilder.h"

// DICOM image files described attribute by attribute, written in explicit
// VR little endian (texts as LO, numbers as US, Pixel Data as OW), for the
// tests that read whole images: stacks, folders, reference captures.
namespace cardenor::test {

class ImageFile {
public:
    ImageFile& text(std::uint32_t tag, std::string value)
    {
        elements_[tag] = std::move(value);
        return *this;
    }
    ImageFile& us(std::uint32_t tag, std::vector<std::uint16_t> values)
    {
        elements_[tag] = std::move(values);
        return *this;
    }
    ImageFile& items(std::uint32_t tag, std::vector<ImageFile> items)
    {
        elements_[tag] = std::move(items);
        return *this;
    }
    ImageFile& pixels(Bytes bytes)
    {
        elements_[0x7FE00010] = Pixels{std::move(bytes)};
        return *this;
    }
    // 16-bit samples in little-endian byte order.
    ImageFile& samples16(const std::vector<int>& samples)
    {
        Bytes bytes;
        for (const int s : samples) {
            // Low byte first, and only the low 16 bits are kept: 300 gives 2C 01, and -2 gives FE
            // FF, its two's complement form.
            bytes.push_back(std::uint8_t(s & 0xFF));
            bytes.push_back(std::uint8_t((s >> 8) & 0xFF));
        }
        return pixels(std::move(bytes));
    }
    ImageFile& erase(std::uint32_t tag)
    {
        elements_.erase(tag);
        return *this;
    }

    DicomBuilder builder() const
    {
        DicomBuilder builder(Encoding::explicitLE);
        for (const auto& [tag, element] : elements_) {
            if (const auto* t = std::get_if<std::string>(&element)) {
                builder.text(tag, "LO", *t);
            } else if (const auto* u = std::get_if<std::vector<std::uint16_t>>(&element)) {
                builder.us(tag, *u);
            } else if (const auto* s = std::get_if<std::vector<ImageFile>>(&element)) {
                std::vector<DicomBuilder> items;
                // Items are built in the same encoding as the outer body, as the sequence needs.
                for (const ImageFile& item : *s) items.push_back(item.builder());
                builder.sequence(tag, items);
            } else {
                // A copy, so that the stored bytes stay as given. DICOM values have even length:
                // three bytes are written as four, the last one zero.
                Bytes bytes = std::get<Pixels>(element).bytes;
                if (bytes.size() % 2) bytes.push_back(0);
                builder.element(tag, "OW", bytes);
            }
        }
        return builder;
    }
    Bytes bytes() const { return builder().file(); }
    void write(const std::filesystem::path& path) const { writeFile(path, bytes()); }

private:
    struct Pixels {
        Bytes bytes;
    };
    std::map<std::uint32_t, std::variant<std::string, std::vector<std::uint16_t>, std::vector<ImageFile>, Pixels>>
        elements_;
};

}  // namespace cardenor::test
