#pragma once

#include <QWidget>

#include "measure/DrawTool.h"

namespace cardenor {

// The small outline of a measure or region tool shown beside its title in
// the tool lists: a line, an angle, a circle, a polygon. Decorative.
//
// Completed by the menus work (sidebar sections): the final drawings of
// the nine tools. Until then simple outlines in the text colour.
class ShapeToolIcon : public QWidget {
    Q_OBJECT
public:
    explicit ShapeToolIcon(DrawTool tool, QWidget* parent = nullptr);

    DrawTool tool() const { return tool_; }
    QSize sizeHint() const override { return {23, 19}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DrawTool tool_;
};

}  // namespace cardenor
