/*
 * Checks the guide's manual from JSON decoding through to the tables a topic shows: crafted input
 * goes through document() or topicWith(), so a test spells out just the fields it is about. The
 * action catalogue and the shortcut texts are pinned next, since the keyboard tables are built
 * from both. The last tests walk the shipped manual and hold its action names against the
 * catalogue, its icons against hasChapterIcon() and its texts against another platform's words.
 * Names, counts and chapter positions stand here as literals, so changing them in the program
 * means changing them here too.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <set>

#include "commands/KeyEquivalent.h"
#include "commands/WorkstationActionGroup.h"
#include "guide/ManualContent.h"
#include "guide/views/GuideWidgets.h"
#include "preferences/StationConfiguration.h"
#include "support/CapturedLog.h"
#include "vrt/TissueArt.h"

namespace cardenor {
namespace {

// One chapter with one topic whose fields are given as JSON text.
QByteArray document(const QString& topicFields)
{
    // The fields are pasted in unchecked, which lets the fault cases pass broken topics on to
    // decodeManual(). Callers can also append to a complete set, as long as the addition brings
    // its own leading comma.
    return (QStringLiteral(R"([{"title": "Reading", "icon": "tool-layout", "topics": [{)") + topicFields +
            QStringLiteral("}]}]"))
        .toUtf8();
}

// The smallest set used here that decodes without a fault. "reference" is left out because it is
// optional, and tests that need it append it.
const QString fullTopic =
    QStringLiteral(R"("title": "Fusion", "intro": "Overlay.", "steps": [{"heading": "H", "body": "B"}], )"
                   R"("notes": [], "actions": ["Toggle Fusion"])");

// A decode gives either the whole manual or an empty one with a reason in the error string, so a
// caller never has to deal with half a manual.
TEST(ManualContent, DecodesAllOrNothing)
{
    QString error;
    // The unknown key "extra" is passed over rather than counted as a fault.
    const auto manual = decodeManual(document(fullTopic + QStringLiteral(R"(, "extra": 5)")), &error);
    ASSERT_EQ(manual.size(), 1u) << error.toStdString();
    ASSERT_EQ(manual[0].topics.size(), 1u);
    const ManualTopic& topic = manual[0].topics[0];
    EXPECT_EQ(topic.title, u"Fusion");
    EXPECT_EQ(topic.steps[0].body, u"B");
    EXPECT_EQ(topic.actions, QStringList{QStringLiteral("Toggle Fusion")});
    EXPECT_FALSE(topic.reference);

    // Any fault anywhere empties the manual and names itself.
    const struct {
        // Printed when a case fails, since the JSON alone would not show which fault was meant.
        const char* why;
        QByteArray json;
    } faults[] = {
        {"no intro", document(QStringLiteral(R"("title": "T", "steps": [], "notes": [], "actions": [])"))},
        {"intro a number", document(QStringLiteral(R"("title": "T", "intro": 3, "steps": [], "notes": [], "actions": [])"))},
        {"a step without body", document(QStringLiteral(R"("title": "T", "intro": "", "steps": [{"heading": "h"}], "notes": [], "actions": [])"))},
        {"an action not text", document(QStringLiteral(R"("title": "T", "intro": "", "steps": [], "notes": [], "actions": [1])"))},
        {"reference a number", document(fullTopic + QStringLiteral(R"(, "reference": 1)"))},
        {"chapter without icon", QByteArray(R"([{"title": "A", "topics": []}])")},
        {"not an array", QByteArray(R"({"title": "A"})")},
        {"not JSON", QByteArray("[{")},
    };
    for (const auto& fault : faults) {
        // Fresh for each case, so that a reason left by an earlier fault cannot pass for this
        // one's.
        QString reason;
        EXPECT_TRUE(decodeManual(fault.json, &reason).empty()) << fault.why;
        EXPECT_FALSE(reason.isEmpty()) << fault.why;
    }

    // "reference" null is none; a chapter without topics decodes.
    const auto nullReference = decodeManual(document(fullTopic + QStringLiteral(R"(, "reference": null)")));
    ASSERT_EQ(nullReference.size(), 1u);
    EXPECT_FALSE(nullReference[0].topics[0].reference);
    // A literal goes in directly and no error string is passed; that argument is optional.
    const auto empty = decodeManual(R"([{"title": "A", "icon": "gearshape", "topics": []}])");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].topics.empty());
}

// Covers the three ways to end up without a manual: no path at all, a path to nothing, and a file
// that opens but does not decode. Each must return empty and leave one warning.
TEST(ManualContent, AMissingOrBadFileIsTheEmptyManualAndIsLogged)
{
    QTemporaryDir folder;
    QFile bad(folder.filePath(QStringLiteral("WorkstationManual.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(document(QStringLiteral(R"("title": "T", "steps": [], "notes": [], "actions": [])")));
    // Closing flushes the bytes to disk. Without it the read below could find a short file and log
    // a fault other than the missing intro.
    bad.close();

    // Has to exist before the reads, so that their warnings are caught.
    test::CapturedLog log;
    EXPECT_TRUE(readManual(std::nullopt).empty());
    EXPECT_TRUE(readManual(folder.filePath(QStringLiteral("missing.json"))).empty());
    EXPECT_TRUE(readManual(bad.fileName()).empty());
    const auto warnings = log.warnings(QStringLiteral("cardenor.guide"));
    // One warning per failed read, in call order. Index 2 is therefore the file without an intro,
    // and its text must carry the reason that decodeManual() gave.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_TRUE(warnings[2].contains(QStringLiteral("intro"))) << warnings[2].toStdString();
}

TEST(ActionCatalogue, HoldsTheFortySixNamesInSixGroups)
{
    const auto& groups = WorkstationActionGroup::all();
    QStringList titles;
    int names = 0;
    // Compared with the plain count to find repeats: 46 names with one used twice would still
    // count 46, but leave 45 here.
    std::set<QString> unique;
    for (const auto& group : groups) {
        titles.append(group.title);
        names += int(group.actions.size());
        unique.insert(group.actions.begin(), group.actions.end());
    }
    EXPECT_EQ(titles, (QStringList{"Study Management", "View & Layout", "Navigation & Orientation",
                                   "Analysis & Measurement", "Reconstructions & 3D MPR", "Image Display"}));
    EXPECT_EQ(names, 46);
    EXPECT_EQ(unique.size(), 46u);
    EXPECT_EQ(groups[0].actions, (QStringList{"Import DICOM", "Study Browser", "Prior Comparison", "Save", "Export",
                                              "Snapshot", "Save Workspace", "Restore Workspace", "Study Database",
                                              "Close Study"}));
    // mid(3) skips three names, so a match also fixes this group at 3 + 4 = 7 names, and mid(6)
    // below fixes the fourth at 6 + 2 = 8. With 10, 5 and 7 in the groups compared in full, the
    // total of 46 leaves 9 for the third.
    EXPECT_EQ(groups[1].actions.mid(3), (QStringList{"Sync", "Reference Lines", "Toggle Crosshairs", "Hide Viewport Overlays"}));
    EXPECT_EQ(groups[2].actions.back(), u"Cancel Tool");
    EXPECT_EQ(groups[3].actions.mid(6), (QStringList{"Deauville", "Clear All"}));
    EXPECT_EQ(groups[4].actions, (QStringList{"Orthogonal", "Oblique / 3D MPR", "MIP", "Slab Thickness", "VRT"}));
    EXPECT_EQ(groups[5].actions, (QStringList{"Hide Patient Data", "Window / Level", "Toggle Fusion", "Unfuse",
                                              "Metal Artifact Reduction", "Liver Reference", "Mediastinal BP Reference"}));
}

// Shortcuts are stored with glyphs and shown as words: ⌘ becomes Ctrl, ⌥ becomes Alt and ⌫ becomes
// Backspace. An empty shortcut stays empty; the word "Unassigned" is not added at this level.
TEST(ShortcutDisplayText, ShowsStoredShortcutsAsTheMenusDo)
{
    const std::pair<const char*, const char*> cases[] = {
        {"⌘R", "Ctrl+R"}, {"Z", "Z"}, {"Esc", "Esc"}, {"⌘⌫", "Ctrl+Backspace"}, {"⌥1", "Alt+1"}, {"", ""},
        {"⌘F5", "Ctrl+F5"},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(shortcutDisplayText(QString::fromUtf8(stored)), QString::fromUtf8(shown)) << stored;
    // Shift and Ctrl both named, never a glyph.
    const QString both = shortcutDisplayText(QStringLiteral("⇧⌘S"));
    // The order of the two modifiers is left open, but the key itself must come last.
    EXPECT_TRUE(both.contains(u"Ctrl") && both.contains(u"Shift") && both.endsWith(u"S")) << both.toStdString();
}

// Leaves steps, notes and actions at their defaults, because the tests below vary the reference
// alone to choose the tables.
ManualTopic topicWith(std::optional<QString> reference)
{
    ManualTopic topic;
    topic.title = QStringLiteral("Keys");
    topic.reference = std::move(reference);
    return topic;
}

// Expects eight tables in a fixed order: the six action groups as the catalogue lists them, then
// the number keys, then the viewer's tab keys.
TEST(ReferenceTables, KeyboardTablesFollowTheSettings)
{
    StationConfiguration configuration;
    // A stored empty shortcut and a missing entry are different things: "Close Study" must show an
    // empty cell, while a name that has no entry at all shows "Unassigned".
    configuration.keys = {{QStringLiteral("Close Study"), QString()}, {QStringLiteral("Reset Orientation"), QStringLiteral("⌘R")}};
    // Key 5 is stored empty and key 7 lies outside the table's 1 to 6. The first must read
    // "Unassigned", unlike an empty action shortcut, and the second must not add a row.
    configuration.numberPresets = {{QStringLiteral("1"), QStringLiteral("Bone")}, {QStringLiteral("5"), QString()},
                                   {QStringLiteral("7"), QStringLiteral("Lung")}};
    const auto tables = referenceTables(topicWith(QStringLiteral("keyboard")), configuration);
    ASSERT_EQ(tables.size(), 8u);
    const auto& groups = WorkstationActionGroup::all();
    for (std::size_t g = 0; g < 6; ++g) {
        EXPECT_EQ(tables[g].title, groups[g].title);
        ASSERT_EQ(tables[g].rows.size(), std::size_t(groups[g].actions.size()));
        for (const auto& [left, right] : tables[g].rows) {
            if (left == u"Close Study") EXPECT_EQ(right, QString());
            else if (left == u"Reset Orientation") EXPECT_EQ(right, u"Ctrl+R");
            else EXPECT_EQ(right, u"Unassigned") << left.toStdString();
        }
    }
    const ManualTable& numbers = tables[6];
    EXPECT_EQ(numbers.title, u"CT window number keys");
    ASSERT_EQ(numbers.rows.size(), 6u);
    EXPECT_EQ(numbers.rows[0], std::pair(QStringLiteral("1"), QStringLiteral("Bone")));
    EXPECT_EQ(numbers.rows[4], std::pair(QStringLiteral("5"), QStringLiteral("Unassigned")));
    EXPECT_EQ(numbers.rows[5], std::pair(QStringLiteral("6"), QStringLiteral("Unassigned")));
    // The fixed keys of the viewer's tabs.
    const ManualTable& tabs = tables[7];
    EXPECT_EQ(tabs.title, u"Viewer tabs");
    ASSERT_EQ(tabs.rows.size(), 2u);
    EXPECT_EQ(tabs.rows[0], std::pair(QStringLiteral("Next tab"), QStringLiteral("Ctrl+Tab, Ctrl+PgDown")));
    EXPECT_EQ(tabs.rows[1], std::pair(QStringLiteral("Previous tab"), QStringLiteral("Ctrl+Shift+Tab, Ctrl+PgUp")));

    // No reference, a different case and an unknown word each give no table, so the match is exact
    // and case-sensitive.
    for (const std::optional<QString>& none : {std::optional<QString>(), std::optional(QStringLiteral("Keyboard")),
                                               std::optional(QStringLiteral("shortcuts"))})
        EXPECT_TRUE(referenceTables(topicWith(none), configuration).empty());
}

TEST(ReferenceTables, TheMouseMapReadsTheSettings)
{
    StationConfiguration configuration;
    configuration.natural = true;
    configuration.sensitivity = 1.5;
    configuration.middle = QStringLiteral("Zoom");
    const auto tables = referenceTables(topicWith(QStringLiteral("mouse")), configuration);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].title, u"Current mouse map");
    // Rows whose settings are left alone take their text from the configuration, so new defaults
    // for them do not break the test. The sensitivity is written with two decimals and a
    // multiplication sign: 1.5 gives 1.50×.
    const std::vector<std::pair<QString, QString>> rows = {
        {"Middle click / scroll-wheel press", "Zoom"},
        {"Right-click drag", configuration.right},
        {"Side button 4", configuration.button4},
        {"Side button 5", configuration.button5},
        {"Wheel direction", "Natural scrolling"},
        {"Window / Level sensitivity", QStringLiteral("1.50\u00D7")},
    };
    // Comparing the whole list fixes the order as well, which the lookup of rows[4] below depends
    // on.
    EXPECT_EQ(tables[0].rows, rows);
    configuration.natural = false;
    EXPECT_EQ(referenceTables(topicWith(QStringLiteral("mouse")), configuration)[0].rows[4].second, u"Standard Radiology");
}

// The manual we ship, as the guide reads it.
TEST(ShippedManual, IsCompleteAndSpeaksOfThisDesktop)
{
    const auto& manual = ManualChapter::all();
    // Stops the test before the fixed positions below could index past the end.
    ASSERT_GE(manual.size(), 7u);
    ASSERT_GE(manual[3].topics.size(), 2u);
    EXPECT_TRUE(manual[3].topics[1].title.contains(QStringLiteral("Tissue"))) << "chapter 4's second topic: the VRT presets";
    EXPECT_TRUE(manual[6].topics.front().title.contains(QStringLiteral("Export Range")));

    std::set<QString> catalogue;
    for (const auto& group : WorkstationActionGroup::all()) catalogue.insert(group.actions.begin(), group.actions.end());
    std::set<QString> chapters, topics, references;
    // The word boundaries let "Machine" pass while "Mac" fails, and the hyphen in "Command-" lets
    // the plain word "Command" pass.
    const QRegularExpression otherPlatform(QStringLiteral("⌘|\\bMac\\b|macOS|Finder|\\bCmd\\b|Command-"));
    for (const ManualChapter& chapter : manual) {
        // insert() reports false for a title already present. The topic set is filled across
        // chapters too, so two chapters may not share a topic title.
        EXPECT_TRUE(chapters.insert(chapter.title).second) << chapter.title.toStdString();
        EXPECT_TRUE(hasChapterIcon(chapter.icon)) << chapter.icon.toStdString();
        for (const ManualTopic& topic : chapter.topics) {
            EXPECT_TRUE(topics.insert(topic.title).second) << topic.title.toStdString();
            // Names must match the catalogue to the letter; a renamed action therefore has to be
            // renamed in the manual as well.
            for (const QString& action : topic.actions) EXPECT_TRUE(catalogue.contains(action)) << action.toStdString();
            if (topic.reference) references.insert(*topic.reference);
            QStringList texts{chapter.title, topic.title, topic.intro};
            for (const auto* list : {&topic.steps, &topic.notes})
                for (const ManualParagraph& paragraph : *list) texts << paragraph.heading << paragraph.body;
            for (const QString& text : texts)
                EXPECT_FALSE(text.contains(otherPlatform)) << topic.title.toStdString() << ": " << text.toStdString();
        }
    }
    // Equality works both ways: each table is used by some topic, and no topic asks for a name
    // that referenceTables() would answer with nothing.
    EXPECT_EQ(references, (std::set<QString>{QStringLiteral("keyboard"), QStringLiteral("mouse")}));
}

// The expected name is "vrt-art-" followed by the enumerator's own spelling, capitals included, so
// the two must be renamed together.
TEST(ShippedManual, TissuePicturesShareTheGalleryNames)
{
    EXPECT_EQ(artPictureName(Tissue::uptakeWindow), u"vrt-art-uptakeWindow");
    EXPECT_EQ(artPictureName(Tissue::prosthesis), u"vrt-art-prosthesis");
    EXPECT_EQ(artPictureName(Tissue::minIP), u"vrt-art-minIP");
}

}  // namespace
}  // namespace cardenor
