#pragma once

#include <QAbstractButton>
#include <QScrollArea>

#include <functional>
#include <vector>

#include "display/Palette.h"
#include "platform/Binding.h"

namespace cardenor {

class GlyphView;
class StationPreferences;

// One row of the palette menu: swatch, name, and a checkmark on the
// selected table.
class PaletteMenuRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int rowHeight = 25;

    PaletteMenuRow(Palette palette, bool selected, QWidget* parent = nullptr);

    Palette palette() const { return palette_; }
    bool isSelectedRow() const { return selected_; }
    void setSelectedRow(bool selected);
    GlyphView* checkmark() const { return checkmark_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Palette palette_;
    bool selected_;
    GlyphView* checkmark_;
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
