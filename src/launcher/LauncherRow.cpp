/*
 * Derives a launcher row's id, title and sort key, and holds the text helpers behind them. A
 * series takes precedence over an acquisition, and an acquisition over the whole study.
 */
#include "launcher/LauncherRow.h"

#include "launcher/StudyStatuses.h"

namespace cardenor {

namespace {

// Calls `each` with every code point of the text until it returns true.
template <typename Each>
bool anyCodePoint(const QString& text, Each&& each)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        // A valid surrogate pair is joined into one code point and its second half skipped; a lone
        // surrogate is passed on as it is.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (each(c)) return true;
    }
    return false;
}

}  // namespace

QString LauncherRow::id() const
{
    // The infix keeps a series and an acquisition with equal ids apart within one study.
    if (series) return record->id + QStringLiteral("|series|") + series->id;
    if (acquisition) return record->id + QStringLiteral("|acq|") + acquisition->id;
    return record->id;
}

QString LauncherRow::title() const
{
    if (series) return series->name;
    if (acquisition) return acquisition->title;
    return record->patient;
}

QString LauncherRow::statusSortKey() const { return cardenor::statusSortKey(record->statusName); }

QString statusSortKey(const std::optional<QString>& statusName)
{
    // Keys compare as text: default statuses come first by index, then other names under "5", then
    // rows without a status.
    if (!statusName || statusName->isEmpty()) return QStringLiteral("6");
    const auto& statuses = defaultStudyStatuses();
    for (std::size_t i = 0; i < statuses.size(); ++i)
        if (statusName->compare(statuses[i].name, Qt::CaseInsensitive) == 0) return QString::number(i);
    // An unlisted "Révisé" becomes "5revise".
    return QStringLiteral("5") + foldedForComparison(*statusName);
}

QString foldedForComparison(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    anyCodePoint(decomposed, [&](char32_t c) {
        // Decomposition has split "é" into "e" and an accent, and the accent is dropped here.
        if (QChar::category(c) != QChar::Mark_NonSpacing) kept.append(QString::fromUcs4(&c, 1));
        // Returning false keeps the walk going to the end of the text.
        return false;
    });
    return kept.toCaseFolded();
}

bool containsControlCharacter(const QString& text)
{
    return anyCodePoint(text, [](char32_t c) {
        const QChar::Category category = QChar::category(c);
        return category == QChar::Other_Control || category == QChar::Other_Format;
    });
}

}  // namespace cardenor
