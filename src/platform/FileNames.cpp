#include "platform/FileNames.h"

#include <QTextBoundaryFinder>

namespace cardenor {

namespace {

// Below the systems' 255 bytes (NAME_MAX) by what a temporary beside the
// file adds to its name (temporaryFileTemplate: 28 bytes), with room.
constexpr qsizetype nameBytes = 200;
constexpr qsizetype extensionLength = 16; // a longer "extension" is part of the name

// `text` cut at the last character end that keeps it within `bytes` UTF-8 bytes.
QString cutToBytes(const QString& text, qsizetype bytes)
{
    if (text.toUtf8().size() <= bytes) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        if (text.left(next).toUtf8().size() > bytes) break;
        kept = next;
    }
    return text.left(kept);
}

}  // namespace

bool refusedInFileName(char32_t c)
{
    if (c == U'/' || c == U':' || c == U'\\') return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QString plainFileName(const QString& name)
{
    QString plain;
    plain.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        if (refusedInFileName(c)) plain += QLatin1Char('-');
        else plain += QString::fromUcs4(&c, 1);
    }
    if (plain.toUtf8().size() > nameBytes) {
        const qsizetype dot = plain.lastIndexOf(QLatin1Char('.'));
        const bool extension = dot > 0 && plain.size() - dot <= extensionLength;
        const QString suffix = extension ? plain.mid(dot) : QString();
        plain = cutToBytes(extension ? plain.left(dot) : plain, nameBytes - suffix.toUtf8().size()) + suffix;
    }
    if (plain.isEmpty() || plain == QLatin1String(".") || plain == QLatin1String("..")) return QStringLiteral("Untitled");
    return plain;
}

}  // namespace cardenor
