#pragma once

#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QScrollArea>

#include "launcher/LauncherAlbums.h"

class QHBoxLayout;

namespace cardenor {

class AlbumTabControl;
class LauncherState;

// One visible album tab: the folder-tab outline in its state and the title,
// 11 points before and 18 after it, 26 high. Its click makes the tab's
// album (none: All Studies) active.
class LauncherAlbumTab : public QAbstractButton {
    Q_OBJECT
public:
    LauncherAlbumTab(const QString& title, std::optional<QString> albumID, QWidget* parent = nullptr);

    const std::optional<QString>& albumID() const { return albumID_; }
    AlbumTabState tabState() const { return state_; }
    void setTabState(AlbumTabState state);
    void setAccent(const QColor& accent);
    // Whether the tab's album is the active one: the selected state that
    // assistive technology reads from the "All Studies" tab (an album tab's
    // control speaks for its own).
    bool isSelectedTab() const { return selected_; }
    void setSelectedTab(bool selected);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<QString> albumID_;
    AlbumTabState state_ = AlbumTabState::plain;
    bool selected_ = false;
    QColor accent_;
};

// The album strip over the study table: "All Studies", then one tab per
// album in catalogue order, in a row that scrolls without scroll bars.
class LauncherAlbumStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit LauncherAlbumStrip(LauncherState& state, QWidget* parent = nullptr);

    // In order, "All Studies" first.
    const std::vector<LauncherAlbumTab*>& tabs() const { return tabs_; }
    // The control over the tab of an album, or none.
    AlbumTabControl* control(const QString& albumID) const;

    // Follows the albums, the active album and the drag highlight.
    void refresh();

private:
    void rebuild();

    LauncherState& state_;
    QWidget* row_;
    QHBoxLayout* layout_;
    std::vector<LauncherAlbumTab*> tabs_;
    std::vector<AlbumTabControl*> controls_;  // beside the album tabs
    std::vector<std::pair<QString, QString>> shown_;  // id and name of each album tab
};

}  // namespace cardenor
