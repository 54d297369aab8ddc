/*
 * Builds a scrolling list of preset rows and reports clicks through callbacks, applying nothing
 * itself. build() creates the rows from the stored presets and from those optional actions that
 * are set; setState() rebuilds them when the presets differ and otherwise only moves the
 * selection. That works because rows_ follows presets_ index by index, with the custom row
 * directly behind, an order that any new row must respect.
 */
#include "display/views/CTWindowPresetMenu.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "display/AnatomicalWindowChoice.h"
#include "platform/views/Glyphs.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"
#include "viewport/ProgramColors.h"

namespace cardenor {

namespace {
const QString customTitle = QStringLiteral("Custom");
const QString manageTitle = QStringLiteral("Add Custom CT Window\u2026");
}  // namespace

PresetMenuRow::PresetMenuRow(const QString& title, bool selected, QWidget* parent)
    : SelectableRow(title, selected, rowHeight, Unselected::transparent, parent)
{
    // Makes Qt send the hover events that event() turns into repaints.
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    // The accent as far moved as it needs to stand 3:1 from the menu.
    checkmark()->setColour(chosenColours(currentAccentColor(), palette().color(QPalette::Window)).ground);
    row->addWidget(checkmark(), 0, Qt::AlignVCenter);
    auto* label = new QLabel(title, this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(workstationBodyFont());
    // Presses on the title go through to the row, which is the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

bool PresetMenuRow::event(QEvent* event)
{
    // The fill depends on underMouse(), so it has to be painted again when the pointer enters or
    // leaves.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
    return QAbstractButton::event(event);
}

void PresetMenuRow::paintEvent(QPaintEvent*)
{
    // Selection goes before hover, so a selected row looks the same under the pointer. A row that
    // is neither paints nothing and lets the menu's background show.
    QColor fill;
    if (isSelectedRow()) {
        fill = currentAccentColor();
        fill.setAlphaF(0.2f);
    } else if (underMouse()) {
        fill = QColor::fromRgbF(1, 1, 1, 0.08f);
    } else {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(shape, fill);
}

CTWindowPresetMenu::CTWindowPresetMenu(const std::optional<QString>& selected,
                                       const std::vector<CTWindowPreset>& presets, Action custom, Action manage,
                                       std::function<void(const CTWindowPreset&)> select, QWidget* parent)
    : QWidget(parent),
      selected_(selected),
      presets_(presets),
      custom_(std::move(custom)),
      manage_(std::move(manage)),
      select_(std::move(select))
{
    setFixedWidth(fixedWidth);
    setAutoFillBackground(true);
    // The automatic background fill uses the Window role, so the menu's colour is set there.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, windowBackgroundColor());
    setPalette(colours);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list takes the width of the viewport, which is why no horizontal scroll bar is needed.
    scroll_->setWidgetResizable(true);
    layout->addWidget(scroll_);
    build();
}

int CTWindowPresetMenu::listHeight() const
{
    // Tests the same two actions as build(), so a row added there has to be counted here too, or
    // the list gets the wrong height.
    return AnatomicalWindowChoice::presetMenuHeight(int(presets_.size()), bool(custom_), bool(manage_));
}

PresetMenuRow* CTWindowPresetMenu::row(const QString& title) const
{
    // The first match wins, so a preset titled "Custom" would be found before the custom row.
    for (PresetMenuRow* candidate : rows_)
        if (candidate->text() == title) return candidate;
    return nullptr;
}

void CTWindowPresetMenu::build()
{
    // These pointers belong to the old list, which setWidget() deletes below.
    rows_.clear();
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const CTWindowPreset& preset : presets_) {
        // An empty selected_ equals no name, so then no preset row is selected.
        auto* row = new PresetMenuRow(preset.name, selected_ == preset.name, content_);
        // The handler holds its own copy of the preset, since setState() may replace the elements
        // of presets_.
        connect(row, &QAbstractButton::clicked, this, [this, preset] {
            if (select_) select_(preset);
        });
        column->addWidget(row);
        rows_.push_back(row);
    }
    if (custom_) {
        auto* divider = new QFrame(content_);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        column->addWidget(divider);
        auto* row = new PresetMenuRow(customTitle, !selected_, content_);
        connect(row, &QAbstractButton::clicked, this, [this] { custom_(); });
        column->addWidget(row);
        rows_.push_back(row);
    }
    if (manage_) {
        auto* row = new PresetMenuRow(manageTitle, false, content_);
        connect(row, &QAbstractButton::clicked, this, [this] { manage_(); });
        column->addWidget(row);
        rows_.push_back(row);
    }
    // Takes up spare height, so that the rows stay together at the top.
    column->addStretch(1);
    scroll_->setWidget(content_);  // deletes the previous list
    scroll_->setFixedHeight(listHeight());
}

void CTWindowPresetMenu::setState(const std::optional<QString>& selected, const std::vector<CTWindowPreset>& presets)
{
    // Both members are set before build(), which reads them for the titles and the selection.
    if (presets != presets_) {
        selected_ = selected;
        presets_ = presets;
        build();
        return;
    }
    if (selected == selected_) return;
    selected_ = selected;
    // With 5 presets, rows 0 to 4 are theirs and row 5 is the custom one. The managing row is
    // never selected, so it needs no update.
    for (std::size_t i = 0; i < presets_.size(); ++i) rows_[i]->setSelectedRow(selected_ == presets_[i].name);
    if (custom_) rows_[presets_.size()]->setSelectedRow(!selected_);
}

}  // namespace cardenor
