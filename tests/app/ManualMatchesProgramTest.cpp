// The manual against the program it describes: every menu path, settings
// page, study database tile, command and shortcut its text names exists in
// the built window, so that a renamed item fails here rather than the
// reader. A command the text tells the reader to choose is a menu item, a
// button or a tile; a named action that is none of these (it has only a
// key) is named together with its key.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QShortcut>

#include <map>
#include <set>

#include "AppTesting.h"
#include "commands/KeyEquivalent.h"
#include "commands/ViewerTabKeys.h"
#include "commands/WorkstationActionGroup.h"
#include "commands/views/WorkstationMenus.h"
#include "guide/ManualContent.h"
#include "guide/views/ClinicalGuide.h"
#include "guide/views/ClinicalGuideWindow.h"
#include "launcher/LauncherReports.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "settings/SettingsPages.h"

namespace cardenor {
namespace {

using test::eventually;

// A menu item and the items of its submenu, by title.
struct MenuNode {
    std::map<QString, MenuNode> children;
};

// A menu text as the reader sees it: "&File" is "File", "View && Layout"
// is "View & Layout".
QString shown(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\u0001"));
    text.remove(QLatin1Char('&'));
    return text.replace(QChar(1), QLatin1Char('&'));
}

void addMenu(MenuNode& node, const QMenu& menu)
{
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) continue;
        MenuNode& child = node.children[shown(action->text())];
        if (action->menu()) addMenu(child, *action->menu());
    }
}

void addItems(MenuNode& node, const std::vector<LauncherMenuItem>& items)
{
    for (const LauncherMenuItem& item : items) {
        if (item.role == LauncherMenuItem::Role::separator) continue;
        addItems(node.children[item.title], item.children);
    }
}

void collectTitles(const MenuNode& node, std::set<QString>& titles)
{
    for (const auto& [title, child] : node.children) {
        titles.insert(title);
        collectTitles(child, titles);
    }
}

// Every text of the manual: titles, intros, headings and bodies.
QStringList manualTexts()
{
    QStringList texts;
    for (const ManualChapter& chapter : ManualChapter::all())
        for (const ManualTopic& topic : chapter.topics) {
            texts << topic.intro;
            for (const auto* list : {&topic.steps, &topic.notes})
                for (const ManualParagraph& paragraph : *list) texts << paragraph.heading << paragraph.body;
        }
    return texts;
}

// The longest run of the first words of `words` that `accepts` takes.
std::optional<QString> longestLeading(const QStringList& words, const std::function<bool(const QString&)>& accepts)
{
    for (qsizetype n = words.size(); n > 0; --n) {
        const QString name = words.mid(0, n).join(QLatin1Char(' '));
        if (accepts(name)) return name;
    }
    return std::nullopt;
}

// A name of the manual's prose: capitalised words, "&" and "/" between them,
// a comma inside ("Import, Export & Anonymization").
const QString nameWords = QStringLiteral("(?:[A-Z0-9][\\w\u2019\u2122\u2026/]*,?|&|/)(?: (?:[A-Z0-9][\\w\u2019\u2122\u2026/]*,?|&|/))*");

QString withoutTrailingComma(QString name) { return name.endsWith(QLatin1Char(',')) ? name.chopped(1) : name; }

// The first node named `title` that has items of its own, depth first.
const MenuNode* submenu(const MenuNode& node, const QString& title)
{
    for (const auto& [name, child] : node.children) {
        if (name == title && !child.children.empty()) return &child;
        if (const MenuNode* found = submenu(child, title)) return found;
    }
    return nullptr;
}

// What of "a length, angle, or perpendicular calipers" is not an item of
// `menu` (capitals aside; articles, commas, "and" and "or" between items);
// none when every piece is one. Longer items first, so that "Circle and
// Angle" is one item rather than two.
std::optional<QString> notAnItem(const QString& list, const MenuNode& menu)
{
    std::vector<QString> items;
    for (const auto& [name, child] : menu.children) items.push_back(name.toLower());
    std::ranges::sort(items, [](const QString& x, const QString& y) { return x.size() > y.size(); });
    static const QRegularExpression between(QStringLiteral("^(?:,? (?:or|and) |, )?(?:(?:a|an|the) )?"));
    QString rest = list.toLower();
    while (!rest.isEmpty()) {
        rest.remove(0, between.match(rest).capturedLength());
        const auto item = std::ranges::find_if(items, [&](const QString& name) {
            return rest.startsWith(name) && (rest.size() == name.size() || !rest[name.size()].isLetterOrNumber());
        });
        if (item == items.end()) return rest;
        rest.remove(0, item->size());
    }
    return std::nullopt;
}

TEST(ShippedManual, NamesOnlyWhatTheProgramHas)
{
    test::ShellFixture f;
    CardenorApp app(f.services);
    ViewerWindow* window = app.openWindow();

    // The study database window: its tiles and the Report tile's menu.
    StudyDatabaseLauncher* launcher = test::workstationOf(*window).launcher();
    ASSERT_TRUE(launcher);
    MenuNode roots;
    addItems(roots.children[QStringLiteral("Report")], launcher->reports().reportMenu());
    // Tiles are one word; the launcher goes when the study opens.
    std::set<QString> tileNames;
    static const QRegularExpression word(QStringLiteral("\\b[A-Z]\\w*\\b"));
    for (const QString& text : manualTexts())
        for (const auto& match : word.globalMatch(text))
            if (launcher->tile(match.captured(0))) tileNames.insert(match.captured(0));
    const auto isTile = [&](const QString& name) { return tileNames.contains(name); };

    // The viewer window's bar with a study open, the settings sidebar.
    test::openStudy(test::mainOf(*window));
    ASSERT_TRUE(eventually([&] { return WorkstationMenus::shared().menus(window).size() == 5; }));
    for (QAction* menu : window->menuBar()->actions())
        if (menu->menu()) addMenu(roots.children[shown(menu->text())], *menu->menu());
    std::set<QString> pages;
    for (const SettingsPageInfo& info : settingsPages) pages.insert(QString::fromUtf8(info.title));
    for (const QString& page : pages) roots.children[QStringLiteral("Settings")].children[page];

    // What the reader can choose: menu items and the window's buttons.
    std::set<QString> commands, shortcuts;
    collectTitles(roots, commands);
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->accessibleName().isEmpty()) commands.insert(button->accessibleName());
        if (!button->text().isEmpty()) commands.insert(shown(button->text()));
    }
    // The named actions that are neither, with the key each has.
    const StationConfiguration station = *test::mainOf(*window).settings.current();
    std::map<QString, QString> keyOnly;
    for (const auto& group : WorkstationActionGroup::all())
        for (const QString& action : group.actions)
            if (!commands.contains(action)) {
                const auto key = station.keys.find(action);
                keyOnly[action] = key == station.keys.end() ? QString() : shortcutDisplayText(key->second);
            }
    const auto addShortcuts = [&](const QList<QKeySequence>& keys) {
        for (const QKeySequence& key : keys) shortcuts.insert(key.toString(QKeySequence::PortableText));
    };
    for (QAction* action : window->findChildren<QAction*>()) addShortcuts(action->shortcuts());
    for (QMenu* menu : WorkstationMenus::shared().menus(window))
        for (QAction* action : menu->findChildren<QAction*>()) addShortcuts(action->shortcuts());
    // The manual's own window, as Help opens it.
    window->manualAction()->trigger();
    ClinicalGuide* guide = ClinicalGuideWindow::shared().guide();
    ASSERT_TRUE(guide);
    for (QShortcut* shortcut : guide->findChildren<QShortcut*>()) addShortcuts(shortcut->keys());
    // The fixed keys the window's keyboard reads (WorkstationKeys' tests press them).
    for (const FixedKey& fixed : viewerTabKeys())
        for (const QString& key : fixed.keys.split(QStringLiteral(", ")))
            shortcuts.insert(QKeySequence(key).toString(QKeySequence::PortableText));

    const QRegularExpression pathPattern(QStringLiteral("(?:\\S+ ){0,5}\\S+(?: \u203A [^\u203A]+?)+(?=[,;:.(]( |$)|$)"));
    const QRegularExpression settingsPattern(QStringLiteral("\\bthe (%1) settings\\b").arg(nameWords));
    const QRegularExpression goToPattern(QStringLiteral("\\bgo to (%1)").arg(nameWords));
    const QRegularExpression menuPattern(QStringLiteral("\\bthe (%1) menu\\b").arg(nameWords));
    const QRegularExpression tilePattern(QStringLiteral("\\bthe (\\w+) tile\\b"));
    const QRegularExpression choosePattern(QStringLiteral("\\b[Cc]hoose ((?>%1))(?! \u203A)").arg(nameWords));
    const QRegularExpression keyPattern(QStringLiteral("\\b(?:Ctrl|Alt|Shift|Meta)\\+[^\\s,.;:)]+"));
    // "Choose Measure and pick a length, angle, …, then drag": the list ends
    // the sentence or comes before ", then".
    const QRegularExpression pickPattern(
        QStringLiteral("\\b[Cc]hoose ((?>%1)) and pick (.+?)(?=, then |[.;:](?: |$)|$)").arg(nameWords));
    const QRegularExpression sentenceEnd(QStringLiteral("[.;!?](?: |$)"));
    int paths = 0, settings = 0, tiles = 0, chosen = 0, keys = 0, picked = 0;

    for (const QString& text : manualTexts()) {
        const std::string where = text.left(60).toStdString();
        // "Image Display › CT Window": the first name ends the words before
        // the first "›", the last begins the words after the last one.
        for (const auto& match : pathPattern.globalMatch(text)) {
            ++paths;
            const QStringList pieces = match.captured(0).split(QStringLiteral(" \u203A "));
            const QStringList before = pieces.front().split(QLatin1Char(' '));
            std::optional<QString> root;
            for (qsizetype n = 1; n <= before.size(); ++n) {
                const QString name = before.mid(before.size() - n).join(QLatin1Char(' '));
                if (roots.children.contains(name)) root = name;
            }
            ASSERT_TRUE(root) << "no menu ends \"" << pieces.front().toStdString() << "\" in: " << where;
            const MenuNode* node = &roots.children.at(*root);
            for (qsizetype i = 1; i < pieces.size(); ++i) {
                const bool last = i + 1 == pieces.size();
                const std::optional<QString> name =
                    last ? longestLeading(pieces[i].split(QLatin1Char(' ')),
                                          [&](const QString& n) { return node->children.contains(n); })
                         : std::optional<QString>(pieces[i]);
                ASSERT_TRUE(name && node->children.contains(*name))
                    << "no item \"" << pieces[i].toStdString() << "\" in " << match.captured(0).toStdString();
                node = &node->children.at(*name);
            }
        }
        for (const auto& match : settingsPattern.globalMatch(text)) {
            ++settings;
            EXPECT_TRUE(pages.contains(match.captured(1))) << "no settings page " << match.captured(1).toStdString();
        }
        for (const auto& match : goToPattern.globalMatch(text)) {
            ++settings;
            const QString page = withoutTrailingComma(match.captured(1));
            EXPECT_TRUE(pages.contains(page)) << "no settings page " << page.toStdString();
        }
        for (const auto& match : menuPattern.globalMatch(text))
            EXPECT_TRUE(roots.children.contains(match.captured(1))) << "no menu " << match.captured(1).toStdString();
        for (const auto& match : tilePattern.globalMatch(text)) {
            ++tiles;
            EXPECT_TRUE(isTile(match.captured(1))) << "no tile " << match.captured(1).toStdString();
        }
        for (const auto& match : choosePattern.globalMatch(text)) {
            ++chosen;
            const QStringList words = withoutTrailingComma(match.captured(1)).split(QLatin1Char(' '));
            EXPECT_TRUE(longestLeading(words, [&](const QString& n) { return commands.contains(n) || isTile(n); }))
                << "no command \"" << match.captured(1).toStdString() << "\" in: " << where;
        }
        for (const auto& match : keyPattern.globalMatch(text)) {
            ++keys;
            const QString key = QKeySequence(match.captured(0)).toString(QKeySequence::PortableText);
            EXPECT_TRUE(shortcuts.contains(key)) << "no shortcut " << match.captured(0).toStdString();
        }
        for (const auto& match : pickPattern.globalMatch(text)) {
            ++picked;
            const MenuNode* menu = submenu(roots, match.captured(1));
            ASSERT_TRUE(menu) << "no menu of items for \"" << match.captured(1).toStdString() << "\" in: " << where;
            const std::optional<QString> stray = notAnItem(match.captured(2), *menu);
            EXPECT_FALSE(stray) << "no item \"" << stray.value_or(QString()).toStdString() << "\" under "
                                << match.captured(1).toStdString() << " in: " << where;
        }
        for (const QString& sentence : text.split(sentenceEnd))
            for (const auto& [action, key] : keyOnly) {
                const QRegularExpression named(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(action)));
                const QRegularExpression withKey(
                    QStringLiteral("(?<![\\w+])%1(?![\\w+])").arg(QRegularExpression::escape(key)));
                EXPECT_TRUE(!sentence.contains(named) || (!key.isEmpty() && sentence.contains(withKey)))
                    << "\"" << action.toStdString() << "\" has no menu item or button; its key "
                    << (key.isEmpty() ? std::string("(none)") : key.toStdString()) << " is not named in: "
                    << sentence.toStdString();
            }
    }
    // Each form is met, so a rule that stopped matching would show here.
    EXPECT_GE(paths, 6);
    EXPECT_GE(settings, 8);
    EXPECT_GE(tiles, 3);
    EXPECT_GE(chosen, 15);
    EXPECT_GE(picked, 1);
    EXPECT_GE(keys, 1);

    // The settings chapter lists the sidebar's pages in its order.
    bool listed = false;
    for (const ManualChapter& chapter : ManualChapter::all())
        for (const ManualTopic& topic : chapter.topics) {
            if (!topic.intro.contains(QStringLiteral("its pages:"))) continue;
            listed = true;
            qsizetype from = 0;
            for (const SettingsPageInfo& info : settingsPages) {
                const qsizetype at = topic.intro.indexOf(QString::fromUtf8(info.title), from);
                EXPECT_GE(at, 0) << "the settings pages do not list " << info.title;
                if (at >= 0) from = at;
            }
        }
    EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace cardenor
