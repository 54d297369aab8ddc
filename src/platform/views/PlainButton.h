#pragma once

#include <QAbstractButton>

namespace cardenor {

// A button in the plain style: its child widgets (a command tile, a title)
// are its whole face, and only keyboard focus adds a frame (the focus ring
// of `paintFocusRing`, 3:1 from the window). Checkable
// buttons show the model's state: a click does not change it.
class PlainButton : public QAbstractButton {
public:
    explicit PlainButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
};

}  // namespace cardenor
