#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

#include "browser/DragGesture.h"

class QMimeData;

namespace cardenor {

// Starts a drag: Qt's QDrag, which is modal (and does nothing on the
// offscreen platform), behind an interface that tests replace.
class DragStarter {
public:
    virtual ~DragStarter() = default;
    // Runs the drag of `data` from `source` with `image` under the pointer
    // (its bottom-left corner at the hot spot); returns when it ends.
    virtual void start(QWidget* source, std::unique_ptr<QMimeData> data, const QImage& image, QPoint hotSpot,
                       Qt::DropAction operation) = 0;

    // The starter of the running application: QDrag.
    static std::shared_ptr<DragStarter> standard();
};

// The start of an in-application drag, laid over a row or handle (the
// series rows of the browser, the swap handles of the pane grid). It takes
// the mouse in its area: a click runs the configuration's click, a drag of
// 3 pixels or more carries the payload bytes under the configuration's MIME
// type and nothing else, so no other program finds a format it knows
// (DragGesture holds the rules). With the Alt key held, or with the right
// button, the drag carries the alternative payload when there is one.
//
// It paints nothing and is left out of assistive technology: the widget
// below gives the look and the accessible element. Alt-drag is taken by
// many window managers to move windows; the right button is the dependable
// way to the alternative drag.
class WorkstationDragSource : public QWidget {
    Q_OBJECT
public:
    explicit WorkstationDragSource(QWidget* parent = nullptr,
                                   std::shared_ptr<DragStarter> starter = DragStarter::standard());

    // Replaced whenever what the source stands for changes.
    void setConfiguration(DragSourceConfiguration configuration);
    const std::optional<DragSourceConfiguration>& configuration() const { return gesture_.configuration(); }

    // The drag image of a name: the name in the 12-pixel workstation font on
    // the window background, 24 pixels high and at most 260 wide (8 pixels
    // of margin on each side), its corners rounded by 4.
    static QImage dragImage(const QString& name, double devicePixelRatio = 1);
    static constexpr int dragImageHeight = 24;
    static constexpr int dragImageMaximumWidth = 260;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void startDrag(const QByteArray& bytes);

    std::shared_ptr<DragStarter> starter_;
    DragGesture gesture_;
};

}  // namespace cardenor
