#pragma once

#include <QMainWindow>

namespace cardenor {

// The workstation's window: one per open viewer.
class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1380;
    static constexpr int defaultHeight = 860;

    explicit ViewerWindow(QWidget* parent = nullptr);
};

}  // namespace cardenor
