// The workstation drag source and the series rows: clicks, drags of 3
// pixels, the alternative payload, and the drag image.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>

#include <cmath>

#include "browser/PaneDrag.h"
#include "browser/views/SeriesBrowserRow.h"
#include "browser/views/WorkstationDragSource.h"
#include "support/QtPrinting.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {
namespace {

// Records the drags it is asked to start instead of running QDrag.
struct DragLog final : DragStarter {
    // What one call of `start()` received, copied out so that a test can look at it after the
    // gesture.
    struct Drag {
        QStringList formats;
        QByteArray bytes;
        QSizeF image;
        Qt::DropAction operation;
    };
    std::vector<Drag> drags;

    void start(QWidget*, std::unique_ptr<QMimeData> data, const QImage& image, QPoint, Qt::DropAction operation) override
    {
        // The mime data is owned by this call and gone when it returns, so the bytes are taken
        // now. `value(0)` gives an empty name instead of failing when there are no formats.
        const QString format = data->formats().value(0);
        drags.push_back({data->formats(), data->data(format), image.deviceIndependentSize(), operation});
    }
};

void mouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {})
{
    // Follows Qt's own events: a release no longer lists its button as held, and a move names no
    // button as its cause but still reports the held one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, at, widget.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      modifiers);
    QApplication::sendEvent(&widget, &event);
}

// A press, moves to the given points and a release at the last one.
void gesture(QWidget& widget, std::initializer_list<QPointF> path, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = {})
{
    // The path needs at least one point. With a single point there is no move, and press and
    // release fall on the same place.
    mouse(widget, QEvent::MouseButtonPress, *path.begin(), button, modifiers);
    for (auto at = path.begin() + 1; at != path.end(); ++at) mouse(widget, QEvent::MouseMove, *at, button, modifiers);
    mouse(widget, QEvent::MouseButtonRelease, *(path.end() - 1), button, modifiers);
}

// The plain payload, with the fusion flag off; `pet.fusing()` is the alternative expected from Alt
// and the right button.
const BrowserSeries pet{QStringLiteral("0F3A62C4-9B1E-4D7A-8C55-2E4F6A7B8C9D"), BrowserSeries::Kind::volume,
                        QStringLiteral("A1B2C3D4-E5F6-4789-ABCD-EF0123456789"), false};

struct Source {
    // Must stay declared before `view`, which receives it in its initialiser; members are
    // initialised in the order of declaration.
    std::shared_ptr<DragLog> log = std::make_shared<DragLog>();
    int clicks = 0;
    WorkstationDragSource view{nullptr, log};

    explicit Source(bool alternative)
    {
        // The size matters for the clicks: a release outside these 200 x 30 pixels is not one.
        view.resize(200, 30);
        view.setConfiguration(SeriesBrowserRow::dragConfiguration(pet, QStringLiteral("PET WB"), alternative,
                                                                  [this] { ++clicks; }));
    }
    std::optional<BrowserSeries> dragged(std::size_t i = 0) const
    {
        // A drag that never started gives an empty optional, so the comparison fails instead of
        // reading past the end.
        return i < log->drags.size() ? BrowserSeries::fromJSON(log->drags[i].bytes) : std::nullopt;
    }
};

TEST(WorkstationDragSource, ClickBelowThreePixelsAndOneDragFromThree)
{
    Source s(true);
    // The farthest point is 2 pixels from the press, which is still a click.
    gesture(s.view, {{10, 10}, {11, 11}, {12, 10}});
    EXPECT_EQ(s.clicks, 1);
    EXPECT_TRUE(s.log->drags.empty());

    // (13, 10) is exactly 3 pixels away and starts the drag. The later moves of 30 and 50 pixels
    // must not start another.
    gesture(s.view, {{10, 10}, {13, 10}, {40, 10}, {60, 12}});
    ASSERT_EQ(s.log->drags.size(), 1u);
    EXPECT_EQ(s.log->drags[0].formats, QStringList{BrowserSeries::dragType});
    EXPECT_EQ(s.log->drags[0].bytes, pet.json());
    EXPECT_EQ(s.log->drags[0].operation, Qt::CopyAction);
    EXPECT_EQ(s.clicks, 1);  // the release after a drag runs nothing

    // 2 pixels are too few for a drag, and x = -1 is outside the view, so this gesture does
    // nothing at all.
    gesture(s.view, {{1, 10}, {-1, 10}});  // released outside, 2 pixels away
    gesture(s.view, {{10, 10}, {10, 40}});
    EXPECT_EQ(s.clicks, 1);
    EXPECT_EQ(s.log->drags.size(), 2u);  // the move of 30 dragged
}

TEST(WorkstationDragSource, AltAndTheRightButtonCarryTheAlternative)
{
    Source fusing(true);
    // Alt with the left button and the right button alone must give the same payload; the third,
    // unmodified drag shows that neither choice sticks.
    gesture(fusing.view, {{10, 10}, {20, 10}}, Qt::LeftButton, Qt::AltModifier);
    gesture(fusing.view, {{10, 10}, {20, 10}}, Qt::RightButton);
    gesture(fusing.view, {{10, 10}, {20, 10}});
    EXPECT_EQ(fusing.dragged(0), pet.fusing());
    EXPECT_EQ(fusing.dragged(1), pet.fusing());
    EXPECT_EQ(fusing.dragged(2), pet);
    gesture(fusing.view, {{10, 10}}, Qt::RightButton);
    EXPECT_EQ(fusing.clicks, 0);  // the right button never clicks

    // Without an alternative Alt is ignored and the plain payload goes out, while the right button
    // starts nothing. The count therefore stays at 1 after both right-button gestures.
    Source plain(false);
    gesture(plain.view, {{10, 10}, {20, 10}}, Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(plain.dragged(0), pet);
    gesture(plain.view, {{10, 10}, {20, 10}}, Qt::RightButton);
    gesture(plain.view, {{10, 10}}, Qt::RightButton);
    EXPECT_EQ(plain.log->drags.size(), 1u);
    EXPECT_EQ(plain.clicks, 0);
}

TEST(DragGesture, AFailedEncodingStartsNothingAndKeepsThePress)
{
    DragGesture rules;
    // Captured by reference below, so the same configuration can fail first and succeed later.
    bool encodes = false;
    rules.setConfiguration(DragSourceConfiguration{.type = PaneDrag::dragType,
                                                   .operation = Qt::MoveAction,
                                                   .modifiedItem = [&] { return encodes ? QByteArray("{}") : QByteArray(); }});
    rules.press({0, 0});
    // The second argument asks for the alternative payload. Empty bytes count as a failed
    // encoding, even though 5 pixels are enough for a drag.
    EXPECT_FALSE(rules.move({5, 0}, true));
    EXPECT_FALSE(rules.move({5, 0}, false));  // no plain payload either
    // The press survives the failure, so a further move can try again. The successful move below
    // uses it up, which is why the same press cannot start a second drag.
    EXPECT_TRUE(rules.origin());
    encodes = true;
    EXPECT_EQ(rules.move({6, 0}, true), QByteArray("{}"));
    EXPECT_FALSE(rules.origin());
    EXPECT_FALSE(rules.release(true));  // no click configured, no press left

    // With no configuration at all, the press leads to neither a drag nor a click.
    rules.setConfiguration(std::nullopt);
    rules.press({0, 0});
    EXPECT_FALSE(rules.move({9, 0}, false));
    EXPECT_FALSE(rules.release(true));
}

TEST(WorkstationDragSource, TheDragImageFitsTheNameUpTo260Pixels)
{
    const QImage short_ = WorkstationDragSource::dragImage(QStringLiteral("CT"));
    // Measured with the theme's font instead of a fixed number, as text widths differ between
    // machines. The image adds 16 to the rounded-up width and is 24 high.
    const double label = std::ceil(QFontMetricsF(workstationFont(12)).horizontalAdvance(QStringLiteral("CT")));
    EXPECT_EQ(short_.deviceIndependentSize(), QSizeF(label + 16, 24));

    // Lengthened until it measures at least 300, so it is wider than the limit of 260 whatever
    // font is installed.
    QString name = QStringLiteral("PET WB MAC Attenuation corrected");
    while (QFontMetricsF(workstationFont(12)).horizontalAdvance(name) < 300) name += QStringLiteral(" x");
    EXPECT_EQ(WorkstationDragSource::dragImage(name).deviceIndependentSize(), QSizeF(260, 24));
    // At scale 2 the image has 520 x 48 real pixels but still measures 260 x 24 in layout units,
    // so the drag image keeps its size on a dense screen.
    const QImage sharp = WorkstationDragSource::dragImage(name, 2);
    EXPECT_EQ(sharp.size(), QSize(520, 48));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(260, 24));
}

TEST(SeriesBrowserRow, TheRowClicksAndDragsItsSeries)
{
    auto log = std::make_shared<DragLog>();
    int actions = 0;
    auto* label = new QLabel(QStringLiteral("PET WB · 2024-01-15"));
    SeriesBrowserRow row(pet, QStringLiteral("PET WB"), true, [&] { ++actions; }, label, log);
    row.resize(220, 44);
    // `childAt()` passes over hidden widgets, so the row has to be shown before the check of what
    // lies under the mouse.
    row.show();
    EXPECT_EQ(label->parentWidget(), row.button());
    EXPECT_EQ(row.dragSource()->geometry(), row.rect());

    // The drag source lies over the button and takes the mouse.
    const QPoint middle = row.rect().center();
    EXPECT_EQ(row.childAt(middle), row.dragSource());
    // One pixel each way is about 1.4, below the 3 that start a drag, so the action runs.
    gesture(*row.dragSource(), {middle, middle + QPoint(1, 1)});
    EXPECT_EQ(actions, 1);
    // The row was built with the alternative allowed, so 5 pixels with the right button carry the
    // fusion payload.
    gesture(*row.dragSource(), {middle, middle + QPoint(0, 5)}, Qt::RightButton);
    ASSERT_EQ(log->drags.size(), 1u);
    EXPECT_EQ(BrowserSeries::fromJSON(log->drags[0].bytes), pet.fusing());
    EXPECT_EQ(log->drags[0].image.height(), 24);

    // The button is the row's accessible element and its keyboard press.
    row.button()->click();
    // The click on the button runs the same action as the mouse click on the drag source, once for
    // each.
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row.button())->text(QAccessible::Name), u"PET WB");
    // Hidden from assistive technology, so the row is not announced twice.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row.dragSource())->state().invisible);

    // Without an alternative and with a null action both callbacks stay empty, so they have to be
    // tested before they are called.
    const DragSourceConfiguration reference =
        SeriesBrowserRow::dragConfiguration({pet.session, BrowserSeries::Kind::reference, "1.2.3", false},
                                            QStringLiteral("Planar"), false, nullptr);
    EXPECT_FALSE(reference.modifiedItem);
    EXPECT_FALSE(reference.click);
    EXPECT_EQ(reference.type, BrowserSeries::dragType);
}

}  // namespace
}  // namespace cardenor
