#pragma once

#include <cstdint>
#include <string_view>

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "core/TextColumn.h"
#include "platform/PropertyList.h"

namespace cardenor {

// Compact JSON written straight into a byte buffer, for files too large to
// build as a document first. The caller keeps the structure balanced; the
// writer places the commas and colons.
class JsonWriter {
public:
    // Collects the text in memory (take()).
    JsonWriter();
    // Streams the text to the device in chunks; check flush() at the end.
    explicit JsonWriter(QIODevice* device);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The key of the next member (plain ASCII, written as it is).
    void key(std::string_view key);
    // A member name of any text (a map key), escaped as strings are.
    void member(const QString& name);
    // The same from UTF-8 text in two parts (packed texts).
    void member(const SplitText& name);

    // UTF-8, with quotes, backslashes and control characters escaped; a
    // lone surrogate becomes U+FFFD.
    void string(const QString& text);
    // The same from UTF-8 text in two parts, with the same bytes as
    // string() writes for that text.
    void string(const SplitText& text);
    void integer(std::int64_t value);
    // The shortest text that reads back as the same value; a NaN or an
    // infinity throws CodingError.
    void real(double value);
    void boolean(bool value);
    // Any property-list value: data as Base64 text, a date as its seconds
    // since 2001-01-01 UTC.
    void value(const PlistValue& value);

    // The text written, moved out (in-memory writer).
    QByteArray take();
    // The text written so far (in-memory writer), valid until the next call.
    QByteArrayView text() const { return QByteArrayView(buffer_.constData(), size_); }
    // Starts again, keeping the buffer for the next text.
    void clear();
    // Writes what is buffered to the device; false when the device failed.
    bool flush();

private:
    void separate();
    char* reserve(qsizetype count);
    void put(char c) { *reserve(1) = c, ++size_; }
    void put(std::string_view text);
    void putEscaped(std::string_view utf8);

    QIODevice* device_ = nullptr;
    bool deviceFailed_ = false;
    QByteArray buffer_;
    qsizetype size_ = 0;
    bool needsComma_ = false;
};

}  // namespace cardenor
