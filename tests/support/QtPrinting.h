#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <optional>
#include <string>
#include <ostream>

// Readable texts in failure messages (QString and QByteArray live in the
// global namespace). Every Qt test file sees these through the build, since
// one file's printer without them would stand for the whole test program's.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Bytes as text, with the others escaped, and only the first few hundred:
// a whole file's bytes one by one tell nothing.
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    constexpr qsizetype shown = 256;
    *os << '"';
    for (qsizetype k = 0; k < bytes.size() && k < shown; ++k) {
        const auto c = static_cast<unsigned char>(bytes[k]);
        if (c == '"' || c == '\\') {
            *os << '\\' << char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            *os << char(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            *os << escaped;
        }
    }
    *os << '"';
    if (bytes.size() > shown) *os << "… (" << bytes.size() << " bytes)";
}

// A text written as a literal and compared with a QString reads as the text,
// not as the address gtest prints for a character pointer beside anything
// but a std::string.
namespace testing::internal {
struct LiteralAsText {
    static std::string Format(const char* value) { return ::testing::PrintToString(std::string(value)); }
};
template <>
class FormatForComparison<const char*, QString> : public LiteralAsText {};
template <>
class FormatForComparison<char*, QString> : public LiteralAsText {};
template <>
class FormatForComparison<const char*, std::optional<QString>> : public LiteralAsText {};
template <>
class FormatForComparison<char*, std::optional<QString>> : public LiteralAsText {};
}  // namespace testing::internal
