#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

#include "workspace/PaneDropRules.h"

class QMimeData;

namespace cardenor {

// A pane as a drop zone for series dragged out of the browser and panes
// dragged by their swap handle: a container that hosts the pane widget
// (filling it), accepts drops, and asks its bindings what a drag would do
// (PaneDropRules). While an accepted drag hovers, a transparent layer above
// the pane draws a 2-pixel border: the accent for a fusion, light grey for
// a load or a swap. Drags from other programs, which have no source in
// this application, are refused at once.
//
// The pane grid binds every pane of an ordinary layout with
// paneGridDropBindings; an oblique tab's panes are ObliqueFusionDropTargets.
class PaneDropTarget : public QWidget {
    Q_OBJECT
public:
    // Takes `content`; without bindings every drag is refused.
    explicit PaneDropTarget(QWidget* content, PaneDropBindings bindings = {}, QWidget* parent = nullptr);

    // Replaced whenever the pane's place in the grid changes.
    void setBindings(PaneDropBindings bindings) { rules_.setBindings(std::move(bindings)); }
    const PaneDropBindings& bindings() const { return rules_.bindings(); }
    // Replaces the hosted pane (the previous one is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // The drag events, as Qt delivers them; `fromThisApplication` is whether
    // the drag has a source in this application.
    Qt::DropAction enterDrag(bool fromThisApplication, const QMimeData* data);
    Qt::DropAction hoverDrag() const { return rules_.allowed(); }
    void leaveDrag();
    bool dropDrag(bool fromThisApplication, const QMimeData* data);

    // The border shown now; none when there is none.
    const std::optional<QColor>& border() const { return rules_.border(); }
    // The border layer above the pane.
    QWidget* highlight() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Highlight;
    void showBorder();

    PaneDropRules rules_;
    QWidget* content_ = nullptr;
    Highlight* highlight_;
};

}  // namespace cardenor
