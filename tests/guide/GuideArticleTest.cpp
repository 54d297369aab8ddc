/*
 * Builds manual articles from small hand-made chapters and checks the widgets that come out: their
 * text, highlights, figures and layout. The Article fixture holds the chapter, shortcuts and
 * search text, and show() turns them into a live view, whose parts the tests then look up by
 * object name. The choice of figure and the drawing of the export figure are also tested directly,
 * without an article.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "guide/views/ClinicalGuide.h"
#include "guide/views/ExportGuideFigure.h"
#include "guide/views/GuideWidgets.h"
#include "guide/views/ManualArticle.h"
#include "preferences/StationConfiguration.h"
#include "support/SettingsStore.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {
namespace {

// Actions, steps, notes and the reference stay at their defaults, so a test adds just the blocks
// it is about.
ManualTopic topic(const QString& title, const QString& intro = QStringLiteral("Intro."))
{
    ManualTopic made;
    made.title = title;
    made.intro = intro;
    return made;
}

// The symbol is the same for every chapter here, as no test in this group looks at it.
ManualChapter chapter(const QString& title, std::vector<ManualTopic> topics)
{
    return {title, QStringLiteral("tool-layout"), std::move(topics)};
}

// The labels of the article, by object name, in order.
std::vector<GuideLabel*> labels(const QWidget& article, const QString& name)
{
    std::vector<GuideLabel*> found;
    for (auto* label : article.findChildren<GuideLabel*>(name)) found.push_back(label);
    return found;
}

// The input of an article together with its view. The tests fill it as an aggregate, so the order
// of the fields matters. The view comes last and is therefore destroyed first, while the chapter
// and the configuration still exist.
struct Article {
    ManualChapter chapter;
    int number;
    StationConfiguration configuration;
    QString query;
    std::unique_ptr<ManualArticle> view;

    // Builds a new view from the fields as they are now, so the query and the shortcuts must be
    // set before the call. The index must be a valid one in chapter.topics. Returns the article
    // itself so that a lookup can follow in the same expression.
    Article& show(std::size_t topicIndex = 0, int width = 700)
    {
        view = std::make_unique<ManualArticle>(chapter, number, chapter.topics[topicIndex], configuration,
                                               GuideQuery(query), QColor(Qt::blue));
        view->resize(width, 600);
        view->show();
        // Qt posts layout requests as events; handling them here settles the geometry before a
        // test reads it.
        QCoreApplication::processEvents();
        return *this;
    }
    // Gives null when no child has that name and type, which is how the tests check that a block
    // is absent. Works only after show(), since the view is null until then.
    template <typename T = QWidget>
    T* find(const QString& name) const { return view->findChild<T*>(name); }
};

TEST(ManualArticle, ShowsItsBlocksAndOnlyBoundActions)
{
    Article bare{chapter(QStringLiteral("Reading"), {topic(QStringLiteral("Bare"))}), 3, {}, {}, {}};
    bare.show();
    EXPECT_EQ(bare.find<GuideLabel>(QStringLiteral("chapterLine"))->plainText(), u"Chapter 3 \u00B7 Reading");
    EXPECT_EQ(bare.find<GuideLabel>(QStringLiteral("title"))->plainText(), u"Bare");
    EXPECT_EQ(bare.find<GuideLabel>(QStringLiteral("intro"))->plainText(), u"Intro.");
    EXPECT_FALSE(bare.find(QStringLiteral("actions")));
    EXPECT_FALSE(bare.find(QStringLiteral("step")) || bare.find(QStringLiteral("note")) || bare.find(QStringLiteral("table")));

    ManualTopic full = topic(QStringLiteral("Full"));
    // The three cases of a shortcut: Zoom has one, the one of Pan is empty and Unfuse has no entry
    // at all.
    full.actions = {"Zoom", "Pan", "Unfuse"};
    full.steps = {{"First", "One 1"}, {"Second", "Two"}, {"Third", ""}};
    full.notes = {{"Note", "Careful"}};
    full.reference = QStringLiteral("mouse");
    // The search for "1" could hit both the number of the first step and the text "One 1" beside
    // it, which tells apart what is highlighted and what is not.
    Article article{chapter(QStringLiteral("Reading"), {full}), 3, {}, QStringLiteral("1"), {}};
    article.configuration.keys = {{"Zoom", "Z"}, {"Pan", ""}};
    article.show();
    const auto names = labels(*article.view, QStringLiteral("actionName"));
    ASSERT_EQ(names.size(), 1u) << "an action without a shortcut is not listed";
    EXPECT_EQ(names[0]->plainText(), u"Zoom");
    QStringList numbers;
    for (auto* badge : article.view->findChildren<QLabel*>(QStringLiteral("stepNumber"))) {
        numbers.append(badge->text());
        // A highlight is written into a label's text as a span, so a badge without one holds the
        // bare number.
        EXPECT_FALSE(badge->text().contains(u"span")) << "numbers are not highlighted";
    }
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3"}));
    // In "One 1" the digit is at index 4 and is one character long.
    EXPECT_EQ(labels(*article.view, QStringLiteral("body"))[0]->highlighted(), (std::vector<TextRange>{{4, 1}}))
        << "the digit in the first step's body";
    EXPECT_EQ(labels(*article.view, QStringLiteral("tableTitle"))[0]->plainText(), u"Current mouse map");
    EXPECT_EQ(article.view->findChildren<QWidget*>(QStringLiteral("note")).size(), 1);
}

TEST(ManualArticle, FiguresStandAtTheirPlaces)
{
    // Makes a chapter with the given number and titles and asks for the figure of the topic at
    // index shown.
    const auto figure = [](int number, std::vector<QString> titles, std::size_t shown) {
        std::vector<ManualTopic> topics;
        for (const QString& title : titles) topics.push_back(topic(title));
        const ManualChapter made = chapter(QStringLiteral("C"), topics);
        return figureFor(made, number, made.topics[shown]);
    };
    EXPECT_EQ(figure(7, {"Range", "Other"}, 0), ManualFigure::exportRange);
    EXPECT_EQ(figure(7, {"Range", "Other"}, 1), ManualFigure::none);
    // The chapter number alone is not enough: with a single topic there is no second one to carry
    // the tissue figure.
    EXPECT_EQ(figure(4, {"Only"}, 0), ManualFigure::none);
    EXPECT_EQ(figure(4, {"MPR", "Presets"}, 1), ManualFigure::tissues);
    // The third topic has the same title as the second and gets the figure too, so the position
    // alone does not decide.
    EXPECT_EQ(figure(4, {"MPR", "Presets", "Presets"}, 2), ManualFigure::tissues) << "titles are compared";
    EXPECT_EQ(figure(3, {"MPR", "Presets"}, 1), ManualFigure::none);

    // In the article: the tissue figure's captions are not highlighted.
    Article tissues{chapter(QStringLiteral("3D"), {topic(QStringLiteral("MPR")), topic(QStringLiteral("Presets"))}), 4, {},
                    QStringLiteral("bone"), {}};
    tissues.show(1);
    ASSERT_TRUE(tissues.find(QStringLiteral("tissueFigure")));
    const auto captions = labels(*tissues.view, QStringLiteral("tissueCaption"));
    ASSERT_EQ(captions.size(), 3u);
    // The caption contains the searched word "bone", so without this text the check for empty
    // highlights below would prove nothing.
    EXPECT_EQ(captions[0]->plainText(), u"Prosthesis & Ghost Bone");
    for (auto* caption : captions) EXPECT_TRUE(caption->highlighted().empty());
    EXPECT_FALSE(tissues.find(QStringLiteral("exportFigure")));
    Article exported{chapter(QStringLiteral("Export"), {topic(QStringLiteral("Range"))}), 7, {}, {}, {}};
    EXPECT_TRUE(exported.show().find(QStringLiteral("exportFigure")));
}

TEST(ManualArticle, HighlightsWhatTheSearchFinds)
{
    ManualTopic keys = topic(QStringLiteral("Keys"), QStringLiteral("Press the keys."));
    keys.actions = {"Reset Orientation"};
    // "keys" occurs in the chapter title, the topic title and the intro, while "ctrl" occurs only
    // in the shortcut as it is shown.
    Article article{chapter(QStringLiteral("Reading Keys"), {keys}), 2, {}, QStringLiteral("keys ctrl"), {}};
    article.configuration.keys = {{"Reset Orientation", "⌘R"}};
    article.show();
    // The chapter line contains "Keys" as well but stays plain, unlike the topic title.
    EXPECT_TRUE(article.find<GuideLabel>(QStringLiteral("chapterLine"))->highlighted().empty());
    EXPECT_EQ(article.find<GuideLabel>(QStringLiteral("title"))->highlighted(), (std::vector<TextRange>{{0, 4}}));
    const auto caps = article.view->findChildren<KeyCap*>();
    ASSERT_EQ(caps.size(), 1);
    EXPECT_EQ(caps[0]->plainText(), u"Ctrl+R");
    // The range covers "Ctrl" in "Ctrl+R": the search runs over the text on the cap, not over the
    // stored "⌘R".
    EXPECT_EQ(caps[0]->highlighted(), (std::vector<TextRange>{{0, 4}}));
    EXPECT_TRUE(caps[0]->text().contains(u"background-color")) << "the cap shows its highlight";
}

TEST(ManualArticle, ALongActionListStandsOnePerLine)
{
    ManualTopic many = topic(QStringLiteral("Many"));
    StationConfiguration configuration;
    // Starts from no shortcuts, so that exactly the four below are bound.
    configuration.keys.clear();
    for (const char* name : {"Zoom", "Pan", "ROI", "VOI"}) {
        many.actions.append(QString::fromUtf8(name));
        // The action is already appended here, so the size runs from 1 to 4 and the letters are B,
        // C, D and E.
        configuration.keys[QString::fromUtf8(name)] = QStringLiteral("⌘⇧") + QChar(char16_t(u'A' + many.actions.size()));
    }
    Article wide{chapter(QStringLiteral("C"), {many}), 1, configuration, {}, {}};
    wide.show(0, 1200);
    // The frames are relative to the parent of each item, in the order of the widget tree.
    const auto items = [](const Article& article) {
        std::vector<QRect> frames;
        for (auto* item : article.view->findChildren<QWidget*>(QStringLiteral("action"))) frames.push_back(item->geometry());
        return frames;
    };
    auto frames = items(wide);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].center().y(), frames[3].center().y()) << "one row when it fits";
    EXPECT_LT(frames[0].right(), frames[1].left());
    Article narrow{chapter(QStringLiteral("C"), {many}), 1, configuration, {}, {}};
    narrow.show(0, 260);
    frames = items(narrow);
    // Each item starts at the same left edge and below the one before it. QRect::bottom() is the
    // last row inside the frame, so the strict comparison rules out overlap.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].left(), frames[0].left());
        EXPECT_GT(frames[i].top(), frames[i - 1].bottom());
    }
    // The view is 1200 wide here, so the column would be wider if nothing limited it.
    EXPECT_EQ(wide.view->widget()->findChild<QWidget*>()->width(), ManualArticle::columnWidth) << "at most 800 wide";
}

TEST(ExportGuideFigure, TheThirdLineIsTheAccent)
{
    const QSize size(140, 84);
    const QRectF band = ExportGuideFigure::band(QSizeF(size));
    // Here line counts eighths of the band's height from its top. The values used are 1, 3, 5 and
    // 7, the middles of four equal rows. The colour is taken halfway across the band.
    const auto lineColour = [&](const QImage& image, int line) {
        return image.pixelColor(int(band.center().x()), int(band.top() + line * band.height() / 8));
    };
    // Allows each channel to be off by less than 40, since a line that does not fill its pixel row
    // mixes with what lies behind it.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
    };
    // Two renderings that differ only in the accent show which lines follow it.
    const QImage green = ExportGuideFigure::render(size, QColor(Qt::green));
    const QImage red = ExportGuideFigure::render(size, QColor(Qt::red));
    EXPECT_TRUE(near(lineColour(green, 3), Qt::green)) << lineColour(green, 3).name().toStdString();
    EXPECT_TRUE(near(lineColour(red, 3), Qt::red));
    EXPECT_EQ(ExportGuideFigure::purple(), QColor(0xAF, 0x52, 0xDE));
    for (int line : {1, 5, 7}) {  // thin lines that sit across one pixel row
        EXPECT_TRUE(near(lineColour(green, line), ExportGuideFigure::purple()))
            << line << " " << lineColour(green, line).name().toStdString();
        // Compared exactly, unlike the colours above: the same drawing must give the same pixel
        // whatever the accent is.
        EXPECT_EQ(lineColour(green, line), lineColour(red, line)) << "the accent recolours only the third line";
    }
}

}  // namespace
}  // namespace cardenor
