/*
 * Builds a fixed-height button with a checkmark glyph, and keeps the glyph and the accessible
 * state in step with one flag, both through showSelection().
 */
#include "platform/views/SelectableRow.h"

#include <QLayout>

#include "platform/views/Accessible.h"
#include "platform/views/Glyphs.h"

namespace cardenor {

SelectableRow::SelectableRow(const QString& title, bool selected, int rowHeight, Unselected unselected,
                             QWidget* parent)
    : QAbstractButton(parent), selected_(selected), rowHeight_(rowHeight), unselected_(unselected)
{
    setFixedHeight(rowHeight);
    setText(title);
    // Three quarters of the font height in whole pixels: a height of 17 gives 51 / 4 = 12.
    const int mark = fontMetrics().height() * 3 / 4;
    checkmark_ = new GlyphView(QStringLiteral("checkmark"), QSize(mark, mark), this);
    accessible::setLabel(*this, title);
    showSelection();
}

void SelectableRow::setSelectedRow(bool selected)
{
    if (selected == selected_) return;
    selected_ = selected;
    showSelection();
    update();
}

void SelectableRow::showSelection()
{
    // A hidden widget gives up its place in a layout; one at opacity 0 keeps it.
    if (unselected_ == Unselected::hidden)
        checkmark_->setVisible(selected_);
    else
        checkmark_->setOpacity(selected_ ? 1 : 0);
    accessible::setSelected(*this, selected_);
}

QSize SelectableRow::sizeHint() const
{
    return {layout() ? layout()->sizeHint().width() : QAbstractButton::sizeHint().width(), rowHeight_};
}

}  // namespace cardenor
