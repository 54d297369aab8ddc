#pragma once

#include <QWidget>

#include <vector>

#include "measure/DrawTool.h"

class QAbstractButton;
class QLabel;

namespace cardenor {

class CommandToolbarState;
class GlyphView;

// The rows of the measure or region tool group: each a plain button with
// the tool's outline, its title and, for the tool `m` has now, a checkmark
// in the accent colour. A row sets `m.tool` and closes the cell popup.
class ToolList : public QWidget {
    Q_OBJECT
public:
    ToolList(CommandToolbarState& state, bool measure, QWidget* parent = nullptr);

    QAbstractButton* row(DrawTool tool) const;
    // The tool whose row shows the checkmark, or none.
    std::optional<DrawTool> checkedTool() const;
    void refresh();

private:
    CommandToolbarState& state_;
    struct Row {
        DrawTool tool;
        QAbstractButton* button;
        GlyphView* check;
    };
    std::vector<Row> rows_;
};

// The synchronize and link options of the "Sync" command: linking marked
// panes, and aligning the current and prior scans. The rows follow `m`.
class LinkOptions : public QWidget {
    Q_OBJECT
public:
    explicit LinkOptions(CommandToolbarState& state, QWidget* parent = nullptr);

    QAbstractButton* syncWindows() const { return syncWindows_; }
    QAbstractButton* unlinkWindows() const { return unlinkWindows_; }
    QAbstractButton* scanButton() const { return scanButton_; }
    QAbstractButton* landmarksButton() const { return landmarks_; }
    void refresh();

private:
    CommandToolbarState& state_;
    QAbstractButton* syncWindows_;
    QAbstractButton* unlinkWindows_;
    QAbstractButton* scanButton_;
    QAbstractButton* landmarks_;
};


}  // namespace cardenor
