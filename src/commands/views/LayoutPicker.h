#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "commands/PaneGridCells.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace cardenor {

class Workspace;

// A row of the layout picker that is one line of text, filling the width:
// the "Comparative (Prior / Current)" toggle and the arrangement rows. It
// says when the pointer enters and leaves it.
class PickerRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit PickerRow(const QString& title, QWidget* parent = nullptr);
    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }
    QSize sizeHint() const override;

signals:
    void entered();
    void left();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor colour_;
};

// One preset tile: the drawn cells of the grid over its title, on the
// accent when selected.
class PresetTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize tileSize{72, 59};
    static constexpr QSize thumbnailSize{48, 32};

    PresetTile(const PaneGridPreset& preset, QWidget* parent = nullptr);
    const PaneGridPreset& preset() const { return preset_; }
    void setSelected(bool selected, const QColor& accent);
    bool selected() const { return selected_; }
    QSize sizeHint() const override { return tileSize; }

    // The thumbnail: each cell of the preset (gap 2) as a small rounded
    // rectangle, black at 0.77 on a selected tile, else white at 0.84.
    static QImage thumbnail(const PaneGridPreset& preset, bool selected, double devicePixelRatio = 1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaneGridPreset preset_;
    bool selected_ = false;
    QColor accent_;
};

// The content of the toolbar's layout popover: the 14 preset tiles, the
// prior/current comparison with its four grids and a custom even grid, and
// the two arrangements of the window's own panes; or, reduced, only the
// custom rows × columns form. Every choice is one operation on the
// window's workspace `m`, followed by `dismiss`.
class LayoutPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int formWidth = 303;

    LayoutPicker(Workspace& m, bool comparing, bool customGridOnly, std::function<void()> dismiss,
                 QWidget* parent = nullptr);

    int rows() const;
    int columns() const;
    bool comparingExpanded() const { return comparing_; }
    bool customExpanded() const { return custom_; }
    std::optional<QString> hoveredOption() const { return hovered_.title; }

    // ---- Children, for tests (absent ones are null or empty) -----------------
    const std::vector<PresetTile*>& tiles() const { return tiles_; }
    PickerRow* comparisonToggle() const { return comparisonToggle_; }
    const std::vector<QPushButton*>& comparisonGridButtons() const { return gridButtons_; }
    QPushButton* customButton() const { return customButton_; }
    QSpinBox* rowsStepper() const { return rowsStepper_; }
    QSpinBox* columnsStepper() const { return columnsStepper_; }
    QPushButton* applyLayoutButton() const { return applyLayout_; }
    QPushButton* applyComparisonButton() const { return applyComparison_; }
    QLabel* customNote() const { return customNote_; }
    const std::vector<PickerRow*>& arrangementRows() const { return arrangementRows_; }

    // Reads the workspace and the view state again (queued after changes).
    void refreshNow();

private:
    void buildReduced();
    void buildFull();
    QWidget* makeSteppers();
    void refresh();
    void scheduleRefresh();
    QColor accent() const;

    QPointer<Workspace> m_;
    std::function<void()> dismiss_;
    bool comparing_;
    bool custom_;
    HoveredArrangement hovered_;
    bool pending_ = false;

    std::vector<PresetTile*> tiles_;
    PickerRow* comparisonToggle_ = nullptr;
    QWidget* comparisonSection_ = nullptr;
    std::vector<QPushButton*> gridButtons_;
    QPushButton* customButton_ = nullptr;
    QWidget* customForm_ = nullptr;
    QSpinBox* rowsStepper_ = nullptr;
    QSpinBox* columnsStepper_ = nullptr;
    QPushButton* applyLayout_ = nullptr;
    QPushButton* applyComparison_ = nullptr;
    QLabel* customNote_ = nullptr;
    std::vector<PickerRow*> arrangementRows_;
};

}  // namespace cardenor
