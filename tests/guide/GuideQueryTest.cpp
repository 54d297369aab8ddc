/*
 * Tests the search of the manual without any widgets: how a text is split into words, which topics
 * the words find and which ranges of a text they highlight. Most searches run chapterResults()
 * over a three-chapter manual and flatten the outcome into strings such as "3 Scores" for
 * comparison. The shortcuts and number presets of the configuration are part of what is searched,
 * so tests change them to make a topic match or stop matching.
 */
#include <gtest/gtest.h>

#include "commands/WorkstationActionGroup.h"
#include "guide/GuideQuery.h"
#include "preferences/StationConfiguration.h"

namespace cardenor {
namespace {

// A reference, where given, names the table that the topic shows; "keyboard" makes the contents of
// the keyboard tables searchable too.
ManualTopic topic(const QString& title, const QString& intro, QStringList actions = {},
                  std::optional<QString> reference = std::nullopt)
{
    ManualTopic made;
    made.title = title;
    made.intro = intro;
    made.actions = std::move(actions);
    made.reference = std::move(reference);
    return made;
}

// Three chapters, the second without topics.
std::vector<ManualChapter> smallManual()
{
    return {
        {QStringLiteral("Reading"), QStringLiteral("tool-layout"),
         {topic(QStringLiteral("Window presets"), QStringLiteral("Set the level and the window width."), {"Window / Level"}),
          topic(QStringLiteral("Fusion"), QStringLiteral("Overlay the PET."), {"Toggle Fusion"})}},
        {QStringLiteral("Empty"), QStringLiteral("gearshape"), {}},
        {QStringLiteral("Deauville Scoring"), QStringLiteral("tool-measure"),
         {topic(QStringLiteral("Scores"), QStringLiteral("Compare with the liver; write a résumé.")),
          topic(QStringLiteral("Shortcuts"), QStringLiteral("All keys."), {}, QStringLiteral("keyboard"))}},
    };
}

// Puts the chapter's number before each title, so that a comparison covers the numbering and the
// order as well. The results point to topics of the manual, which must still exist here.
QStringList titles(const std::vector<ChapterResult>& results)
{
    QStringList found;
    for (const ChapterResult& result : results)
        for (const ManualTopic* each : result.topics) found.append(QString::number(result.number) + u' ' + each->title);
    return found;
}

TEST(GuideQuery, SplitsAtWhiteSpaceOnly)
{
    // A no-break space separates words like any other white space, and the words keep their case.
    EXPECT_EQ(GuideQuery(QStringLiteral("  \twindow\u00A0 \n Level  ")).words(), (QStringList{"window", "Level"}));
    // Repeated words are kept, not merged.
    EXPECT_EQ(GuideQuery(QStringLiteral("a a")).words(), (QStringList{"a", "a"}));
    EXPECT_FALSE(GuideQuery(QStringLiteral(" \t \t")).hasWords());

    const auto manual = smallManual();
    const StationConfiguration configuration;
    EXPECT_EQ(titles(chapterResults(manual, GuideQuery(QStringLiteral(" \t ")), configuration)),
              (QStringList{"1 Window presets", "1 Fusion", "3 Scores", "3 Shortcuts"}))
        << "no words: every topic; the empty chapter left out and the next keeps its number";
}

TEST(GuideQuery, MatchesEveryWordIgnoringCaseAndAccents)
{
    const auto manual = smallManual();
    StationConfiguration configuration;
    // Captures the configuration by reference, so shortcuts set further down count in later
    // searches.
    const auto found = [&](const char* text) {
        return titles(chapterResults(manual, GuideQuery(QString::fromUtf8(text)), configuration));
    };
    EXPECT_EQ(found("deauville"), (QStringList{"3 Scores", "3 Shortcuts"})) << "a chapter title word finds all its topics";
    // The word stands in the intro of Scores, written with accents; either spelling finds it.
    EXPECT_EQ(found("RESUME"), QStringList{"3 Scores"});
    EXPECT_EQ(found("résumé"), QStringList{"3 Scores"});
    // The order of the words makes no difference.
    EXPECT_EQ(found("window level"), found("level window"));
    EXPECT_TRUE(found("window level").contains(QStringLiteral("1 Window presets")));
    EXPECT_TRUE(found("fusion window").contains(QStringLiteral("3 Shortcuts"))) << "both in the keyboard tables";
    EXPECT_TRUE(found("xylophone").isEmpty());

    // A shortcut as shown finds the topic that lists its action.
    configuration.keys = {{QStringLiteral("Toggle Fusion"), QStringLiteral("⌘F")}};
    // Fusion is found through its action, and Shortcuts because the keyboard table lists the same
    // shortcut.
    EXPECT_EQ(found("ctrl+f"), (QStringList{"1 Fusion", "3 Shortcuts"}));
    // The stored form is not what the reader sees, so it finds nothing.
    EXPECT_EQ(found("⌘F"), QStringList{});
}

TEST(GuideQuery, KeyboardTopicMatchesUnassignedUntilEverythingHasAValue)
{
    const auto manual = smallManual();
    StationConfiguration configuration;
    configuration.keys.clear();
    // Gives every action a shortcut, so that "unassigned" can come only from the number presets.
    for (const auto& group : WorkstationActionGroup::all())
        for (const QString& action : group.actions) configuration.keys[action] = QStringLiteral("⌘1");
    // Keys 1 to 5 have a preset; 6 is left open on purpose.
    configuration.numberPresets = {{"1", "A"}, {"2", "B"}, {"3", "C"}, {"4", "D"}, {"5", "E"}};
    const GuideQuery unassigned(QStringLiteral("unassigned"));
    // The third chapter, whose second topic is the one with the keyboard tables.
    const ManualChapter& chapter = manual[2];
    EXPECT_TRUE(unassigned.matches(chapter, chapter.topics[1], configuration)) << "key 6 has no window";
    configuration.numberPresets["6"] = QStringLiteral("F");
    EXPECT_FALSE(unassigned.matches(chapter, chapter.topics[1], configuration));
    // With all presets filled, a single action without a shortcut is enough to bring the word
    // back.
    configuration.keys.erase(QStringLiteral("Unfuse"));
    EXPECT_TRUE(unassigned.matches(chapter, chapter.topics[1], configuration));
}

TEST(GuideQuery, HighlightsMapBackToTheTextAsShown)
{
    const auto ranges = [](const char* words, const char* text) {
        return GuideQuery(QString::fromUtf8(words)).highlights(QString::fromUtf8(text));
    };
    // The two matches touch, at 1 … 2 and 3 … 4, and stay separate ranges.
    EXPECT_EQ(ranges("an", "Banana"), (std::vector<TextRange>{{1, 2}, {3, 2}}));
    EXPECT_EQ(ranges("resume", "A résumé."), (std::vector<TextRange>{{2, 6}}));
    // Decomposed accents: the mark after the last letter belongs to the match.
    EXPECT_EQ(ranges("resume", "re\u0301sume\u0301!"), (std::vector<TextRange>{{0, 8}}));
    // The ranges follow the order of the words in the query, not their place in the text: "ctrl"
    // at 6 comes before "Level" at 0.
    EXPECT_EQ(ranges("Ctrl LEVEL", "Level ctrl"), (std::vector<TextRange>{{6, 4}, {0, 5}}));
    EXPECT_TRUE(ranges("", "Banana").empty());
    // Case folding beyond ASCII, and ß kept as it is.
    EXPECT_EQ(ranges("ΣΟΦ", "σοφός"), (std::vector<TextRange>{{0, 3}}));
    EXPECT_TRUE(ranges("ss", "Straße").empty());
}

}  // namespace
}  // namespace cardenor
