#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <vector>

#include "segmentation/SegmentationMode.h"

namespace cardenor {

class WorkspaceMarks;

// The bar of segmentation modes at the bottom of the focused slice pane
// while the segmentation tool is chosen: one button per mode, the
// workspace's current mode highlighted. A click sets the mode for the next
// segmentation and nothing else.
class SegmentModeBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 46;
    static constexpr int fullWidth = 232;

    class ModeButton;

    explicit SegmentModeBar(WorkspaceMarks& marks, QWidget* parent = nullptr);
    void setModel(WorkspaceMarks& marks);
    void setAccent(const QColor& accent);

    const std::vector<ModeButton*>& buttons() const { return buttons_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    WorkspaceMarks* marks_ = nullptr;
    QPointer<QObject> owner_;  // the marks' workspace
    QMetaObject::Connection observer_;
    QColor accent_{Qt::green};
    std::vector<ModeButton*> buttons_;
};

// One mode: its symbol above its short title, the whole rectangle clickable.
class SegmentModeBar::ModeButton : public QAbstractButton {
    Q_OBJECT
public:
    ModeButton(SegmentationMode mode, QWidget* parent);
    SegmentationMode mode() const { return mode_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected, const QColor& accent);

    QSize sizeHint() const override { return {52, 28}; }
    QSize minimumSizeHint() const override { return {22, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SegmentationMode mode_;
    bool selected_ = false;
    QColor accent_;
};

}  // namespace cardenor
