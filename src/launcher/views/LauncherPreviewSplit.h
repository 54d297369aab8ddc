#pragma once

#include <QWidget>

#include "launcher/LauncherLayout.h"

class QFrame;

namespace cardenor {

class LauncherState;

// The line between the study table and the series preview, 7 points wide:
// dragging it sets the preview's width, the arrow keys step it by 24
// (Left or Up widen, Right or Down narrow).
class LauncherPreviewDivider : public QWidget {
    Q_OBJECT
public:
    LauncherPreviewDivider(LauncherState& state, QWidget* parent = nullptr);

    // The layout the divider works in: the current preview width and the
    // width left beside the table.
    void setSplit(double previewWidth, double available);
    // A drag `translation` points to the right of where it began.
    void dragBy(double translation);
    void endDrag();
    // The adjustable action: +24 or −24.
    void step(double delta);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    LauncherState& state_;
    double preview_ = 0;
    double available_ = 0;
    double pressX_ = 0;
    bool dragging_ = false;
};

// The content area: the table column and the series preview side by side
// with the divider between, or the preview under the table when the table
// needs the width.
class LauncherPreviewSplit : public QWidget {
    Q_OBJECT
public:
    LauncherPreviewSplit(LauncherState& state, QWidget* table, QWidget* preview, QWidget* parent = nullptr);

    const LauncherSplit& split() const { return split_; }
    LauncherPreviewDivider* divider() const { return divider_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    LauncherState& state_;
    QWidget* table_;
    QWidget* preview_;
    LauncherPreviewDivider* divider_;
    QFrame* line_;  // stacked: the line between table and preview
    LauncherSplit split_;
};

}  // namespace cardenor
