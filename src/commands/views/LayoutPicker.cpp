/*
 * Builds the layout popover's content in a full or a reduced form and applies the user's choice to
 * the workspace. The choice handlers follow one path: check that the workspace still exists, run
 * one operation on it, then call the dismiss callback. Expanding the comparison, opening the
 * custom form and hovering a row are view state of the picker alone and leave the workspace
 * untouched. Changes of the workspace queue a refresh, while the picker's own changes refresh at
 * once; both end in the same method, which derives colours, visibility and enabled buttons anew.
 */
#include "commands/views/LayoutPicker.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ValueCoding.h"
#include "platform/views/Accessible.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

// ---- PickerRow --------------------------------------------------------------------

PickerRow::PickerRow(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    // The text does more than show: refresh() compares it with the hovered title to find the row
    // under the pointer, so titles must differ between rows.
    setText(title);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    colour_ = palette().color(QPalette::WindowText);
    accessible::setLabel(*this, title);
}

void PickerRow::setColour(const QColor& colour)
{
    // Rows are recoloured on every refresh, also when the pointer merely moves between them, so an
    // unchanged colour must not cost a repaint.
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

QSize PickerRow::sizeHint() const
{
    // The 4 extra leave 2 above and 2 below the vertically centred text: a font 16 high gives a
    // row of 20. In the picker the width is overridden by a fixed one.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()), metrics.height() + 4};
}

// Draws nothing but the text, so its colour is the one visible sign of selection or hover.
void PickerRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(colour_);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void PickerRow::enterEvent(QEnterEvent* event)
{
    // The base class goes first, so the button's own hover state is up to date when the signal's
    // receivers run.
    QAbstractButton::enterEvent(event);
    emit entered();
}

void PickerRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    emit left();
}

// ---- PresetTile -------------------------------------------------------------------

PresetTile::PresetTile(const PaneGridPreset& preset, QWidget* parent) : QAbstractButton(parent), preset_(preset)
{
    setFixedSize(tileSize);
    setFocusPolicy(Qt::NoFocus);
    setText(preset.title());
    accessible::setLabel(*this, preset.title());
}

void PresetTile::setSelected(bool selected, const QColor& accent)
{
    // The accent is compared too, so a tile that stays selected still repaints when the accent
    // colour changes.
    if (selected == selected_ && accent == accent_) return;
    selected_ = selected;
    accent_ = accent;
    accessible::setSelected(*this, selected);
    update();
}

QImage PresetTile::thumbnail(const PaneGridPreset& preset, bool selected, double devicePixelRatio)
{
    // The image is allocated in device pixels and then tagged with the ratio, so the drawing below
    // keeps working in the 48 by 32 units. At a ratio of 2 it is 96 by 64 pixels.
    QImage image(thumbnailSize * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds undefined pixels, and the gaps between the cells must let the tile's
    // background through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected ? QColor::fromRgbF(0, 0, 0, 0.77f) : QColor::fromRgbF(1, 1, 1, 0.84f));
    const Size area{double(thumbnailSize.width()), double(thumbnailSize.height())};
    for (int i = 0; i < preset.paneCount(); ++i) {
        const Rect cell = preset.cellFrame(i, area, 2);
        painter.drawRoundedRect(QRectF(cell.x, cell.y, cell.width, cell.height), 1, 1);
    }
    return image;
}

void PresetTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected_ ? accent_ : QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    painter.drawRoundedRect(QRectF(rect()), 5, 5);

    // Thumbnail and title, centred as a column 5 apart.
    const QFont font = workstationCaptionFont();
    const QFontMetrics metrics(font);
    // With a caption 13 high the column is 32 + 5 + 13 = 50, so it starts at (59 - 50) / 2 = 4.
    // The thumbnail sits at x = (72 - 48) / 2 = 12 and the title begins at 4 + 32 + 5 = 41.
    const int column = thumbnailSize.height() + 5 + metrics.height();
    const int top = (height() - column) / 2;
    // Rendered afresh for the widget's present pixel ratio, so it stays sharp after a move to
    // another screen.
    painter.drawImage(QPoint((width() - thumbnailSize.width()) / 2, top),
                      thumbnail(preset_, selected_, devicePixelRatioF()));
    painter.setFont(font);
    painter.setPen(selected_ ? Qt::black : Qt::white);
    painter.drawText(QRect(0, top + thumbnailSize.height() + 5, width(), metrics.height()), Qt::AlignCenter,
                     preset_.title());
}

// ---- LayoutPicker -----------------------------------------------------------------

LayoutPicker::LayoutPicker(Workspace& m, bool comparing, bool customGridOnly, std::function<void()> dismiss,
                           QWidget* parent)
    : QWidget(parent), m_(&m), dismiss_(std::move(dismiss)), comparing_(comparing), custom_(comparing)
{
    // Exactly one of the two builders runs, and each makes the steppers, so rows() and columns()
    // work in both forms. Other children stay null in the form that lacks them.
    if (customGridOnly)
        buildReduced();
    else
        buildFull();
    connect(&m, &Workspace::changed, this, &LayoutPicker::scheduleRefresh);
    // The first fill is immediate, so the picker has its right colours and visible parts before it
    // is shown.
    refresh();
}

int LayoutPicker::rows() const { return rowsStepper_->value(); }
int LayoutPicker::columns() const { return columnsStepper_->value(); }

// The accent as the selected rows' text: moved as far as it needs to read on the picker.
QColor LayoutPicker::accent() const { return accentText(currentAccentColor(), palette().color(QPalette::Window)); }

// Returns a box without a parent; the layout it is added to takes it over. To be called once per
// picker, since it overwrites the two stepper members.
QWidget* LayoutPicker::makeSteppers()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    rowsStepper_ = new QSpinBox;
    rowsStepper_->setPrefix(QStringLiteral("Rows  "));
    columnsStepper_ = new QSpinBox;
    columnsStepper_->setPrefix(QStringLiteral("Columns "));
    for (QSpinBox* stepper : {rowsStepper_, columnsStepper_}) {
        // Limits each side on its own. The product is judged separately when a grid is applied: 12
        // by 12 can be entered here without thereby being a grid that may be applied.
        stepper->setRange(1, 12);
        stepper->setSingleStep(1);
        column->addWidget(stepper, 0, Qt::AlignLeft);
    }
    // Starts at 2 by 4, which is 8 panes and so fits the even total of 2 to 12 that the note asks
    // for. The reduced form replaces this with the current grid.
    rowsStepper_->setValue(2);
    columnsStepper_->setValue(4);
    return box;
}

void LayoutPicker::buildReduced()
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(9);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(makeSteppers());
    // Set before the signals are connected, so filling in the current grid does not run a refresh.
    // The spin boxes clamp values outside 1 to 12.
    rowsStepper_->setValue(m_->layout().preset().rows);
    columnsStepper_->setValue(m_->layout().preset().columns);
    for (QSpinBox* stepper : {rowsStepper_, columnsStepper_})
        connect(stepper, &QSpinBox::valueChanged, this, &LayoutPicker::refresh);
    applyLayout_ = new QPushButton(QStringLiteral("Apply Layout"));
    column->addWidget(applyLayout_, 0, Qt::AlignLeft);
    connect(applyLayout_, &QPushButton::clicked, this, [this] {
        // Tests again what already governs the button's enabled state, so the operation does not
        // rely on the last refresh being current.
        if (!m_ || !canApplyCustomGrid(rows(), columns())) return;
        m_->layout().applyGridPreset({rows(), columns(), false});
        // Kept last, because the callback may close the popover that holds this picker.
        if (dismiss_) dismiss_();
    });
}

void LayoutPicker::buildFull()
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(9);
    // Ties the picker's size to its layout, so it grows and shrinks as the comparison section and
    // the custom form appear and vanish.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* tiles = new QGridLayout;
    tiles->setHorizontalSpacing(5);
    tiles->setVerticalSpacing(5);
    const auto& presets = PaneGridPreset::presets();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        auto* tile = new PresetTile(presets[i]);
        // Four to a row: index 5 lands in row 1, column 1, and the last of 14 presets, index 13,
        // in row 3, column 1.
        tiles->addWidget(tile, int(i / 4), int(i % 4));
        tiles_.push_back(tile);
        const PaneGridPreset preset = presets[i];
        connect(tile, &QAbstractButton::clicked, this, [this, preset] {
            if (!m_) return;
            m_->layout().applyGridPreset(preset);
            if (dismiss_) dismiss_();
        });
    }
    auto* tileBox = new QWidget;
    tileBox->setLayout(tiles);
    tiles->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tileBox, 0, Qt::AlignHCenter);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedWidth(formWidth);
    column->addWidget(divider);

    comparisonToggle_ = new PickerRow(QStringLiteral("Comparative (Prior / Current)"));
    comparisonToggle_->setFixedWidth(formWidth);
    column->addWidget(comparisonToggle_);
    // Merely folds the section in or out; the workspace starts comparing when one of the grids
    // below is applied.
    connect(comparisonToggle_, &QAbstractButton::clicked, this, [this] {
        comparing_ = !comparing_;
        refresh();
    });

    comparisonSection_ = new QWidget;
    auto* section = new QVBoxLayout(comparisonSection_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(9);
    auto* grids = new QHBoxLayout;
    for (const PaneGridPreset& grid : comparisonGrids()) {
        auto* button = new QPushButton(grid.title());
        grids->addWidget(button);
        gridButtons_.push_back(button);
        connect(button, &QPushButton::clicked, this, [this, grid] {
            if (!m_) return;
            m_->comparison().applyComparison(grid, {}, {});
            if (dismiss_) dismiss_();
        });
    }
    customButton_ = new QPushButton(QStringLiteral("Custom"));
    grids->addWidget(customButton_);
    // The custom form lies inside the comparison section, so folding that section hides it too,
    // while its own flag is kept for the next unfolding.
    connect(customButton_, &QPushButton::clicked, this, [this] {
        custom_ = !custom_;
        refresh();
    });
    section->addLayout(grids);

    customForm_ = new QWidget;
    auto* form = new QVBoxLayout(customForm_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(9);
    form->addWidget(makeSteppers());
    applyComparison_ = new QPushButton(QStringLiteral("Apply comparison"));
    form->addWidget(applyComparison_, 0, Qt::AlignLeft);
    connect(applyComparison_, &QPushButton::clicked, this, [this] {
        if (!m_ || !canApplyCustomComparison(rows(), columns())) return;
        m_->comparison().applyComparison({rows(), columns(), false}, {}, {});
        if (dismiss_) dismiss_();
    });
    // Connected after makeSteppers() has set the starting values, so the picker is not refreshed
    // half built: refresh() uses the comparison widgets once the toggle exists.
    for (QSpinBox* stepper : {rowsStepper_, columnsStepper_})
        connect(stepper, &QSpinBox::valueChanged, this, &LayoutPicker::refresh);
    customNote_ = new QLabel(QStringLiteral("Choose an even total of 2\u201312 panes."));
    customNote_->setFont(workstationCaptionFont());
    form->addWidget(customNote_);
    section->addWidget(customForm_);
    column->addWidget(comparisonSection_);

    // The rows are stored in the order of allCases(), and refresh() pairs them with it by index.
    // Adding, skipping or sorting rows here would mark the wrong arrangement as selected.
    for (const GridLayout layout : allCases<GridLayout>()) {
        const QString title = rawValue(layout);
        auto* row = new PickerRow(title);
        row->setFixedWidth(formWidth);
        column->addWidget(row);
        arrangementRows_.push_back(row);
        connect(row, &QAbstractButton::clicked, this, [this, layout] {
            if (!m_) return;
            m_->layout().applyArrangement(layout);
            if (dismiss_) dismiss_();
        });
        // Entering and leaving both pass the row's title, so the hover record knows which row an
        // event concerns when the pointer goes straight from one to the next.
        connect(row, &PickerRow::entered, this, [this, title] {
            hovered_.enter(title);
            refresh();
        });
        connect(row, &PickerRow::left, this, [this, title] {
            hovered_.leave(title);
            refresh();
        });
    }
}

void LayoutPicker::scheduleRefresh()
{
    // Gathers a burst of changes: three signals within one turn of the event loop set the flag
    // once and start one timer, giving one refresh.
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // A hover, a click or refreshNow() may have refreshed in the meantime and cleared the
        // flag, and then there is nothing left to do. The timer has the picker as its context, so
        // it does not fire after the picker is gone.
        if (pending_) refresh();
    });
}

void LayoutPicker::refreshNow()
{
    // Does nothing unless a refresh is queued, and running it here makes the waiting timer idle.
    if (pending_) refresh();
}

void LayoutPicker::refresh()
{
    // Cleared before the early returns; left set, it would block every later scheduleRefresh().
    pending_ = false;
    if (!m_) return;
    const Workspace& m = *m_;
    const QColor accent = this->accent();
    const QColor primary = palette().color(QPalette::WindowText);
    if (applyLayout_) applyLayout_->setEnabled(canApplyCustomGrid(rows(), columns()));
    // A missing toggle marks the reduced form, which is complete at this point. The widgets used
    // below exist only in the full form.
    if (!comparisonToggle_) return;

    for (PresetTile* tile : tiles_) tile->setSelected(presetTileSelected(m, tile->preset()), accent);
    // Accented in either case: the workspace is comparing already, or the section is merely
    // unfolded.
    comparisonToggle_->setColour(m.comparison().comparing() || comparing_ ? accent : primary);
    comparisonSection_->setVisible(comparing_);
    customForm_->setVisible(custom_);
    applyComparison_->setEnabled(canApplyCustomComparison(rows(), columns()));
    const auto layouts = allCases<GridLayout>();
    for (std::size_t i = 0; i < arrangementRows_.size(); ++i) {
        PickerRow* row = arrangementRows_[i];
        const bool selected = arrangementSelected(m, layouts[i]);
        accessible::setSelected(*row, selected);
        // Hovering borrows the accent colour, but the accessible state above reports the true
        // selection alone.
        row->setColour(selected || hovered_.title == row->text() ? accent : primary);
    }
}

}  // namespace cardenor
