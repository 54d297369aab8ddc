#pragma once

#include <QScrollArea>

#include <functional>
#include <vector>

#include "platform/Binding.h"
#include "platform/views/SelectableRow.h"
#include "scene/Palette.h"

namespace cardenor {

class StationPreferences;

// One row of the palette menu: swatch, name, and a checkmark on the
// selected table.
class PaletteMenuRow : public SelectableRow {
    Q_OBJECT
public:
    static constexpr int rowHeight = 25;

    PaletteMenuRow(Palette palette, bool selected, QWidget* parent = nullptr);

    Palette palette() const { return palette_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Palette palette_;
};

// The list of the 28 colour tables that a palette selector and the window
// bar of an emission pane open: the favourite tables first, a checkmark on
// the selected one. Choosing a row writes the selection, then dismisses.
// It opens scrolled so that the selected row is in the middle.
class PaletteMenu : public QScrollArea {
    Q_OBJECT
public:
    static constexpr QSize fixedSize{208, 405};

    // The favourites are read from `preferences` now, so a change shows the
    // next time a menu is made.
    PaletteMenu(Binding<Palette> selection, std::function<void()> dismiss, StationPreferences& preferences,
                QWidget* parent = nullptr);

    const std::vector<PaletteMenuRow*>& rows() const { return rows_; }
    // The checkmark follows the selection again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void choose(Palette palette);

    Binding<Palette> selection_;
    std::function<void()> dismiss_;
    std::vector<PaletteMenuRow*> rows_;
};

}  // namespace cardenor
