#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArrayView>
#include <QString>

#include "platform/PropertyList.h"

namespace cardenor {

// A strict JSON reader that hands out values one at a time, so that large
// files decode straight into records without a document in between. Every
// failure throws CodingError naming the byte offset.
class JsonReader {
public:
    enum class Kind { object, array, string, number, boolean, null };

    // `enclosingDepth`: containers open around the text, when it is a value
    // taken from a larger document; they count toward the nesting limit.
    explicit JsonReader(QByteArrayView text, std::size_t enclosingDepth = 0);

    // The kind of the next value (whitespace skipped).
    Kind peek();
    // Consumes a null and returns true, or returns false.
    bool skipNull();

    void beginObject();
    // The next member's key, or false at the end of the object (then
    // consumed). The key stays valid until the next call (a key without
    // escapes as long as the text).
    bool nextKey(std::string_view& key);
    void beginArray();
    // True when another element follows, false at the end of the array
    // (then consumed).
    bool nextElement();
    // Continues inside an array at `offset`, where one of its elements
    // starts (any comma before it already read): for reading a long array
    // in pieces that each start at an element.
    void resumeArray(std::size_t offset);
    // Where the cursor is, in bytes from the start of the text.
    std::size_t offset() const { return std::size_t(p_ - begin_); }

    QString string();
    // The same string as UTF-8, unescaped (an escaped lone surrogate as
    // U+FFFD) and checked as string() checks it. Valid until the next call:
    // text without escapes is handed out where it lies.
    std::string_view utf8String();
    // A number with an exact integral value within 64 bits (2.0 is 2).
    std::int64_t integer();
    // A finite number.
    double real();
    bool boolean();
    // Any value, as the keyed decoders take it: integral numbers become
    // integers; members that are null are left out.
    PlistValue value();
    void skipValue();

    // Fails unless only whitespace is left.
    void finish();

    [[noreturn]] void fail(const std::string& what) const;

private:
    void skipWhitespace()
    {
        if (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) skipSpaces();
    }
    void skipSpaces();
    void expect(char c);
    void push();
    void pop();
    // The extent of the number at the cursor; whether it has a fraction or
    // an exponent.
    std::string_view numberText(bool& integral);
    void readString(std::string_view text, bool escaped, bool ascii, QString* out, std::string* key);
    // Moves past the string at the cursor; its text without the quotes.
    std::string_view scanString(bool& escaped, bool& ascii);

    const char* begin_;
    const char* p_;
    const char* end_;
    std::size_t enclosingDepth_;
    std::vector<bool> first_;  // per open container: no element read yet
    std::string keyBuffer_;
    std::string textBuffer_;
};

}  // namespace cardenor
