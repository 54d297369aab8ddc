#pragma once

#include <QAbstractButton>

#include "launcher/LauncherShapes.h"

namespace cardenor {

// A toolbar tile of the launcher, 73 × 65: its picture
// ("launcher-" + the lower-cased title) above the title, in a near-black or near-white
// ink on a rounded plate with a thin border, tinted with the accent while
// active, darker while pressed (inactive tiles only), faded when disabled.
class LauncherTileButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit LauncherTileButton(const QString& title, QWidget* parent = nullptr);

    bool isActive() const { return active_; }
    void setActive(bool active);
    // The look of the tile now, as it is painted.
    LauncherTileLook look() const;
    QString pictureName() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool active_ = false;
};

}  // namespace cardenor
