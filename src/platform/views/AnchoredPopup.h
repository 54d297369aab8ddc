#pragma once

#include <QFrame>
#include <QPointer>
#include <QRect>

namespace cardenor {

// A popup frame (a Qt::Popup window) that holds one content widget and
// opens against a control: below it, or beside its trailing edge, kept on
// the control's screen. It closes like any popup (a click outside, Escape)
// or through `close()`, and says so with `closed`. The frame has no arrow;
// the content brings its own padding.
class AnchoredPopup : public QFrame {
    Q_OBJECT
public:
    enum class Edge { bottom, trailing };

    // The popup belongs to `anchor` and is deleted with it.
    explicit AnchoredPopup(QWidget* anchor, Edge edge = Edge::bottom);

    QWidget* anchor() const { return anchor_; }
    Edge edge() const { return edge_; }

    // Shows `content` (taking it over) in place of the previous one, which
    // is deleted; an open popup is resized and placed again.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Places the popup against the anchor and shows it.
    void open();

    // Where a popup of `size` goes against an anchor (both in global
    // coordinates) on a screen's available area: below the anchor with its
    // leading edges aligned, or right of it with its top edges aligned;
    // moved inside the screen, flipped above (or to the left) when it does
    // not fit on the preferred side.
    static QRect placement(const QRect& anchor, const QSize& size, const QRect& screen, Edge edge, bool rightToLeft);

signals:
    // The popup was hidden, whatever closed it.
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void place();

    QPointer<QWidget> anchor_;
    Edge edge_;
    QPointer<QWidget> content_;
};

}  // namespace cardenor
