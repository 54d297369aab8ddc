#pragma once

#include <map>
#include <memory>

#include <QByteArray>
#include <QString>

struct _xmlDoc;

namespace cardenor {

// One WordprocessingML part (the main document, a header, a footer, the
// footnotes or the endnotes) parsed with its whitespace kept, changed in
// place and written back.
class WordPart {
public:
    // Parses without the network, without substituting entities and
    // without loading a DTD. A parser failure throws Failure with the
    // parser's own message; a document type declaration throws "Word
    // template parts must use standard Office XML.". Nothing is printed.
    static WordPart parse(const QByteArray& bytes);

    WordPart(WordPart&&) noexcept;
    WordPart& operator=(WordPart&&) noexcept;
    ~WordPart();

    // Replaces every placeholder "{{Name}}" (optional white space inside
    // the braces) whose name has a value, paragraph by paragraph across the
    // runs of the paragraph; the value goes into the run holding the
    // opening braces, its line feeds become line breaks in that run. True
    // when a text element changed.
    bool replacePlaceholders(const std::map<QString, QString>& values);

    // The document as the XML writer's default output gives it.
    QByteArray serialize() const;

    // The main WordprocessingML namespace (transitional).
    static const char* const wordNamespace;

private:
    explicit WordPart(_xmlDoc* document);
    struct Free {
        void operator()(_xmlDoc* document) const;
    };
    std::unique_ptr<_xmlDoc, Free> document_;
};

// The value without the characters XML 1.0 cannot hold (controls other
// than tab, line feed and carriage return, U+FFFE, U+FFFF, unpaired
// surrogates): as character references they make a document that no word
// processor opens.
QString xmlCharactersOnly(const QString& value);

}  // namespace cardenor
