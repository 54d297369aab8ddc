/*
 * Fills placeholders in one WordprocessingML part. Parsing yields a WordPart that owns the libxml2
 * tree, replacement edits that tree in place, and serialising writes it out again. Replacement
 * works on each paragraph's joined text, because a placeholder may be split over several text
 * elements, and then maps every match back onto the elements it covers. Parser set-up happens once
 * per process and is shared by all parts.
 */
#include "reports/WordPart.h"

#include <cstring>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "core/Failure.h"

namespace cardenor {

// Elements are recognised by this URI, not by a prefix such as "w:", so a part may bind it to any
// prefix.
const char* const WordPart::wordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

namespace {

// The parser's first error, taken through the structured handler so that
// libxml2 prints nothing.
struct ParserErrors {
    // Stays empty when the parser reports nothing at error level; parse then uses its own
    // sentence.
    QString first;
    static void collect(void* context, xmlErrorPtr error)
    {
        auto* self = static_cast<ParserErrors*>(context);
        if (error && error->level >= XML_ERR_ERROR && self->first.isEmpty() && error->message)
            self->first = QString::fromUtf8(error->message).trimmed();
    }
};

// The null checks come first because an element without a namespace has no href to compare.
bool isWordElement(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && node->ns && node->ns->href
           && std::strcmp(reinterpret_cast<const char*>(node->ns->href), WordPart::wordNamespace) == 0
           && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Every paragraph in document order, nested ones (text boxes) included.
void collectParagraphs(xmlNode* node, std::vector<xmlNode*>& paragraphs)
{
    // Takes the head of a sibling list, so each level is a loop and only the depth of the tree
    // costs recursion.
    for (xmlNode* child = node; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (isWordElement(child, "p")) paragraphs.push_back(child);
        collectParagraphs(child->children, paragraphs);
    }
}

// The text elements of one paragraph: a nested paragraph is its own entry,
// and nothing inside a text element is a text element.
void collectTextElements(xmlNode* first, std::vector<xmlNode*>& texts)
{
    for (xmlNode* node = first; node; node = node->next) {
        // The nested paragraph is skipped here because collectParagraphs lists it separately;
        // entering it would join its text to the outer paragraph and handle it twice.
        if (isWordElement(node, "p")) continue;
        if (isWordElement(node, "t")) {
            texts.push_back(node);
            continue;
        }
        if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_FRAG_NODE) collectTextElements(node->children, texts);
    }
}

QString textOf(const xmlNode* node)
{
    // libxml2 returns an allocated copy here, so it has to be released once QString has taken its
    // own.
    xmlChar* content = xmlNodeGetContent(node);
    const QString text = content ? QString::fromUtf8(reinterpret_cast<const char*>(content)) : QString();
    xmlFree(content);
    return text;
}

// Sets the text as raw characters: never through a call that reads entity
// references, so "&lt;" stays four characters.
void setText(xmlNode* node, const QString& text)
{
    // Clearing first matters, since the next libxml2 call appends to the content instead of
    // replacing it.
    xmlNodeSetContent(node, nullptr);
    const QByteArray utf8 = text.toUtf8();
    xmlNodeAddContentLen(node, reinterpret_cast<const xmlChar*>(utf8.constData()), int(utf8.size()));
    // Writes xml:space="preserve", without which a word processor may drop blanks at the ends of
    // the text, such as the one in "Dear ".
    xmlNodeSetSpacePreserve(node, 1);
}

// libxml2's global state is set up once, before any worker parses.
void initialiseParser()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
}
// Runs as the Qt application object is constructed. parse calls the same function, which covers
// use without such an object, and the once flag makes the second call harmless.
Q_COREAPP_STARTUP_FUNCTION(initialiseParser)

const QRegularExpression& placeholderPattern()
{
    // Capture 1 is the bare name: "{{ Name }}" gives "Name", while "{{1st}}" and "{{First_Name}}"
    // do not match and stay as text. The Unicode option widens the white space to characters such
    // as the no-break space; the name stays ASCII.
    static const QRegularExpression pattern(QStringLiteral("\\{\\{\\s*([A-Za-z][A-Za-z0-9]*)\\s*\\}\\}"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

}  // namespace

QString xmlCharactersOnly(const QString& value)
{
    QString kept;
    kept.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        // Works on UTF-16 units. A proper pair is copied whole and the index steps over its low
        // half; a high half without its partner is dropped by the continue.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < value.size() && QChar::isLowSurrogate(value[i + 1].unicode())) {
                kept += value[i];
                kept += value[++i];
            }
            continue;
        }
        if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) continue;
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') continue;
        kept += value[i];
    }
    return kept;
}

// Defined where libxml2 is included, so that the header needs only a forward declaration of the
// document type.
void WordPart::Free::operator()(_xmlDoc* document) const { xmlFreeDoc(document); }

WordPart::WordPart(_xmlDoc* document) : document_(document) {}
WordPart::WordPart(WordPart&&) noexcept = default;
WordPart& WordPart::operator=(WordPart&&) noexcept = default;
WordPart::~WordPart() = default;

WordPart WordPart::parse(const QByteArray& bytes)
{
    initialiseParser();
    ParserErrors errors;
    // The handler holds the address of a local object, so it must be removed before this function
    // returns or throws.
    xmlSetStructuredErrorFunc(&errors, &ParserErrors::collect);
    // Whitespace-only text is kept (no NOBLANKS); no NOENT, DTDLOAD or HUGE.
    xmlDoc* document = xmlReadMemory(bytes.constData(), int(bytes.size()), "part.xml", nullptr,
                                     XML_PARSE_NONET);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!document)
        throw Failure((errors.first.isEmpty() ? QStringLiteral("The Word part is not well-formed XML.") : errors.first)
                              .toStdString());
    // The part takes ownership before the document type check, so the throw below also frees the
    // tree.
    WordPart part(document);
    if (document->intSubset || document->extSubset)
        throw Failure("Word template parts must use standard Office XML.");
    return part;
}

bool WordPart::replacePlaceholders(const std::map<QString, QString>& values)
{
    // The list is complete before any edit, so nodes added later are not walked.
    std::vector<xmlNode*> paragraphs;
    collectParagraphs(xmlDocGetRootElement(document_.get()), paragraphs);
    std::vector<xmlNode*> touched;
    for (xmlNode* paragraph : paragraphs) {
        std::vector<xmlNode*> elements;
        collectTextElements(paragraph->children, elements);
        if (elements.empty()) continue;
        QString joined;
        std::vector<QString> texts;
        // Offset of each element's text within the joined text. For "Dear {{Na" and "me}}!" the
        // starts are 0 and 9, and the match covers 5 to 13.
        std::vector<qsizetype> starts;
        for (xmlNode* element : elements) {
            starts.push_back(joined.size());
            texts.push_back(textOf(element));
            joined += texts.back();
        }
        std::vector<QRegularExpressionMatch> matches;
        // All matches are found before anything is replaced, so a value that itself contains
        // "{{Name}}" is not expanded in this call.
        for (auto it = placeholderPattern().globalMatch(joined); it.hasNext();) matches.push_back(it.next());
        std::vector<bool> changed(elements.size(), false);
        // Last to first, so that the recorded ranges stay valid.
        for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
            const auto value = values.find(match->captured(1));
            // A name without a value leaves its placeholder in the text as it was.
            if (value == values.end()) continue;
            const QString text = xmlCharactersOnly(value->second);
            const qsizetype matchStart = match->capturedStart(0), matchEnd = match->capturedEnd(0);
            bool first = true;
            for (std::size_t i = 0; i < elements.size(); ++i) {
                const qsizetype start = starts[i];
                const qsizetype end = start + (i + 1 < elements.size() ? starts[i + 1] - start : joined.size() - start);
                const qsizetype sharedStart = std::max(start, matchStart), sharedEnd = std::min(end, matchEnd);
                // Elements outside the match, and empty ones, share no characters with it.
                if (sharedEnd <= sharedStart) continue;
                // The first element touched gets the whole value and the others only lose their
                // share. With "Ann" for the example above, "Dear {{Na" becomes "Dear Ann" and
                // "me}}!" becomes "!".
                texts[i].replace(sharedStart - start, sharedEnd - sharedStart, first ? text : QString());
                first = false;
                changed[i] = true;
            }
        }
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (!changed[i]) continue;
            xmlNode* element = elements[i];
            // Only changed elements are written back, so the untouched ones keep their exact
            // content and attributes.
            const QStringList lines = texts[i].split(u'\n');
            setText(element, lines.front());
            touched.push_back(element);
            if (lines.size() < 2 || !element->parent || element->parent->type != XML_ELEMENT_NODE) continue;
            xmlNode* previous = element;
            for (qsizetype line = 1; line < lines.size(); ++line) {
                // "A\nB" ends as a text element "A", a break and a text element "B", all under the
                // same parent. Each new node goes after the previous one, which keeps the lines in
                // order.
                xmlNode* lineBreak = xmlNewDocNode(document_.get(), element->ns, BAD_CAST "br", nullptr);
                previous = xmlAddNextSibling(previous, lineBreak);
                xmlNode* next = xmlNewDocNode(document_.get(), element->ns, BAD_CAST "t", nullptr);
                setText(next, lines[line]);
                previous = xmlAddNextSibling(previous, next);
            }
        }
    }
    return !touched.empty();
}

QByteArray WordPart::serialize() const
{
    xmlChar* buffer = nullptr;
    int size = 0;
    // libxml2 allocates the buffer; the byte array copies it before it is freed.
    xmlDocDumpMemory(document_.get(), &buffer, &size);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), size);
    xmlFree(buffer);
    return bytes;
}

}  // namespace cardenor
