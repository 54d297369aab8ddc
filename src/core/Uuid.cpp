/*
 * Makes random UUID texts and normalizes given ones to upper case. Both keep to one layout, 36
 * characters with dashes at positions 8, 13, 18 and 23, so generated texts pass the check
 * unchanged.
 */
#include "core/Uuid.h"

#include <array>
#include <cstdint>
#include <random>

namespace cardenor {

namespace {

std::mt19937_64& generator()
{
    // One engine per thread, seeded on first use, so that calls need no lock.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return engine;
}

constexpr char hexDigits[] = "0123456789ABCDEF";

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::string makeUuidText()
{
    std::array<std::uint8_t, 16> bytes{};
    auto& engine = generator();
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        std::uint64_t word = engine();
        for (std::size_t k = 0; k < 8; ++k) bytes[i + k] = std::uint8_t(word >> (8 * k));
    }
    // Only the high nibble is replaced: 0xA7 becomes 0x47.
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Two digits per byte plus earlier dashes put these at text positions 8, 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(hexDigits[bytes[i] >> 4]);
        text.push_back(hexDigits[bytes[i] & 0x0F]);
    }
    return text;
}

std::optional<std::string> canonicalUuidText(std::string_view text)
{
    // Rejects braced or undashed forms by length.
    if (text.size() != 36) return std::nullopt;
    std::string result(text);
    for (std::size_t i = 0; i < result.size(); ++i) {
        char& c = result[i];
        if (isDashPosition(i)) {
            if (c != '-') return std::nullopt;
        } else if (c >= 'a' && c <= 'f') {
            c = char(c - 'a' + 'A');
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    return result;
}

}  // namespace cardenor
