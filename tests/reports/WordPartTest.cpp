// Placeholders replaced in one Word part, across runs.
#include <gtest/gtest.h>

#include "ReportTesting.h"
#include "reports/WordPart.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// Each value tries something different: a caret that stays as it is, line feeds that turn into
// breaks, and characters that XML must escape.
const std::map<QString, QString> values{{"PatientName", "Doe^Jane"},
                                        {"PatientID", "ID42"},
                                        {"Comment", "line1\nline2\nline3"},
                                        {"Note", "a<b & c"}};

// The part after replacement, and whether it changed.
std::pair<bool, std::string> replaced(const std::string& xml, const std::map<QString, QString>& table = values)
{
    // Takes the whole path of a part, from bytes to parsed tree and back. The result is serialized
    // even when nothing changed, so callers can check the untouched text as well.
    WordPart part = WordPart::parse(QByteArray::fromStdString(xml));
    const bool changed = part.replacePlaceholders(table);
    return {changed, part.serialize().toStdString()};
}

}  // namespace

TEST(WordPart, PlaceholdersAcrossRunsKeepTheFirstRunsFormatting)
{
    // The placeholder begins in a bold run and ends in a plain one. The whole value goes into the
    // run where it began and so turns bold, while the second run keeps only what followed the
    // closing braces. That rest starts with a space, which xml:space="preserve" marks as
    // significant.
    const auto [changed, xml] = replaced(documentXml(
        "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>{{Pati</w:t></w:r><w:r><w:t>entName}} end</w:t></w:r></w:p>"));
    EXPECT_TRUE(changed);
    EXPECT_NE(xml.find("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Doe^Jane</w:t></w:r>"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<w:r><w:t xml:space=\"preserve\"> end</w:t></w:r>"), std::string::npos) << xml;
}

TEST(WordPart, WhichPlaceholdersAreReplaced)
{
    struct Case {
        std::string text, expected;
    };
    // White space is allowed just inside the braces but not within the name, names are matched
    // with case, and single braces mean nothing. The escaped result of Note shows that a value
    // goes in as text and cannot add markup.
    const std::vector<Case> cases{
        {"{{ PatientName }}", "Doe^Jane"},
        {"{{\u00A0PatientName\u00A0}}", "Doe^Jane"},  // a no-break space is white space too
        {"{{Patient Name}}", "{{Patient Name}}"},
        {"{{1st}}", "{{1st}}"},
        {"{{patientname}}", "{{patientname}}"},
        {"{{PatientName}}, {{PatientID}}!", "Doe^Jane, ID42!"},
        {"{PatientName}", "{PatientName}"},
        {"{{Note}}", "a&lt;b &amp; c"},
    };
    for (const Case& c : cases) {
        const auto [changed, xml] = replaced(documentXml(paragraph(c.text)));
        // The tags are part of the search, so the expected text must be the entire content of one
        // text element.
        EXPECT_NE(xml.find("<w:t xml:space=\"preserve\">" + c.expected + "</w:t>"), std::string::npos)
            << c.text << "\n" << xml;
        // The unchanged texts hold nothing that XML escapes, so expected equals text exactly where
        // no replacement is due.
        EXPECT_EQ(changed, c.expected != c.text) << c.text;
    }
}

TEST(WordPart, LinesBecomeBreaksInTheSameRun)
{
    // Three lines give three text elements with two breaks between them. They stay in one run
    // behind its properties, so the italics cover all of the lines.
    const auto [changed, xml] = replaced(documentXml("<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>{{Comment}}</w:t></w:r></w:p>"));
    EXPECT_NE(xml.find("<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">line1</w:t><w:br/>"
                       "<w:t xml:space=\"preserve\">line2</w:t><w:br/><w:t xml:space=\"preserve\">line3</w:t></w:r>"),
              std::string::npos)
        << xml;

    // Another prefix for the same namespace: the new elements take it.
    const std::string other =
        "<?xml version=\"1.0\"?><x:document xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<x:body><x:p><x:r><x:t>{{Comment}}</x:t></x:r></x:p></x:body></x:document>";
    const auto [otherChanged, otherXml] = replaced(other);
    EXPECT_NE(otherXml.find("<x:t xml:space=\"preserve\">line1</x:t><x:br/><x:t xml:space=\"preserve\">line2</x:t>"),
              std::string::npos)
        << otherXml;
}

TEST(WordPart, OnlyTextOfWordParagraphsCounts)
{
    // The inner paragraph sits inside a run of the outer one, yet each placeholder is found within
    // its own paragraph. The last three texts look the same but are in other elements: w:delText,
    // w:instrText, and a "t" of the drawing namespace.
    const std::string body =
        // A text box's paragraph is a paragraph of its own.
        "<w:p><w:r><w:t>{{PatientID}}</w:t></w:r><w:r><w:pict><w:txbxContent><w:p><w:r><w:t>{{PatientName}}</w:t>"
        "</w:r></w:p></w:txbxContent></w:pict></w:r></w:p>"
        // Deleted text and field codes stay.
        "<w:p><w:del><w:r><w:delText>{{PatientName}}</w:delText></w:r></w:del><w:r><w:instrText>{{PatientName}}"
        "</w:instrText></w:r></w:p>"
        // Drawing text is no Word paragraph.
        "<a:p xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:r><a:t>{{PatientName}}</a:t></a:r>"
        "</a:p>";
    const auto [changed, xml] = replaced(documentXml(body));
    EXPECT_TRUE(changed);
    EXPECT_NE(xml.find("<w:t xml:space=\"preserve\">ID42</w:t>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<w:txbxContent><w:p><w:r><w:t xml:space=\"preserve\">Doe^Jane</w:t>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<w:delText>{{PatientName}}</w:delText>"), std::string::npos);
    EXPECT_NE(xml.find("<w:instrText>{{PatientName}}</w:instrText>"), std::string::npos);
    EXPECT_NE(xml.find("<a:t>{{PatientName}}</a:t>"), std::string::npos);
}

TEST(WordPart, NothingToReplaceLeavesThePartAsItWas)
{
    const std::string xml = documentXml(paragraph("{{Unknown}} and {{Patient Name}}") + "<w:p><w:r><w:t> </w:t></w:r></w:p>");
    WordPart part = WordPart::parse(QByteArray::fromStdString(xml));
    // Looking like a placeholder is not enough: a name without an entry in the table stays in the
    // text and does not count as a change.
    EXPECT_FALSE(part.replacePlaceholders(values));
    EXPECT_FALSE(WordPart::parse(QByteArray::fromStdString(xml)).replacePlaceholders({}));
    // Whitespace-only text survives a round trip.
    EXPECT_NE(part.serialize().toStdString().find("<w:t> </w:t>"), std::string::npos);
}

TEST(WordPart, CharactersXmlCannotHoldAreLeftOut)
{
    // XML 1.0 allows the tab but not U+0001, U+000B, U+FFFE or half of a surrogate pair. The lone
    // 0xD800 is added as a QChar because a literal cannot spell it. U+1F600 is also stored as two
    // surrogates in a QString, but as a proper pair it must survive, so a filter that drops
    // surrogates one by one would fail here.
    const std::map<QString, QString> table{
        {"PatientName", QStringLiteral("A\u0001B\tC\u000BD\uFFFEE") + QChar(0xD800) + QStringLiteral("F\U0001F600")}};
    const auto [changed, xml] = replaced(documentXml(paragraph("{{PatientName}}")), table);
    EXPECT_NE(xml.find("<w:t xml:space=\"preserve\">AB\tCDEF\U0001F600</w:t>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("&#"), std::string::npos) << xml;
}

TEST(WordPart, RefusedParts)
{
    // The first part declares an entity and uses it, the second only points to an outside DTD.
    // Both get the same sentence, so the document type declaration itself is what is refused.
    EXPECT_EQ(thrown([] {
                  WordPart::parse("<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e \"x\">]><d>&e;</d>");
              }),
              "Word template parts must use standard Office XML.");
    EXPECT_EQ(thrown([] { WordPart::parse("<!DOCTYPE d SYSTEM \"http://example.invalid/d.dtd\"><d/>"); }),
              "Word template parts must use standard Office XML.");
    // The parser's own sentence.
    const std::string broken = thrown([] { WordPart::parse("<a><b></a>"); });
    // Both checks are needed: "no failure" is not empty either, so the second check alone would
    // pass if nothing were thrown.
    EXPECT_NE(broken, "no failure");
    EXPECT_FALSE(broken.empty());
}
