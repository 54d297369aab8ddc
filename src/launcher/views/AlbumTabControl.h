#pragma once

#include <functional>
#include <optional>
#include <set>

#include <QAbstractButton>

#include "launcher/LauncherAlbums.h"

class QMenu;
class QMimeData;

namespace cardenor {

// An invisible button over an album tab's label: it turns a click, the
// context menu ("Edit Album…", "Delete Album") and drops of study rows into
// calls of the handlers its owner gives on every update. It is the tab's
// accessible element (named after the album, selected while active).
class AlbumTabControl : public QAbstractButton {
    Q_OBJECT
public:
    struct Handlers {
        QString name;
        bool selected = false;
        std::function<void()> select;
        std::function<void()> edit;
        std::function<void()> remove;
        std::function<void(bool)> hover;
        std::function<bool(const std::set<QString>&)> drop;
    };

    explicit AlbumTabControl(QWidget* parent = nullptr);

    // Keeps the handlers of the latest update; names the control.
    void setHandlers(Handlers handlers);
    const std::optional<Handlers>& handlers() const { return handlers_; }
    bool isSelectedTab() const { return handlers_ && handlers_->selected; }
    QMenu* contextMenu() const { return menu_; }

    // The drag answers, as the events give them (no source: another process).
    AlbumDragAnswer enterDrag(bool fromThisProcess, const QMimeData& data);
    void leaveDrag();
    bool performDrop(const QMimeData& data);

protected:
    void paintEvent(QPaintEvent*) override {}
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::optional<Handlers> handlers_;
    QMenu* menu_;
};

}  // namespace cardenor
