/*
 * Drives the user manual from the viewer's menu action to a picture of the screen, in one pass
 * whose steps build on each other. The action opens the shared manual window, whose lists are
 * checked against the manual's own chapters and topics before a search narrows them. The search
 * text then stays in place while a found topic is opened, so that the article and the final
 * picture both carry the highlights.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include "AppTesting.h"
#include "app/CardenorApp.h"
#include "app/ViewerWindow.h"
#include "guide/ManualContent.h"
#include "guide/views/ClinicalGuide.h"
#include "guide/views/ClinicalGuideWindow.h"
#include "guide/views/GuideWidgets.h"
#include "guide/views/ManualArticle.h"
#include "platform/views/PlainButton.h"

namespace cardenor {
namespace {

// Help → "Cardenor™ User Manual" in a real window under Xvfb (ctest
// "guide_xcb"): the shipped manual with every chapter open, then a search;
// the picture goes to "screenshots/guide.png" beside the test binary.
TEST(GuideScreenshot, HelpOpensTheManualAndSearchHighlights)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    test::ShellFixture fixture;  // fake pane canvases: no GPU start to outlive the test
    CardenorApp app(fixture.services);
    QPointer<ViewerWindow> viewer = app.openWindow();
    ASSERT_EQ(viewer->manualAction()->text(), QStringLiteral("Cardenor\u2122 User Manual"));
    viewer->manualAction()->trigger();

    QWidget* window = ClinicalGuideWindow::shared().window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ClinicalGuide& guide = *ClinicalGuideWindow::shared().guide();
    const auto& manual = ManualChapter::all();
    ASSERT_FALSE(manual.empty());
    // The expected counts come from the manual's content, so chapters and topics can be added
    // without touching this test.
    std::size_t topics = 0;
    for (const ManualChapter& chapter : manual) topics += chapter.topics.size();
    EXPECT_EQ(guide.chapterHeaders().size(), manual.size());
    EXPECT_EQ(guide.topicEntries().size(), topics) << "every chapter open";
    ASSERT_TRUE(guide.article());
    EXPECT_EQ(guide.article()->topicTitle(), manual.front().topics.front().title);

    QTest::keyClicks(guide.searchField(), QStringLiteral("deauville"));
    ASSERT_FALSE(guide.topicEntries().empty());
    EXPECT_EQ(guide.countLabel()->text(), QString::number(guide.topicEntries().size()) + QStringLiteral(" topics"));
    bool highlightedInList = false;
    // One highlighted chapter header is enough, since a chapter may be listed for a match in its
    // topics alone. Each header must hold a GuideLabel, because the result of findChild is used
    // unchecked.
    for (PlainButton* button : guide.chapterHeaders())
        highlightedInList = highlightedInList || !button->findChild<GuideLabel*>()->highlighted().empty();
    EXPECT_TRUE(highlightedInList);
    // The scoring topic, chosen, shows the word highlighted.
    for (PlainButton* entry : guide.topicEntries())
        if (entry->property("topic").toString().contains(QStringLiteral("Deauville"))) entry->click();
    // If several titles match, the last one clicked is the article shown; the check holds for
    // whichever it is.
    ASSERT_TRUE(guide.article()->topicTitle().contains(QStringLiteral("Deauville")));
    bool highlightedInArticle = false;
    for (GuideLabel* label : guide.article()->findChildren<GuideLabel*>())
        highlightedInArticle = highlightedInArticle || !label->highlighted().empty();
    EXPECT_TRUE(highlightedInArticle);

    // Runs the event loop for a moment so that the highlighted article is painted before the
    // screen is read.
    QTest::qWait(100);
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    // QImage::save creates no folders, so the path must exist first; mkpath also succeeds when it
    // already does.
    ASSERT_TRUE(QDir().mkpath(screenshots));
    EXPECT_TRUE(shot.save(screenshots + QStringLiteral("/guide.png")));
    window->close();
}

}  // namespace
}  // namespace cardenor
