#pragma once

#include <QLayout>

#include <vector>

#include "scene/PaneGridPreset.h"

namespace cardenor {

// Places its i-th widget in cell i of a grid preset, `gap` pixels apart:
// the cell frames rounded to whole pixels (pixelCellFrame), so neighbours
// keep the gap and the last column and row end at the edges. It asks for
// no size of its own (10 × 10 when asked).
class ViewportGridLayout : public QLayout {
public:
    explicit ViewportGridLayout(QWidget* parent = nullptr);
    ~ViewportGridLayout() override;

    PaneGridPreset preset() const { return preset_; }
    double gap() const { return gap_; }
    // Takes effect at the next placement.
    void setPreset(const PaneGridPreset& preset, double gap = 1);
    // The widgets in cell order, replacing the previous ones (which stay
    // children of their parent).
    void setWidgets(const std::vector<QWidget*>& widgets);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override { return {10, 10}; }
    QSize minimumSize() const override { return {0, 0}; }
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QLayoutItem*> items_;
    PaneGridPreset preset_ = PaneGridPreset::quad();
    double gap_ = 1;
};

}  // namespace cardenor
