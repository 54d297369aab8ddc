/*
 * Drives the manual's window the way a reader does, with typed searches, clicks and shortcuts, and
 * checks the chapter list, the article and the window itself. The Guide fixture owns the settings,
 * a manual of two chapters and the window over them; its helpers turn the current state into short
 * strings. The window must be shown before its guide is used. Tests that depend on keyboard focus
 * also wait until the window is active.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "guide/views/ClinicalGuide.h"
#include "guide/views/ClinicalGuideWindow.h"
#include "guide/views/GuideWidgets.h"
#include "guide/views/ManualArticle.h"
#include "platform/WindowFit.h"
#include "platform/views/PlainButton.h"
#include "support/SettingsStore.h"

namespace cardenor {
namespace {

ManualTopic topic(const QString& title, const QString& intro)
{
    ManualTopic made;
    made.title = title;
    made.intro = intro;
    return made;
}

// The word "window" matches one topic in each chapter, Windows by its title and Liver by its
// intro. The search tests count on exactly these two.
std::vector<ManualChapter> smallManual()
{
    return {
        {QStringLiteral("Basics"), QStringLiteral("questionmark.circle"),
         {topic(QStringLiteral("Welcome"), QStringLiteral("Start here.")),
          topic(QStringLiteral("Windows"), QStringLiteral("Window level and width."))}},
        {QStringLiteral("Scoring"), QStringLiteral("tool-measure"),
         {topic(QStringLiteral("Deauville"), QStringLiteral("Five points.")),
          topic(QStringLiteral("Liver"), QStringLiteral("The window over the liver."))}},
    };
}

// The window is built from the store and the manual and reads the manual in place, so both are
// declared before it and are destroyed after it.
struct Guide {
    test::SettingsStore store;
    std::vector<ManualChapter> manual = smallManual();
    ClinicalGuideWindow window{manual, store.preferences, store.defaults};

    ClinicalGuide& guide() { return *window.guide(); }
    void type(const QString& text) { guide().searchField()->setText(text); }
    // Empty when no article is open, so a comparison fails instead of following a null pointer.
    QString shown() { return guide().article() ? guide().article()->topicTitle() : QString(); }
    // The titles in the list from top to bottom, with a star after an entry that looks selected.
    // Topics of a closed chapter do not appear.
    QStringList listed()
    {
        QStringList found;
        for (PlainButton* entry : guide().topicEntries())
            found.append(entry->property("topic").toString() + (ClinicalGuide::looksSelected(*entry) ? "*" : ""));
        return found;
    }
    // Gives null for a chapter that is not listed; the tests click the result unchecked, so the
    // name must exist.
    PlainButton* header(const QString& chapter)
    {
        for (PlainButton* each : guide().chapterHeaders())
            if (each->property("chapter").toString() == chapter) return each;
        return nullptr;
    }
};

TEST(ClinicalGuideWindow, OneWindowCentredThenWhereTheUserLeftIt)
{
    QRect moved;
    {
        Guide guide;
        guide.window.show();
        QWidget* window = guide.window.window();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Cardenor\u2122 User Manual"));
        // 990 × 700 as far as the screen holds it, its frame centred.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(window->size(), QSize(990, 700).boundedTo(screen.size()));
        // geometry() leaves out the title bar. With the frame centred, the content's centre lies
        // half a title bar too low, which is taken off here.
        const QPoint frameCentre = window->geometry().center() - QPoint(0, assumedTitleBarHeight / 2);
        EXPECT_LE((frameCentre - screen.center()).manhattanLength(), 4) << "centred, give or take rounding";
        EXPECT_EQ(window->minimumSize(), QSize(760, 480));
        window->resize(300, 200);
        EXPECT_EQ(window->size(), QSize(760, 480)) << "the minimum holds";

        // Showing again must reuse the window, not open a second one.
        guide.window.show();
        EXPECT_EQ(guide.window.window(), window);
        EXPECT_EQ(QApplication::topLevelWidgets().count(window), 1);
        window->showMinimized();
        guide.window.show();
        EXPECT_FALSE(window->isMinimized());

        // Larger than the minimum of 760 × 480, so that the size is not pushed back.
        window->setGeometry(QRect(QPoint(20, 50), QSize(770, 620)));
        // Read back from the window, so that the later comparison uses the place it really got.
        moved = window->geometry();
        window->close();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(guide.window.window(), window) << "closing hides";

        // A later run with the same defaults.
        ClinicalGuideWindow later(guide.manual, guide.store.preferences, guide.store.defaults);
        // Has a window object of its own, so the geometry can reach it only through the shared
        // defaults.
        later.show();
        EXPECT_EQ(later.window()->geometry(), moved);
    }
}

// Escape (the search field does nothing with it) and Ctrl+W close the
// window, which comes back with its search.
TEST(ClinicalGuideWindow, EscapeAndCtrlWCloseIt)
{
    Guide guide;
    guide.window.show();
    QWidget* window = guide.window.window();
    // Key focus belongs to the active window, so the test stops here if it cannot become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QLineEdit* field = guide.guide().searchField();
    field->setFocus();
    guide.type(QStringLiteral("Liver"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());

    guide.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(field->text(), QStringLiteral("Liver"));
    // Goes to whichever widget has the focus, as a real key press would, or to the window if none
    // has it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
}

TEST(ClinicalGuideWindow, SearchKeepsTheSelectionAndOpensEveryChapter)
{
    Guide guide;
    guide.window.show();
    EXPECT_EQ(guide.shown(), u"Welcome");
    EXPECT_EQ(guide.listed(), (QStringList{"Welcome*", "Windows", "Deauville", "Liver"}));

    // A search hiding the selected topic shows the first match as selected.
    guide.type(QStringLiteral("  window  "));
    // Welcome does not contain the word, so the first topic that does is marked instead.
    EXPECT_EQ(guide.listed(), (QStringList{"Windows*", "Liver"}));
    EXPECT_EQ(guide.shown(), u"Windows");
    EXPECT_EQ(guide.guide().countLabel()->text(), u"2 topics");
    EXPECT_TRUE(guide.guide().countLabel()->isVisibleTo(&guide.guide()));
    // What is shown and what is selected differ here: the search only changes the view, which is
    // why clearing it can bring Welcome back.
    EXPECT_EQ(guide.guide().selected(), QStringLiteral("Welcome"));
    guide.type(QString());
    EXPECT_EQ(guide.shown(), u"Welcome") << "clearing brings the selected topic back";
    guide.type(QStringLiteral("window"));

    // While searching a header click keeps the chapter open and selects its first match.
    guide.header(QStringLiteral("Scoring"))->click();
    // Unlike typing, a click does change the selection, so Liver stays open after the search is
    // cleared.
    EXPECT_EQ(guide.guide().selected(), QStringLiteral("Liver"));
    EXPECT_EQ(guide.listed(), (QStringList{"Windows", "Liver*"}));
    guide.type(QString());
    EXPECT_EQ(guide.shown(), u"Liver");
    EXPECT_FALSE(guide.guide().countLabel()->isVisibleTo(&guide.guide()));

    // Without a search: a click on an open header closes it and keeps the article.
    guide.guide().clickTopic(QStringLiteral("Basics"), QStringLiteral("Windows"));
    guide.header(QStringLiteral("Basics"))->click();
    EXPECT_EQ(guide.listed(), (QStringList{"Deauville", "Liver"}));
    EXPECT_EQ(guide.shown(), u"Windows");
    guide.header(QStringLiteral("Basics"))->click();
    EXPECT_EQ(guide.shown(), u"Welcome") << "reopening selects its first topic";
    EXPECT_EQ(guide.listed(), (QStringList{"Welcome*", "Windows", "Deauville", "Liver"}));

    // Chapter list highlights.
    guide.type(QStringLiteral("deauville"));
    const auto titles = guide.guide().topicEntries()[0]->findChildren<GuideLabel*>();
    ASSERT_EQ(titles.size(), 1);
    // The whole title "Deauville" is nine characters long.
    EXPECT_EQ(titles[0]->highlighted(), (std::vector<TextRange>{{0, 9}}));
}

TEST(ClinicalGuideWindow, CtrlFAndTheEmptyStates)
{
    Guide guide;
    guide.window.show();
    QWidget* window = guide.window.window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QLineEdit& field = *guide.guide().searchField();
    auto* intro = guide.guide().article()->findChild<GuideLabel*>(QStringLiteral("intro"));
    // Takes the focus away from the search field, so that the shortcut has something to change.
    intro->setFocus();
    ASSERT_FALSE(field.hasFocus());
    QTest::keyClick(intro, Qt::Key_F, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(field.hasFocus()) << "only exactly Ctrl";
    QTest::keyClick(intro, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(field.hasFocus());

    QTest::keyClicks(&field, QStringLiteral("zebra"));
    EXPECT_EQ(guide.guide().emptyTitle(), u"No matching topics");
    EXPECT_EQ(guide.guide().countLabel()->text(), u"0 topics");
    // With no match there is no article at all, so pointers into the earlier one must not be used
    // from here on.
    EXPECT_FALSE(guide.guide().article());
    // Showing all topics empties the field and leaves the focus in it, ready for the next search.
    guide.guide().showAllButton()->click();
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(field.hasFocus());
    EXPECT_EQ(guide.shown(), u"Welcome");

    guide.type(QStringLiteral("liver"));
    guide.guide().clearButton()->click();
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(field.hasFocus());

    // A shortcut changed in the settings shows in the open article at once.
    guide.manual[0].topics[0].actions = {QStringLiteral("Zoom")};
    guide.guide().clickTopic(QStringLiteral("Basics"), QStringLiteral("Welcome"));
    guide.store.change([](StationConfiguration& c) { c.keys[QStringLiteral("Zoom")] = QStringLiteral("⌘9"); });
    // Looked up only after the change, so the caps belong to the article as it is now.
    const auto caps = guide.guide().article()->findChildren<KeyCap*>();
    ASSERT_EQ(caps.size(), 1);
    EXPECT_EQ(caps[0]->plainText(), u"Ctrl+9");

    // A named variable rather than a temporary, since it must live as long as the window that
    // reads it.
    const std::vector<ManualChapter> none;
    ClinicalGuideWindow empty(none, guide.store.preferences, guide.store.defaults);
    empty.show();
    empty.guide()->searchField()->setText(QStringLiteral("word"));
    EXPECT_EQ(empty.guide()->countLabel()->text(), u"0 topics");
    // A manual without chapters gets its own title, even though a search is typed in and finds
    // nothing.
    EXPECT_EQ(empty.guide()->emptyTitle(), u"Manual unavailable");
}

}  // namespace
}  // namespace cardenor
