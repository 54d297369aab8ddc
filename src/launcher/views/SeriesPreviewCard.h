#pragma once

#include <functional>

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "core/Cancellation.h"
#include "database/SeriesIndex.h"
#include "launcher/LauncherThumbnails.h"
#include "launcher/SeriesActions.h"

class QTimer;

namespace cardenor {

// One series in the preview panel: a 56 × 56 black box with its thumbnail
// (the "photo" symbol when there is none, a spinner while it renders), the
// name and "CT  ·  120 slices". It is also the click surface: a click
// selects, a double click opens, a right or Meta+click opens the menu of
// the series actions. It paints its texts itself: no child widgets, so a
// panel of many series builds its cards quickly.
class SeriesPreviewCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int boxSide = 56;

    // `renderer` none: `renderThumbnail` on the thumbnail pool.
    SeriesPreviewCard(SeriesIndex series, bool selected, ThumbnailRenderer renderer = {}, QWidget* parent = nullptr);
    ~SeriesPreviewCard() override;

    const SeriesIndex& series() const { return series_; }
    // A new instance dictionary loads the thumbnail again.
    void setSeries(SeriesIndex series);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    void setAccent(const QColor& accent);

    // Thumbnails load only for cards on screen; leaving the screen cancels
    // a render under way.
    void setOnScreen(bool onScreen);
    bool isOnScreen() const { return onScreen_; }

    int cacheEpoch() const { return cacheEpoch_; }
    const QImage& thumbnail() const { return thumbnail_; }
    bool isFinished() const { return finished_; }
    // What the box shows: "image", "photo" or "spinner".
    QString boxContent() const;

    // The caption line, "CT  ·  120 slices".
    static QString infoText(const SeriesIndex& series);
    // The height of a card whose name is set in `font`: the box, the name
    // and the caption, 5 apart.
    static int heightFor(const QFont& font);
    // Where the name is drawn (its tooltip shows there).
    QRect nameRect() const;
    QSize sizeHint() const override;

    // The four series actions, each item carrying its title as data.
    QMenu* actionMenu();
    // The last menu the card opened (tests answer it).
    QMenu* openMenu() const { return openMenu_; }

    std::function<void(bool doubleClick)> onClick;
    std::function<void(SeriesPreviewAction)> onMenu;
    // The accessibility action "Open series".
    std::function<void()> onOpen;

signals:
    void thumbnailFinished();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void restart();
    void loadThumbnail();
    void cancelLoad();
    void showMenu(const QPoint& globalPos);
    void updateSpinner();

    SeriesIndex series_;
    bool selected_;
    ThumbnailRenderer renderer_;
    QColor accent_;
    int cacheEpoch_ = 0;
    int loadedEpoch_ = -1;  // the epoch whose load has started
    QImage thumbnail_;
    bool finished_ = false;
    bool onScreen_ = false;
    CancellationToken token_;
    QTimer* spinner_;
    int spinnerAngle_ = 0;
    QPointer<QMenu> openMenu_;
};

}  // namespace cardenor
