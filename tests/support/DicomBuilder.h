#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Writes small DICOM datasets and files for tests, byte by byte, without
// the reader or any code under test: implicit and explicit VR little
// endian, explicit big endian, sequences of defined and undefined length,
// encapsulated pixel data with chosen offset tables and fragments, and
// deflated bodies.
namespace cardenor::test {

using Bytes = std::vector<std::uint8_t>;

enum class Encoding { implicitLE, explicitLE, bigEndian };

inline constexpr std::uint32_t undefinedLength = 0xFFFFFFFF;

// Latin-1 text as UTF-16 in little-endian order.
inline std::string utf16LE(std::string_view latin1)
{
    std::string out;
    for (const char c : latin1) out += {c, '\0'};
    return out;
}

class DicomBuilder {
public:
    explicit DicomBuilder(Encoding encoding = Encoding::explicitLE) : encoding_(encoding) {}

    Encoding encoding() const { return encoding_; }

    // One element with the given VR (ignored in implicit VR) and value. The
    // length field is the value's size unless given (undefinedLength, or a
    // wrong length for error cases).
    DicomBuilder& element(std::uint32_t tag, std::string_view vr, const Bytes& value,
                          std::optional<std::uint32_t> length = std::nullopt);
    // Text padded to even length with a space (UI: NUL).
    DicomBuilder& text(std::uint32_t tag, std::string_view vr, std::string_view value);
    // Unsigned shorts in the body's byte order.
    DicomBuilder& us(std::uint32_t tag, std::initializer_list<std::uint16_t> values);
    DicomBuilder& us(std::uint32_t tag, const std::vector<std::uint16_t>& values);
    // A sequence of items, each given as a builder of the same encoding.
    DicomBuilder& sequence(std::uint32_t tag, const std::vector<DicomBuilder>& items, bool undefinedSequence = false,
                           bool undefinedItems = false);
    // Encapsulated Pixel Data (VR OB, undefined length): Basic Offset Table
    // entries, fragments, and the sequence delimiter unless left off.
    DicomBuilder& encapsulated(const std::vector<Bytes>& fragments, const std::vector<std::uint32_t>& offsetTable = {},
                               bool delimiter = true);
    // Any bytes as they are (delimiters, damage).
    DicomBuilder& raw(const Bytes& bytes);
    // A 16- or 32-bit number in the body's byte order, for raw items.
    Bytes number16(std::uint16_t value) const;
    Bytes number32(std::uint32_t value) const;
    Bytes tagBytes(std::uint32_t tag) const;

    const Bytes& body() const { return body_; }

    struct FileOptions {
        bool preamble = true;                          // 128 zero bytes and "DICM"
        std::optional<std::string> transferSyntaxUID = std::nullopt;  // default: the encoding's UID
        bool includeMeta = true;
        bool deflate = false;                          // raw-deflate the body
    };
    Bytes file(const FileOptions& options) const;
    Bytes file() const { return file(FileOptions{}); }

private:
    void put16(Bytes& out, std::uint16_t value) const;
    void put32(Bytes& out, std::uint32_t value) const;
    void header(Bytes& out, std::uint32_t tag, std::string_view vr, std::uint32_t length) const;

    Encoding encoding_;
    Bytes body_;
};

// Raw deflate (window bits −15) of bytes.
Bytes deflateRaw(const Bytes& bytes);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes readFile(const std::filesystem::path& path);

}  // namespace cardenor::test
