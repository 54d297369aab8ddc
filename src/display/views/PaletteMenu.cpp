/*
 * Builds the scrolling list of colour tables and keeps its checkmark in step with a bound
 * selection. The constructor makes the rows once, in the order the favourites give. A click goes
 * through choose(), which writes the binding, moves the checkmark and then dismisses. The
 * selection itself lives behind the binding, so the menu reads it again when needed instead of
 * storing it.
 */
#include "display/views/PaletteMenu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "display/PaletteMenuOrder.h"
#include "display/views/Swatch.h"
#include "platform/views/Glyphs.h"
#include "preferences/StationPreferences.h"

namespace cardenor {

PaletteMenuRow::PaletteMenuRow(Palette palette, bool selected, QWidget* parent)
    : SelectableRow(rawValue(palette), selected, rowHeight, Unselected::hidden, parent), palette_(palette)
{
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(10);
    auto* swatch = new Swatch(palette, this);
    // Lets clicks on the swatch go straight to the row, which is the button; the name below is set
    // the same way.
    swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(swatch, 0, Qt::AlignVCenter);
    auto* name = new QLabel(rawValue(palette), this);
    name->setTextFormat(Qt::PlainText);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(name, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(checkmark(), 0, Qt::AlignVCenter);
}

void PaletteMenuRow::paintEvent(QPaintEvent*)
{
    if (!isSelectedRow()) return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.1f));
}

PaletteMenu::PaletteMenu(Binding<Palette> selection, std::function<void()> dismiss, StationPreferences& preferences,
                         QWidget* parent)
    : QScrollArea(parent), selection_(std::move(selection)), dismiss_(std::move(dismiss))
{
    setFixedSize(fixedSize);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWidgetResizable(true);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const Palette selected = selection_();
    for (Palette palette : paletteMenuOrder(preferences.configuration().favorites)) {
        auto* row = new PaletteMenuRow(palette, palette == selected, content);
        connect(row, &QAbstractButton::clicked, this, [this, palette] { choose(palette); });
        column->addWidget(row);
        rows_.push_back(row);
    }
    // The fixed height keeps the rows at their own height: 28 rows of 25 make 700 pixels, scrolled
    // in a view 405 high.
    content->setFixedHeight(int(rows_.size()) * PaletteMenuRow::rowHeight);
    setWidget(content);
}

void PaletteMenu::refresh()
{
    const Palette selected = selection_();
    for (PaletteMenuRow* row : rows_) row->setSelectedRow(row->palette() == selected);
}

void PaletteMenu::choose(Palette palette)
{
    selection_.set(palette);
    // The checkmark is read back from the binding, so it shows what the write left there, not
    // simply the row clicked.
    refresh();
    if (dismiss_) dismiss_();
}

void PaletteMenu::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    const Palette selected = selection_();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // A selection without a row leaves the list where it is.
        if (rows_[i]->palette() != selected) continue;
        verticalScrollBar()->setValue(
            centredScrollOffset(int(i), PaletteMenuRow::rowHeight, int(rows_.size()), viewport()->height()));
        break;
    }
}

}  // namespace cardenor
