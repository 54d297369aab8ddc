/*
 * Searches the manual without regard to case or accents. The query and the searched text go
 * through the same folding, so that plain substring search is enough afterwards. Filtering needs
 * only the folded text, while highlighting also uses the recorded origins to return to positions
 * in the text as shown. A topic is found when each query word occurs somewhere in its chapter
 * title or its own text.
 */
#include "guide/GuideQuery.h"

#include "commands/KeyEquivalent.h"
#include "preferences/StationConfiguration.h"

namespace cardenor {

namespace {

// Appends the canonical decomposition of `c` without its combining marks,
// case folded, each unit marked as coming from `at`.
void appendFolded(FoldedText& out, QChar c, qsizetype at)
{
    // Recursive, because a decomposition can itself decompose: U+1EBF gives U+00EA and an acute,
    // then e, a circumflex and the acute, of which only e is kept. Compatibility forms such as the
    // fi ligature are not split.
    if (c.decompositionTag() == QChar::Canonical) {
        for (const QChar part : c.decomposition()) appendFolded(out, part, at);
        return;
    }
    if (c.isMark()) return;
    out.text.append(c.toCaseFolded());
    out.origin.push_back(at);
}

// Occurrences of the folded `word` in `haystack`, mapped back to the
// original text of `length` units; a match ending before dropped marks
// takes them in, so the highlight covers the letter as shown.
void collect(const FoldedText& haystack, const QString& original, const QString& word, std::vector<TextRange>& out)
{
    // A word made of combining marks alone folds to nothing. It would match at every position, so
    // it is skipped here, although matches() accepts it.
    if (word.isEmpty()) return;
    qsizetype from = 0;
    while (true) {
        const qsizetype found = haystack.text.indexOf(word, from);
        if (found < 0) return;
        const qsizetype end = found + word.size();
        const qsizetype start = haystack.origin[std::size_t(found)];
        // With "Cafe" plus a separate accent as units 0 to 4, the word "cafe" ends at unit 3, so
        // stop is 4; the accent at 4 is a mark before the next kept unit, and the range becomes 0
        // to 5.
        qsizetype stop = haystack.origin[std::size_t(end - 1)] + 1;
        const qsizetype next = end < haystack.text.size() ? haystack.origin[std::size_t(end)] : original.size();
        while (stop < next && original[stop].isMark()) ++stop;
        out.push_back({start, stop - start});
        // Continues after the match, so "aa" is found once in "aaa".
        from = end;
    }
}

}  // namespace

FoldedText foldForSearch(const QString& text)
{
    FoldedText folded;
    folded.text.reserve(text.size());
    folded.origin.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) appendFolded(folded, text[i], i);
    return folded;
}

GuideQuery::GuideQuery(const QString& text)
{
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty()) words_.append(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    // The last word has no white space after it to end it, so it is added here.
    if (!word.isEmpty()) words_.append(word);
    for (const QString& each : words_) folded_.push_back(foldForSearch(each).text);
}

bool GuideQuery::matches(const ManualChapter& chapter, const ManualTopic& topic,
                         const StationConfiguration& configuration) const
{
    if (words_.isEmpty()) return true;
    // Parts are joined with blanks and words hold no white space, so a word cannot match across
    // two parts.
    const QString haystack = foldForSearch(chapter.title + u' ' + searchText(topic, configuration)).text;
    for (const QString& word : folded_)
        if (!haystack.contains(word)) return false;
    return true;
}

std::vector<TextRange> GuideQuery::highlights(const QString& text) const
{
    std::vector<TextRange> ranges;
    if (words_.isEmpty() || text.isEmpty()) return ranges;
    const FoldedText haystack = foldForSearch(text);
    for (const QString& word : folded_) collect(haystack, text, word, ranges);
    return ranges;
}

QString searchText(const ManualTopic& topic, const StationConfiguration& configuration)
{
    QStringList parts{topic.title, topic.intro};
    for (const auto* list : {&topic.steps, &topic.notes})
        for (const ManualParagraph& paragraph : *list) parts.append(paragraph.heading + u' ' + paragraph.body);
    for (const QString& action : topic.actions) {
        // An action without a key is searchable by the unassigned text, so a search for that text
        // finds it.
        const auto found = configuration.keys.find(action);
        parts.append(action + u' ' + (found == configuration.keys.end() ? unassignedText : shortcutDisplayText(found->second)));
    }
    for (const ManualTable& table : referenceTables(topic, configuration)) {
        parts.append(table.title);
        for (const auto& [left, right] : table.rows) parts.append(left + u' ' + right);
    }
    return parts.join(u' ');
}

std::vector<ChapterResult> chapterResults(const std::vector<ManualChapter>& manual, const GuideQuery& query,
                                          const StationConfiguration& configuration)
{
    std::vector<ChapterResult> results;
    int number = 0;
    for (const ManualChapter& chapter : manual) {
        // Counted before filtering, so a chapter keeps its number: if only the third matches, it
        // is still 3.
        ++number;
        // Results point into `manual`, which must outlive them and stay unchanged.
        ChapterResult result{number, &chapter, {}};
        for (const ManualTopic& topic : chapter.topics)
            if (query.matches(chapter, topic, configuration)) result.topics.push_back(&topic);
        if (!result.topics.empty()) results.push_back(std::move(result));
    }
    return results;
}

int topicCount(const std::vector<ChapterResult>& results)
{
    int count = 0;
    for (const ChapterResult& result : results) count += int(result.topics.size());
    return count;
}

}  // namespace cardenor
