#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "guide/ManualContent.h"

namespace cardenor {

// A text folded for matching (canonical decomposition, combining marks
// dropped, case folded; no locale), with the index in the original text of
// every folded unit, so that a match maps back to the text as shown.
struct FoldedText {
    QString text;
    std::vector<qsizetype> origin;  // per unit of `text`
};
FoldedText foldForSearch(const QString& text);

// A range of UTF-16 units of a shown text.
struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// One chapter as the filtered chapter list shows it.
struct ChapterResult {
    int number = 0;                        // the chapter's place in the whole manual, from 1
    const ManualChapter* chapter = nullptr;  // all of its topics
    std::vector<const ManualTopic*> topics;  // those that match, in manual order
};

// The words of the guide's search field and what they find.
class GuideQuery {
public:
    // The text split at white space (as QChar::isSpace); no other change.
    explicit GuideQuery(const QString& text = {});

    const QStringList& words() const { return words_; }
    bool hasWords() const { return !words_.isEmpty(); }

    // True when every word occurs in the chapter's title or the topic's
    // searchable text, ignoring case and accents; always without words.
    bool matches(const ManualChapter& chapter, const ManualTopic& topic, const StationConfiguration& configuration) const;

    // Where the words occur in `text`: for each word in order, its
    // non-overlapping occurrences from the start. Ranges of different words
    // may overlap. None without words.
    std::vector<TextRange> highlights(const QString& text) const;

private:
    QStringList words_;
    std::vector<QString> folded_;  // the words folded, in order
};

// The topic's searchable text: its own texts, its actions with their
// shortcuts as shown ("Unassigned" for none) and its reference tables.
QString searchText(const ManualTopic& topic, const StationConfiguration& configuration);

// The chapters that have topics the query finds, in manual order; with no
// words every chapter that has topics.
std::vector<ChapterResult> chapterResults(const std::vector<ManualChapter>& manual, const GuideQuery& query,
                                          const StationConfiguration& configuration);
// The number of topics the results list.
int topicCount(const std::vector<ChapterResult>& results);

}  // namespace cardenor
