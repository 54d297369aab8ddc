#pragma once

#include <QAbstractButton>

namespace cardenor {

class GlyphView;

// A row of a popup list (colour tables, window presets): a plain button of
// fixed height whose content the subclass lays out, with a selected state
// that assistive technology reads and a "checkmark" glyph marking it. An
// unselected row hides its checkmark, or keeps it transparent so that the
// titles of all rows stay aligned.
class SelectableRow : public QAbstractButton {
    Q_OBJECT
public:
    enum class Unselected { hidden, transparent };

    SelectableRow(const QString& title, bool selected, int rowHeight, Unselected unselected,
                  QWidget* parent = nullptr);

    bool isSelectedRow() const { return selected_; }
    void setSelectedRow(bool selected);
    GlyphView* checkmark() const { return checkmark_; }
    QSize sizeHint() const override;

private:
    void showSelection();

    bool selected_;
    int rowHeight_;
    Unselected unselected_;
    GlyphView* checkmark_;
};

}  // namespace cardenor
