#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace cardenor::test {

// Bytes as a failure message shows them: printable ASCII as it is, NULs and
// other control bytes as dots, bytes above ASCII (a character set's) in hex.
inline std::string readableBytes(std::string_view bytes)
{
    std::string shown;
    for (const char c : bytes) {
        const auto byte = std::uint8_t(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += '.';
        } else if (byte < 0x80) {
            shown += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}

// Whether two files' bytes are the same; if not, where they first differ,
// with the bytes around that place in both, readably: a whole file's bytes
// one by one tell nothing.
inline ::testing::AssertionResult sameBytes(std::string_view actual, std::string_view expected)
{
    const std::size_t common = std::min(actual.size(), expected.size());
    const std::size_t at = std::size_t(std::mismatch(actual.begin(), actual.begin() + std::ptrdiff_t(common),
                                                     expected.begin()).first - actual.begin());
    if (at == common && actual.size() == expected.size()) return ::testing::AssertionSuccess();
    const std::size_t from = at >= 24 ? at - 24 : 0;
    return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size()
                                         << ", first different at byte " << at << ":\n  actual:   \""
                                         << readableBytes(actual.substr(from, 64)) << "\"\n  expected: \""
                                         << readableBytes(expected.substr(from, 64)) << "\"";
}

inline ::testing::AssertionResult sameBytes(const std::vector<std::uint8_t>& actual,
                                            const std::vector<std::uint8_t>& expected)
{
    return sameBytes(std::string_view(reinterpret_cast<const char*>(actual.data()), actual.size()),
                     std::string_view(reinterpret_cast<const char*>(expected.data()), expected.size()));
}

}  // namespace cardenor::test
