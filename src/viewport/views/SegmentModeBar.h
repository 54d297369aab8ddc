#pragma once

#include <QPointer>
#include <QWidget>

namespace cardenor {

class Workspace;

// The bar of segmentation modes at the bottom of the focused slice pane
// while the segmentation tool is chosen.
//
// Completed by the statistics cards work (the segment mode bar): its mode
// buttons. Until then an empty bar of its full size that takes no clicks.
class SegmentModeBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 46;
    static constexpr int fullWidth = 232;

    explicit SegmentModeBar(Workspace& model, QWidget* parent = nullptr);
    void setModel(Workspace& model) { model_ = &model; }

private:
    QPointer<Workspace> model_;
};

}  // namespace cardenor
