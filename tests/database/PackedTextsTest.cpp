#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "database/InstanceMap.h"
#include "database/JsonReader.h"
#include "database/JsonWriter.h"
#include "database/TextSet.h"
#include "support/QtPrinting.h"

namespace cardenor {
namespace {

// Texts whose UTF-8 order differs from QString's (from U+10000 on against
// U+E000 … U+FFFF), that share prefixes inside a character (é, ê), that
// are prefixes of each other, and the empty text.
const std::set<QString>& trickyTexts()
{
    static const std::set<QString> texts{
        QString(),
        QStringLiteral("/a"),
        QStringLiteral("/a/"),
        QStringLiteral("/a/é"),
        QStringLiteral("/a/ê"),
        QStringLiteral("/a/\uE000"),
        QStringLiteral("/a/\uFFFF"),
        QStringLiteral("/a/😀"),
        QStringLiteral("/a/😀/x"),
        QStringLiteral("/a/\uD7FF"),
        QStringLiteral("/a/Z"),
        QStringLiteral("/b/"),
        QStringLiteral("\uFFFD"),
        QStringLiteral("𝄞"),
    };
    return texts;
}

std::vector<QString> listed(const TextSet& set) { return std::vector<QString>(set.begin(), set.end()); }

TEST(TextSet, KeepsQStringOrderWhateverTheInsertionOrder)
{
    const std::vector<QString> expected(trickyTexts().begin(), trickyTexts().end());
    const TextSet whole(trickyTexts());
    EXPECT_EQ(listed(whole), expected);
    EXPECT_EQ(whole.size(), expected.size());

    // One at a time, in several orders: the shared prefix shrinks as texts
    // arrive (first "/a/😀/x" alone, then "/a/", then "").
    std::vector<QString> shuffled = expected;
    std::mt19937 random(3);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        TextSet set;
        for (const QString& text : shuffled) EXPECT_TRUE(set.insert(text).second) << text.toStdString();
        EXPECT_FALSE(set.insert(shuffled.front()).second);  // already there
        EXPECT_EQ(listed(set), expected);
        EXPECT_EQ(set, whole);
        for (const QString& text : expected) EXPECT_TRUE(set.contains(text)) << text.toStdString();
        for (const char* absent : {"/", "/a/e", "/a/😀/", "/c", "/a/\uE001"})
            EXPECT_FALSE(set.contains(QString::fromUtf8(absent))) << absent;
    }

    // The compare itself, against QString's, for every pair.
    for (const QString& a : expected)
        for (const QString& b : expected) {
            const int order = compareUtf16Order(utf8Of(a), utf8Of(b));
            EXPECT_EQ(order < 0, a < b) << a.toStdString() << " / " << b.toStdString();
            EXPECT_EQ(order == 0, a == b);
        }
}

TEST(TextSet, ErasesMergesAndComparesAcrossPrefixes)
{
    TextSet set{QStringLiteral("/data/1/a"), QStringLiteral("/data/1/b"), QStringLiteral("/data/2/c")};
    EXPECT_EQ(set.erase(QStringLiteral("/data/1/b")), 1u);
    EXPECT_EQ(set.erase(QStringLiteral("/data/1/b")), 0u);
    EXPECT_EQ(set.erase(QStringLiteral("/elsewhere")), 0u);
    // Equal sets compare equal although their shared prefixes differ ("/data/" and "/data/1/a" alone).
    EXPECT_EQ(set, (std::set<QString>{"/data/1/a", "/data/2/c"}));
    EXPECT_EQ(set.erase(QStringLiteral("/data/2/c")), 1u);
    EXPECT_EQ(set, TextSet{QStringLiteral("/data/1/a")});
    EXPECT_NE(set, (TextSet{QStringLiteral("/data/1/a"), QStringLiteral("/data/1/b")}));
    EXPECT_EQ(set.erase(QStringLiteral("/data/1/a")), 1u);
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set, TextSet());

    // Many erasures leave correct texts once the unused bytes are dropped.
    TextSet many;
    std::set<QString> expected;
    for (int i = 0; i < 600; ++i) {
        const QString path = QStringLiteral("/study/%1/IM%2.dcm").arg(i % 7).arg(i);
        many.insert(path);
        expected.insert(path);
    }
    for (int i = 0; i < 600; i += 3) {
        const QString path = QStringLiteral("/study/%1/IM%2.dcm").arg(i % 7).arg(i);
        many.erase(path);
        expected.erase(path);
    }
    EXPECT_EQ(many, expected);

    // Union and inclusion, with text-order iteration of the result.
    TextSet a{QStringLiteral("/x/1"), QStringLiteral("/x/3")};
    const TextSet b{QStringLiteral("/x/2"), QStringLiteral("/x/3"), QStringLiteral("/y")};
    EXPECT_FALSE(a.includes(b));
    a.insert(b);
    EXPECT_EQ(listed(a), (std::vector<QString>{"/x/1", "/x/2", "/x/3", "/y"}));
    EXPECT_TRUE(a.includes(b));
    EXPECT_TRUE(a.includes(TextSet()));
    const std::vector<QString> more{"/z", "/x/1", "/a"};
    a.insert(more.begin(), more.end());
    EXPECT_EQ(listed(a), (std::vector<QString>{"/a", "/x/1", "/x/2", "/x/3", "/y", "/z"}));
    EXPECT_EQ(*a.begin(), QStringLiteral("/a"));
    EXPECT_EQ(a.begin()->size(), 2);
}

TEST(TextSet, CopiesShareUntilOneChanges)
{
    const TextSet a{QStringLiteral("/a"), QStringLiteral("/b")};
    TextSet b = a;
    EXPECT_TRUE(b.sharesWith(a));
    b.insert(QStringLiteral("/a"));  // already there: nothing changes
    b.insert(TextSet{QStringLiteral("/b")});
    EXPECT_TRUE(b.sharesWith(a));
    b.insert(QStringLiteral("/c"));
    EXPECT_FALSE(b.sharesWith(a));
    EXPECT_EQ(a, (std::set<QString>{"/a", "/b"}));
    TextSet c;
    c.insert(a);  // an empty set takes the other's texts as they are
    EXPECT_TRUE(c.sharesWith(a));
    c.erase(QStringLiteral("/a"));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(c, TextSet{QStringLiteral("/b")});
}

TEST(TextSet, KeepsALoneSurrogateAsTheCatalogueWritesIt)
{
    QString lone = QStringLiteral("/a");
    lone.append(QChar(char16_t(0xD800)));
    const TextSet set{lone};
    EXPECT_EQ(*set.begin(), QStringLiteral("/a\uFFFD"));
    EXPECT_TRUE(set.contains(QStringLiteral("/a\uFFFD")));
}

using Instances = std::map<QString, SeriesInstance>;

Instances listed(const InstanceMap& map)
{
    Instances entries;
    std::vector<QString> order;
    for (const auto& [key, instance] : map) {
        entries.emplace(key, instance);
        order.push_back(key);
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(entries.size(), order.size());
    return entries;
}

TEST(InstanceMap, BehavesAsAMapOfQStrings)
{
    Instances expected;
    InstanceMap map;
    std::vector<QString> keys(trickyTexts().begin(), trickyTexts().end());
    std::shuffle(keys.begin(), keys.end(), std::mt19937(5));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const SeriesInstance instance{QStringLiteral("/files/") + keys[i], std::int64_t(i) - 3, std::int64_t(i % 3)};
        EXPECT_TRUE(map.emplace(keys[i], instance).second);
        expected.emplace(keys[i], instance);
    }
    EXPECT_EQ(listed(map), expected);
    EXPECT_EQ(map, InstanceMap(expected));

    // emplace keeps, insert_or_assign and [] replace, erase removes.
    const QString key = QStringLiteral("/a/😀");
    EXPECT_FALSE(map.emplace(key, {QStringLiteral("/other"), 9, 9}).second);
    EXPECT_EQ(map.at(key), expected.at(key));
    EXPECT_FALSE(map.insert_or_assign(key, {QStringLiteral("/other"), 9, 9}).second);
    map[QStringLiteral("/new")] = {QStringLiteral("/n"), 1, 1};
    expected[key] = {QStringLiteral("/other"), 9, 9};
    expected[QStringLiteral("/new")] = {QStringLiteral("/n"), 1, 1};
    EXPECT_EQ(map.erase(QStringLiteral("/a/é")), 1u);
    EXPECT_EQ(map.erase(QStringLiteral("/a/é")), 0u);
    expected.erase(QStringLiteral("/a/é"));
    EXPECT_EQ(listed(map), expected);
    EXPECT_EQ(map.find(QStringLiteral("/a/é")), map.end());
    EXPECT_EQ(map.find(key)->second.file, QStringLiteral("/other"));
    EXPECT_THROW(map.at(QStringLiteral("/none")), std::out_of_range);
}

TEST(InstanceMap, MergesReplacingOrKeeping)
{
    const InstanceMap mine{{"a", {"/1", 1, 1}}, {"b", {"/2", 2, 1}}};
    const InstanceMap theirs{{"b", {"/9", 9, 9}}, {"c", {"/3", 3, 1}}};
    InstanceMap kept = mine, replaced = mine;
    kept.merge(theirs, false);
    replaced.merge(theirs, true);
    EXPECT_EQ(kept, (InstanceMap{{"a", {"/1", 1, 1}}, {"b", {"/2", 2, 1}}, {"c", {"/3", 3, 1}}}));
    EXPECT_EQ(replaced, (InstanceMap{{"a", {"/1", 1, 1}}, {"b", {"/9", 9, 9}}, {"c", {"/3", 3, 1}}}));
    EXPECT_EQ(mine.size(), 2u);

    // What changes nothing keeps the sharing; an empty map takes the other's store.
    InstanceMap same = mine;
    same.merge(InstanceMap{{"a", {"/1", 1, 1}}}, true);
    same.merge(InstanceMap{{"b", {"/5", 5, 5}}}, false);
    EXPECT_TRUE(same.sharesWith(mine));
    InstanceMap empty;
    empty.merge(theirs, false);
    EXPECT_TRUE(empty.sharesWith(theirs));
}

TEST(InstanceMap, BuilderSortsKeepsTheLastRepeatAndSharesTheStudysPaths)
{
    const TextSet studyFiles{QStringLiteral("/s/1.dcm"), QStringLiteral("/s/2.dcm"), QStringLiteral("/s/3.dcm")};
    InstanceMap::Builder builder;
    builder.add("k3", "/s/3.dcm", 3, 1);
    builder.add("k1", "/s/1.dcm", 1, 1);
    builder.add("k3", "/s/2.dcm", 2, 2);  // a repeated key: the last one stays
    const InstanceMap shared = builder.take(studyFiles);
    const InstanceMap expected{{"k1", {"/s/1.dcm", 1, 1}}, {"k3", {"/s/2.dcm", 2, 2}}};
    EXPECT_EQ(shared, expected);
    EXPECT_EQ(builder.take(), InstanceMap());  // taking empties the builder

    // A path the study does not list: the map keeps its own paths.
    builder.add("k1", "/s/1.dcm", 1, 1);
    builder.add("k9", "/elsewhere.dcm", 9, 1);
    EXPECT_EQ(builder.take(studyFiles), (InstanceMap{{"k1", {"/s/1.dcm", 1, 1}}, {"k9", {"/elsewhere.dcm", 9, 1}}}));

    // Changing a map that refers to the study's paths changes neither them
    // nor the copies that share the map.
    InstanceMap changed = shared;
    changed.insert_or_assign(QStringLiteral("k2"), {QStringLiteral("/t/2.dcm"), 2, 1});
    changed.erase(QStringLiteral("k1"));
    EXPECT_EQ(changed, (InstanceMap{{"k2", {"/t/2.dcm", 2, 1}}, {"k3", {"/s/2.dcm", 2, 2}}}));
    EXPECT_EQ(shared, expected);
    EXPECT_EQ(studyFiles, (std::set<QString>{"/s/1.dcm", "/s/2.dcm", "/s/3.dcm"}));
    // And a study file list changed after sharing leaves the map as it was.
    TextSet files = studyFiles;
    builder.add("k1", "/s/1.dcm", 1, 1);
    const InstanceMap sharing = builder.take(files);
    files.erase(QStringLiteral("/s/1.dcm"));
    files.insert(QStringLiteral("/s/0.dcm"));
    EXPECT_EQ(sharing, (InstanceMap{{"k1", {"/s/1.dcm", 1, 1}}}));
}

TEST(JsonReader, Utf8StringsReadAsStringDoes)
{
    // Escapes, pairs and lone surrogates (as U+FFFD, as the writer writes
    // them), raw UTF-8; each the UTF-8 of what string() reads.
    const char* texts[] = {R"("plain/path")",
                           R"("a\"b\\c\/d\n\t\u00e9")",
                           "\"\\ud83e\\ude7b raw \xC3\xBC\"",
                           R"("\ud800x")",
                           R"("\udc00\ud800\ud83e\ude7b\ud800")",
                           R"("")"};
    for (const char* text : texts) {
        JsonReader a{QByteArrayView(text)}, b{QByteArrayView(text)};
        QString decoded = a.string();
        for (qsizetype i = 0; i < decoded.size(); ++i)
            if (decoded[i].isSurrogate() &&
                !(decoded[i].isHighSurrogate() && i + 1 < decoded.size() && decoded[i + 1].isLowSurrogate()) &&
                !(decoded[i].isLowSurrogate() && i > 0 && decoded[i - 1].isHighSurrogate()))
                decoded[i] = QChar(0xFFFD);
        EXPECT_EQ(std::string(b.utf8String()), decoded.toStdString()) << text;
    }
    // Refusals name the same fault at the same byte.
    for (const char* text : {"\"\xC3\"", "\"a\\x\"", "\"\\u12\"", "\"\xC3\\n\\q\"", "\"abc", "\"a\x01\"", "12"}) {
        std::string viaString, viaUtf8;
        try {
            JsonReader(QByteArrayView(text)).string();
        } catch (const CodingError& error) {
            viaString = error.what();
        }
        try {
            JsonReader(QByteArrayView(text)).utf8String();
        } catch (const CodingError& error) {
            viaUtf8 = error.what();
        }
        EXPECT_FALSE(viaString.empty()) << text;
        EXPECT_EQ(viaUtf8, viaString) << text;
    }
}

TEST(JsonWriter, PackedTextsWriteAsTheirQStringsDo)
{
    // Every control character, quotes and backslashes at every place in a
    // run of eight, and texts split at every byte between prefix and rest.
    QString everything;
    for (char16_t c = 0; c < 0x80; ++c) everything.append(QChar(c));
    everything += QStringLiteral("é\uFFFF😀\u2028");
    std::vector<QString> texts{everything, QString(), QStringLiteral("plain/long/path/without/escapes.dcm")};
    for (int at = 0; at < 9; ++at) texts.push_back(QString(at, u'a') + u'"' + QString(9, u'b') + u'\\');
    QString lone = QStringLiteral("x");
    lone.append(QChar(char16_t(0xDC00)));
    texts.push_back(lone);
    // A pair whose low half is the last of its range (U+1F3FF).
    texts.push_back(QStringLiteral("x\U0001F3FF"));
    for (const QString& text : texts) {
        JsonWriter fromString, fromPacked;
        fromString.string(text);
        const std::string utf8 = utf8Of(text);
        for (std::size_t split = 0; split <= utf8.size(); ++split) {
            fromPacked.clear();
            fromPacked.string(SplitText{std::string_view(utf8).substr(0, split), std::string_view(utf8).substr(split)});
            EXPECT_EQ(fromPacked.text(), fromString.text()) << text.toStdString() << " split at " << split;
        }
    }
}

}  // namespace
}  // namespace cardenor
