#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "platform/views/SelectableRow.h"
#include "scene/CTWindowPreset.h"

class QScrollArea;
class QVBoxLayout;

namespace cardenor {

// One row of the CT window preset menu: a checkmark in the accent colour
// (transparent when not selected, so titles stay aligned) and the title, on
// an accent fill when selected, a faint one under the pointer.
class PresetMenuRow : public SelectableRow {
    Q_OBJECT
public:
    static constexpr int rowHeight = 26;

    PresetMenuRow(const QString& title, bool selected, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

// The list of CT (or MR) window presets that the anatomical window
// selector and the window bar of an anatomical pane open: one row per
// preset, then optionally "Custom" (after a divider) and "Add Custom CT
// Window…". A preset row is selected when its name is `selected`; "Custom"
// when nothing is.
class CTWindowPresetMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 196;
    static constexpr int inset = 6;

    using Action = std::function<void()>;
    CTWindowPresetMenu(const std::optional<QString>& selected, const std::vector<CTWindowPreset>& presets,
                       Action custom, Action manage, std::function<void(const CTWindowPreset&)> select,
                       QWidget* parent = nullptr);

    // Follows the window and the preset list in place.
    void setState(const std::optional<QString>& selected, const std::vector<CTWindowPreset>& presets);

    // The rows in order: presets, then "Custom" and "Add Custom CT Window…"
    // when offered.
    const std::vector<PresetMenuRow*>& rows() const { return rows_; }
    PresetMenuRow* row(const QString& title) const;
    int listHeight() const;

private:
    void build();

    std::optional<QString> selected_;
    std::vector<CTWindowPreset> presets_;
    Action custom_;
    Action manage_;
    std::function<void(const CTWindowPreset&)> select_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    std::vector<PresetMenuRow*> rows_;
};

}  // namespace cardenor
