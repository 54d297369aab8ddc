#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QString>

#include "database/DatabaseTesting.h"
#include "platform/Folders.h"
#include "support/ZipWriter.h"

// Word templates and folders for the report tests.
namespace cardenor::test {

inline const std::string wordNamespaceDeclaration =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// A main part whose body holds these paragraphs (inner XML of w:body).
inline std::string documentXml(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document " + wordNamespaceDeclaration
           + "><w:body>" + body + "</w:body></w:document>";
}

// A paragraph of one plain run.
inline std::string paragraph(const std::string& text)
{
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

inline const std::string contentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";

inline const std::string packageRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

inline const std::string pictureBytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// A Word package a word processor opens, with this main part and a small
// picture, plus any further members.
inline void writeTemplate(const QString& path, const std::string& document, std::vector<ZipEntry> more = {})
{
    std::vector<ZipEntry> entries{{"[Content_Types].xml", contentTypes},
                                  {"_rels/.rels", packageRelationships},
                                  {"word/document.xml", document},
                                  {"word/media/image1.png", pictureBytes}};
    entries.insert(entries.end(), more.begin(), more.end());
    writeZip(QFile::encodeName(path).toStdString(), entries);
}

// The work folders left in the process's private temporary folder.
inline QStringList leftWorkFolders()
{
    return QDir(privateTemporaryFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The sentence an operation throws, or "no failure".
inline std::string thrown(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

}  // namespace cardenor::test
