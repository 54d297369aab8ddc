// The series preview panel, its cards, their thumbnails and the cache.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>

#include "LauncherTesting.h"
#include "launcher/LauncherThumbnails.h"
#include "launcher/views/LauncherSeriesPreview.h"
#include "launcher/views/SeriesPreviewCard.h"
#include "support/CapturedLog.h"
#include "support/QtPrinting.h"
#include "support/StackTesting.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// Checks how the preview panel turns the series of a study into cards, how clicks, menus and
// accessibility lead to a selection or an action, and how thumbnails are rendered and cached.
// Panel and test share one selection object, and the action callback records what was selected at
// the moment of the call, which proves the order of selecting and acting. Cards appear only once
// the panel is shown and events are processed, and a card renders only once it is on screen. A
// counting renderer replaces decoding where only the number of calls and their thread matter. The
// thumbnail cache is shared by all cards, so tests that depend on its content clear it first.
struct ActionCall {
    SeriesPreviewAction action;
    QString record, series;
    std::optional<QString> selectedAtCall;
};

StudyRecord recordWith(const QString& id, const std::vector<std::pair<QString, QString>>& series)
{
    StudyRecord record = launcherRecord(id, "P");
    SeriesMap map;
    for (const auto& [uid, name] : series) map.emplace(uid, launcherSeries(uid, name, "CT"));
    record.series = map;
    return record;
}

// Sends the event straight to the widget, so its handler has run when this returns. No window
// system turns presses into double clicks here: a test sends the exact type it wants, even a
// double click without a press before it.
void press(QWidget* widget, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = {})
{
    const QPointF at(10, 10);
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, button, modifiers);
    QApplication::sendEvent(widget, &event);
}

// A renderer that counts its calls and records whether one ran on the
// main thread.
struct RecordingRenderer {
    // Shared and atomic because the renderer is copied into the cards and runs on other threads,
    // while the test reads the same counters from the main thread.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> onMain = std::make_shared<std::atomic<bool>>(false);
    ThumbnailRenderer renderer() const
    {
        // The thread is taken when renderer() is called, on the test's own thread, and not when
        // the lambda runs; otherwise every call would seem to be on the main thread.
        return [calls = calls, onMain = onMain, main = QThread::currentThread()](
                   const QString&, std::int64_t, const QString&, const CancellationToken&) {
            ++*calls;
            if (QThread::currentThread() == main) *onMain = true;
            // A known size, small enough to need no reduction, which the test compares with the
            // card's thumbnail.
            QImage image(8, 4, QImage::Format_RGB32);
            image.fill(Qt::red);
            return image;
        };
    }
};

struct PreviewFixture : ::testing::Test {
    // The panels work on this object itself: a test changes it directly and the panel's answers
    // follow. It therefore has to outlive every panel given to it.
    LauncherPreviewSelection selection;
    std::vector<ActionCall> calls;
    LauncherSeriesPreview::Action action()
    {
        // Stores ids instead of references, since the record and series belong to the caller. The
        // selection is read during the call, so a later change cannot blur what was selected then.
        return [this](SeriesPreviewAction a, const StudyRecord& r, const SeriesIndex& s) {
            calls.push_back({a, r.id, s.id, selection.seriesID()});
        };
    }
    // Shows a panel offscreen: cards are built only for the rows it shows.
    static void show(LauncherSeriesPreview& panel, QSize size = {300, 400})
    {
        // The size decides which rows are in view, so it is set before showing. Processing events
        // afterwards lets the panel build its cards before the caller looks at them.
        panel.resize(size);
        panel.show();
        QCoreApplication::processEvents();
    }
    static QStringList cardNames(const LauncherSeriesPreview& panel)
    {
        QStringList names;
        // The id is added because series can share a name, and the order among those could not be
        // checked otherwise.
        for (const SeriesPreviewCard* card : panel.cards()) names << card->series().name + " " + card->series().id;
        return names;
    }
};

}  // namespace

TEST_F(PreviewFixture, OrderHeaderAndEmptyState)
{
    const StudyRecord record = recordWith("R", {{"b", "CT"}, {"a", "CT"}, {"c", "AC CT"}});
    LauncherSeriesPreview panel(record, selection, action());
    show(panel);
    // Sorted by name first and by id among equal names; "b" was given before "a" but comes after
    // it.
    EXPECT_EQ(cardNames(panel), QStringList({"AC CT c", "CT a", "CT b"}));
    EXPECT_EQ(LauncherSeriesPreview::columnCount(68), 1);
    EXPECT_EQ(LauncherSeriesPreview::columnCount(143), 1);
    // 144 is the first width with two columns. A width below that of a single cell, such as 10,
    // still gives one column and never zero.
    EXPECT_EQ(LauncherSeriesPreview::columnCount(144), 2);
    EXPECT_EQ(LauncherSeriesPreview::columnCount(10), 1);

    LauncherSeriesPreview none(std::nullopt, selection, action());
    EXPECT_TRUE(none.cards().empty());
    EXPECT_EQ(SeriesPreviewCard::infoText(launcherSeries("x", "CT", "CT", "20240115", 570, 120)),
              "CT  \u00B7  120 slices");
}

TEST_F(PreviewFixture, ClicksMenusAndAccessibility)
{
    const StudyRecord record = recordWith("R", {{"a", "CT"}, {"b", "PET"}});
    LauncherSeriesPreview panel(record, selection, action());
    show(panel);
    // An assertion that stops the test, because the cards are indexed right below.
    ASSERT_EQ(panel.cards().size(), 2u);
    SeriesPreviewCard* ct = panel.cards()[0];
    SeriesPreviewCard* pet = panel.cards()[1];

    press(ct, QEvent::MouseButtonPress);  // a first or third press: selects only
    EXPECT_EQ(selection.studyID, "R");
    EXPECT_EQ(selection.seriesID(), "a");
    EXPECT_TRUE(ct->isSelected());
    EXPECT_TRUE(calls.empty());
    press(pet, QEvent::MouseButtonDblClick);  // the second press: selects and opens
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, SeriesPreviewAction::open);
    EXPECT_EQ(calls[0].series, "b");
    // Already "b" inside the callback, so the card is selected before the action runs.
    EXPECT_EQ(calls[0].selectedAtCall, "b");
    EXPECT_FALSE(ct->isSelected());
    EXPECT_TRUE(pet->isSelected());

    // Meta+click and a right click show the same four items, titles as data.
    press(ct, QEvent::MouseButtonPress, Qt::LeftButton, Qt::MetaModifier);
    // The test goes on while the menu is open, so opening it must not block in an event loop of
    // its own.
    ASSERT_TRUE(ct->openMenu());
    QStringList titles, data;
    for (QAction* item : ct->openMenu()->actions()) {
        titles << item->text();
        data << item->data().toString();
    }
    EXPECT_EQ(titles, QStringList({"Open Series in Viewer", "Export Series to DICOM\u2026",
                                   "Export Series as PNG / JPEG\u2026", "View DICOM Tags / Info"}));
    EXPECT_EQ(data, titles);
    EXPECT_EQ(selection.seriesID(), "b");  // the menu alone selects nothing
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), ct->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(ct, &right);
    ASSERT_TRUE(ct->openMenu());
    // The menu is fetched from the card again after the right click instead of reusing a pointer
    // from the first opening.
    EXPECT_EQ(ct->openMenu()->actions().size(), 4);
    // Index 2 is the PNG / JPEG export. "b" is selected at this point, so the "a" recorded by the
    // callback can only come from choosing the item.
    ct->openMenu()->actions()[2]->trigger();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].action, SeriesPreviewAction::images);
    EXPECT_EQ(calls[1].selectedAtCall, "a");  // selected first

    // The accessibility label, state and the "Open series" action.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(pet);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->text(QAccessible::Name), "Preview PET");
    EXPECT_FALSE(face->state().selected);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(ct)->state().selected);
    EXPECT_EQ(face->role(), QAccessible::Button);
    QAccessibleActionInterface* actions = face->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->actionNames().contains("Open series"));
    // Unlike a double click, the accessibility action opens the series without selecting it: the
    // call names "b" while "a" stays selected.
    actions->doAction("Open series");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].series, "b");
    EXPECT_EQ(selection.seriesID(), "a");
}

TEST_F(PreviewFixture, SelectionUpkeep)
{
    selection.studyID = "R";
    // The selection is made before the panel exists, as when a panel is created again for a study
    // chosen earlier.
    selection.setSeriesID("b");
    LauncherSeriesPreview panel(recordWith("R", {{"a", "CT"}, {"b", "PET"}}), selection, action());
    show(panel);
    EXPECT_EQ(panel.selectedSeriesID(), "b");  // not cleared at first show
    EXPECT_TRUE(panel.cards()[1]->isSelected());

    panel.setRecord(recordWith("R", {{"a", "CT"}, {"b", "PET"}, {"c", "MR"}}));
    // A new version of the same study keeps the selection as long as the series is still in it.
    EXPECT_EQ(panel.selectedSeriesID(), "b");
    panel.setRecord(recordWith("R", {{"a", "CT"}}));
    EXPECT_EQ(selection.seriesID(), std::nullopt);
    // When the selected series disappears, the study id is cleared along with the series id, so no
    // half selection stays behind.
    EXPECT_EQ(selection.studyID, std::nullopt);

    // Selects "a" of study R through the panel, so that the next record differs in its study only.
    panel.select(panel.cards()[0]->series());
    panel.setRecord(recordWith("S", {{"a", "CT"}}));  // another study with a series of that id
    EXPECT_EQ(selection.seriesID(), std::nullopt);
    EXPECT_EQ(panel.selectedSeriesID(), std::nullopt);
    EXPECT_FALSE(panel.cards()[0]->isSelected());

    // A selection of another study never shows here.
    selection.studyID = "T";
    selection.setSeriesID("a");
    // The shown study is S and has a series "a" too; the study id must match as well before the
    // panel reports a selection.
    EXPECT_EQ(panel.selectedSeriesID(), std::nullopt);
    EXPECT_FALSE(panel.cards()[0]->isSelected());
}

TEST_F(PreviewFixture, LazyGridBuildsOnlyTheCardsInViewInBatches)
{
    std::vector<std::pair<QString, QString>> many;
    // All names are equal, so the order rests on the id. Padding to three digits makes the text
    // order the numeric one: "009" comes before "010", whereas "9" would come after "10".
    for (int i = 0; i < 200; ++i) many.emplace_back(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')), "CT");
    RecordingRenderer renderer;
    LauncherSeriesPreview panel(recordWith("R", many), selection, action(), renderer.renderer());
    EXPECT_TRUE(panel.cards().empty());  // nothing is built before the panel shows
    std::vector<SeriesPreviewCard*> created;
    // Connected before the panel is shown, or the first batch would be missing from the count
    // compared with the cards below.
    QObject::connect(&panel, &LauncherSeriesPreview::cardCreated,
                     [&](SeriesPreviewCard* card) { created.push_back(card); });
    // The fixture's show() is not used here: it processes events, and later batches could be built
    // before the first one is counted.
    panel.resize(300, 400);
    panel.show();
    // The first turn builds one batch; the rest of the view follows in later turns.
    EXPECT_EQ(int(panel.cards().size()), LauncherSeriesPreview::cardsPerBatch);
    QTRY_VERIFY_WITH_TIMEOUT(panel.card("009") && panel.card("011"), 5000);
    QCoreApplication::processEvents();
    const std::size_t inView = panel.cards().size();
    EXPECT_EQ(panel.seriesCount(), 200u);
    // A loose bound, since the exact number depends on the font and style; it only has to be far
    // below the 200 series.
    EXPECT_LT(inView, 40u);
    EXPECT_EQ(created.size(), inView);
    EXPECT_EQ(panel.cards().front()->series().id, "000");
    EXPECT_EQ(panel.card("199"), nullptr);
    EXPECT_TRUE(panel.card("000")->isOnScreen());

    // Scrolling to the end builds the last rows only; what left the view is
    // off screen and renders nothing more.
    auto* scroll = panel.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(panel.card("199") && panel.card("199")->isOnScreen(), 5000);
    // Jumping to the end skips the middle: cards there are never built, while those built at the
    // top still exist, only off screen.
    EXPECT_EQ(panel.card("100"), nullptr);
    EXPECT_FALSE(panel.card("000")->isOnScreen());
    // At most twice the first view: the cards from the top and about as many again at the end.
    EXPECT_LT(panel.cards().size(), 2 * inView + 1);
    EXPECT_EQ(panel.cards().back()->series().id, "199");
    // Every card sits in its cell of the grid: equal columns, in order.
    const QRect first = panel.card("000")->geometry(), second = panel.card("001")->geometry();
    // QRect::right() is the last column inside the rectangle, hence the extra 1. With a left edge
    // of 0 and a width of 10, right() is 9; a second card at 18 gives 18 - 9 - 1 = 8 pixels
    // between them.
    EXPECT_EQ(second.left() - first.right() - 1, LauncherSeriesPreview::cellSpacing);
    EXPECT_GE(first.width(), LauncherSeriesPreview::minimumCellWidth);
    EXPECT_EQ(first.height(), SeriesPreviewCard::heightFor(panel.card("000")->font()));
}

TEST(ThumbnailSize, ReducesOnlyAndKeepsAtLeastOnePixel)
{
    // The longer side is brought to 128 and the other follows: 512 to 128 is a quarter, so 256
    // becomes 64.
    EXPECT_EQ(thumbnailSize({512, 256}), QSize(128, 64));
    EXPECT_EQ(thumbnailSize({100, 40}), QSize(100, 40));
    // 3 × 128 / 1000 is about 0.4 and would round to 0, an empty image; the short side is held at
    // 1.
    EXPECT_EQ(thumbnailSize({1000, 3}), QSize(128, 1));
    EXPECT_EQ(thumbnailSize({3, 1000}), QSize(1, 128));
}

TEST(SeriesPreviewCard, ThumbnailsRenderOffTheMainThreadOnceAndAgainAfterClearing)
{
    // Cached images outlive the cards, and one left by another test could spare the render that is
    // counted here.
    LauncherThumbnailCache::images().clear();
    QTemporaryDir dir;
    const QString file = dir.filePath("a.dcm");
    // Creates an empty file so that the path exists. The recording renderer never reads it.
    QFile(file).open(QIODevice::WriteOnly);
    SeriesIndex series = launcherSeries("1.2.5", "CT", "CT");
    series.images = InstanceMap{{"k", SeriesIndex::Instance{file, 1, 1}}};

    RecordingRenderer renderer;
    auto card = std::make_unique<SeriesPreviewCard>(series, false, renderer.renderer());
    EXPECT_EQ(card->boxContent(), "spinner");
    EXPECT_EQ(*renderer.calls, 0);  // nothing renders off screen
    // The spy is attached before the card comes on screen, so that the signal cannot be missed.
    QSignalSpy finished(card.get(), &SeriesPreviewCard::thumbnailFinished);
    card->setOnScreen(true);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(card->boxContent(), "image");
    EXPECT_EQ(card->thumbnail().size(), QSize(8, 4));
    EXPECT_EQ(*renderer.calls, 1);
    EXPECT_FALSE(*renderer.onMain);

    // The same series shown again finds the cache.
    SeriesPreviewCard again(series, false, renderer.renderer());
    again.setOnScreen(true);
    // No events are processed in between: a cached image is there as soon as the card is on
    // screen.
    EXPECT_EQ(again.boxContent(), "image");
    EXPECT_EQ(*renderer.calls, 1);

    // Clearing the cache brings the spinner back on every visible card.
    LauncherThumbnailCache::clear();
    // Both cards change before any event is processed, so clearing the cache reaches them
    // directly.
    EXPECT_EQ(card->boxContent(), "spinner");
    EXPECT_EQ(again.boxContent(), "spinner");
    EXPECT_EQ(card->cacheEpoch(), 1);
    QSignalSpy againFinished(&again, &SeriesPreviewCard::thumbnailFinished);
    QTRY_VERIFY_WITH_TIMEOUT(card->boxContent() == "image" && again.boxContent() == "image", 5000);
    // At least one render must follow the clearing. Both cards show the same series and may share
    // one render or start one each, so the exact number is left open.
    EXPECT_GE(*renderer.calls, 2);
    EXPECT_FALSE(*renderer.onMain);

    // A change of the instances loads again.
    SeriesIndex changed = series;
    changed.images.insert_or_assign("k2", SeriesIndex::Instance{file, 2, 1});
    card->setSeries(changed);
    // The epoch was 1 after the clearing; a changed set of instances raises it once more, although
    // the series id is the same.
    EXPECT_EQ(card->cacheEpoch(), 2);
}

TEST(SeriesPreviewCard, EmptySeriesShowsThePhotoAtOnce)
{
    SeriesIndex series;
    series.id = "1.2.9";
    RecordingRenderer renderer;
    SeriesPreviewCard card(series, false, renderer.renderer());
    // With no images there is nothing to wait for, so the card never shows a spinner, neither
    // before nor after it comes on screen.
    EXPECT_EQ(card.boxContent(), "photo");
    card.setOnScreen(true);
    EXPECT_EQ(card.boxContent(), "photo");
    EXPECT_EQ(*renderer.calls, 0);
}

TEST(RenderThumbnail, MiddleFrameIdentityCheckAndSize)
{
    QTemporaryDir dir;
    // Three frames of 4 × 1: only the middle one is not flat.
    ImageFile threeFrames;
    threeFrames.text(tag32(tags::sopInstanceUID), "1")
        .text(tag32(tags::modality), "NM")
        .text(tag32(tags::seriesInstanceUID), "1.2.5")
        .text(tag32(tags::numberOfFrames), "3")
        .us(tag32(tags::samplesPerPixel), {1})
        .text(tag32(tags::photometricInterpretation), "MONOCHROME2")
        .us(tag32(tags::rows), {1})
        .us(tag32(tags::columns), {4})
        .us(tag32(tags::bitsAllocated), {16})
        .us(tag32(tags::bitsStored), {16})
        .us(tag32(tags::highBit), {15})
        .us(tag32(tags::pixelRepresentation), {0})
        .samples16({5, 5, 5, 5, 0, 300, 600, 900, 5, 5, 5, 5});
    const QString path = dir.filePath("three.dcm");
    threeFrames.write(path.toStdString());
    // Given 3 frames, the middle one is drawn: 0, 300, 600, 900. Its first and last pixels
    // therefore differ.
    const QImage middle = renderThumbnail(path, 3, "1.2.5");
    ASSERT_FALSE(middle.isNull());
    EXPECT_EQ(middle.format(), QImage::Format_RGB32);
    EXPECT_EQ(middle.size(), QSize(4, 1));
    EXPECT_NE(middle.pixel(0, 0), middle.pixel(3, 0));
    // The same file with a count of 1 leads to the first frame. All its samples are 5, so both
    // ends are equal.
    const QImage first = renderThumbnail(path, 1, "1.2.5");
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.pixel(0, 0), first.pixel(3, 0));

    // The file itself is readable; only its series UID differs from the one asked for.
    EXPECT_TRUE(renderThumbnail(path, 3, "9.9").isNull());  // now a file of another series
    EXPECT_TRUE(renderThumbnail(dir.filePath("missing.dcm"), 1, "1.2.5").isNull());
    CancellationToken cancelled;
    // Cancelled before the call, so the null image comes from the token: the same arguments gave
    // an image above.
    cancelled.cancel();
    EXPECT_TRUE(renderThumbnail(path, 3, "1.2.5", cancelled).isNull());
}

TEST(LauncherThumbnails, AThumbnailThatCannotBeDecodedIsLoggedWithoutWhoItIs)
{
    QTemporaryDir dir;
    // The folder is named like a patient with a number, so the path itself carries what must not
    // reach the log.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("DOE^JANE 123456")));
    const QString path = dir.filePath(QStringLiteral("DOE^JANE 123456/image.dcm"));
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // A DICOM file has a 128-byte preamble before "DICM"; these 22 bytes cannot be read as one.
    damaged.write("DICM but not much else");
    // Closing writes the buffered bytes out before the renderer opens the file.
    damaged.close();

    // Has to exist before the render, whose warning it collects.
    const test::CapturedLog log;
    EXPECT_TRUE(renderThumbnail(path, 1, "1.2.5").isNull());
    const std::vector<QString> warnings = log.warnings(QStringLiteral("cardenor.launcher.thumbnails"));
    // Exactly one warning: the failure is reported, and the checks below have an entry to look at.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_FALSE(warnings[0].contains(QStringLiteral("DOE"))) << warnings[0].toStdString();
    EXPECT_FALSE(warnings[0].contains(QStringLiteral("123456"))) << warnings[0].toStdString();
}

TEST(SeriesPreviewCard, AReplacedFileShowsThePhotoAndCachesNothing)
{
    LauncherThumbnailCache::images().clear();
    QTemporaryDir dir;
    const QString path = dir.filePath("other.dcm");
    // A complete slice that belongs to series 9.9.9, while the card asks for 1.2.5: what is left
    // when a file was replaced after indexing.
    slice("CT", "1", 0, {0, 1, 2, 3}, 2, 2, "9.9.9").write(path.toStdString());
    SeriesIndex series = launcherSeries("1.2.5", "CT", "CT");
    series.images = InstanceMap{{"k", SeriesIndex::Instance{path, 1, 1}}};
    // No renderer is passed, so the card uses its default one on the file.
    SeriesPreviewCard card(series, false);
    QSignalSpy finished(&card, &SeriesPreviewCard::thumbnailFinished);
    card.setOnScreen(true);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(card.boxContent(), "photo");
    // The cache was emptied at the start, so a size of 0 means the failed result was not stored.
    EXPECT_EQ(LauncherThumbnailCache::images().size(), 0);
}
