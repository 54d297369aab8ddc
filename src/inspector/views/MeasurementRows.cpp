/*
 * Lists marks as clickable rows drawn from a pool. `refresh` copies the source's marks and the
 * extras into `marks_`, adds rows until the pool is large enough, fills row i from mark i and
 * hides the rest. A click reaches `press` with the row's position, which looks up the mark and
 * hands it to the `Select` callback. The selection itself is not changed here: it shows again at
 * the next `refresh`, read from the source.
 */
#include "inspector/views/MeasurementRows.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "inspector/InspectorRules.h"
#include "platform/views/Accessible.h"
#include "platform/views/Glyphs.h"
#include "preferences/SettingsSource.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"
#include "viewport/ProgramColors.h"
#include "workspace/WorkspaceMarks.h"

namespace cardenor {

namespace {

constexpr int rowHeight = 24;
constexpr int padding = 7;

}  // namespace

MeasurementRows::Row::Row(QWidget* parent) : PlainButton(parent)
{
    // The workstation family's digits are all of one width.
    setFont(workstationBodyFont());
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Checked while its mark is selected; a click leaves that to the list's Select.
    setCheckable(true);
}

// A row whose mark, text, dot and selection are as before returns early, so refilling a long list
// repaints only the rows that differ.
void MeasurementRows::Row::show(const ImageMeasurement& mark, bool selected, const StationConfiguration& settings)
{
    const QString text = measurementRowText(mark, settings);
    const QColor dot = color(mark);
    if (id_ == mark.id && text_ == text && dot_ == dot && isChecked() == selected) return;
    id_ = mark.id;
    text_ = text;
    dot_ = dot;
    setChecked(selected);
    accessible::setLabel(*this, mark.label());
    accessible::setSelected(*this, selected);
    update();
}

QSize MeasurementRows::Row::sizeHint() const
{
    // Padding on both sides, 5 for the dot and a gap of 7, the text, then a gap of 7 and 12 for
    // the checkmark. A text 80 wide gives 14 + 12 + 80 + 19 = 125. The checkmark's room is counted
    // even when unselected, so selecting a row does not change its hint.
    return {padding * 2 + 5 + 7 + fontMetrics().horizontalAdvance(text_) + 7 + 12, rowHeight};
}

void MeasurementRows::Row::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A selected row in the accent's chosen colours: 3:1 from the column,
    // its text and checkmark 4.5:1 on it.
    const bool selected = isChecked();
    const ChosenColours chosen = chosenColours(currentAccentColor(), palette().color(QPalette::Window));
    const QColor ink = selected ? chosen.text : palette().color(QPalette::WindowText);
    if (selected) {
        QPainterPath face;
        face.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(face, chosen.ground);
    }
    // The mark's colour, ringed in the text colour: a colour of the
    // program's own may stand as close to the row as it likes.
    const double middle = height() / 2.0;
    painter.setPen(QPen(ink, 1));
    painter.setBrush(dot_);
    painter.drawEllipse(QRectF(padding - 0.5, middle - 3, 6, 6));
    int right = width() - padding;
    if (selected) {
        drawGlyph(painter, QRectF(right - 10, middle - 5, 10, 10), QStringLiteral("checkmark"), ink);
        // The checkmark's 10 and a gap of 7. In a row 200 wide the text starts at 19 and may take
        // 174, or 157 when selected; longer text is elided.
        right -= 17;
    }
    painter.setPen(ink);
    painter.setFont(font());
    const QRect textArea(padding + 5 + 7, 0, std::max(0, right - (padding + 12)), height());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text_, Qt::ElideRight, textArea.width()));
    PlainButton::paintEvent(event);
}

void MeasurementRows::Row::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class emits `clicked` from inside its release handler, so the keys must be stored
    // before that call for `press` to read them. They are cleared afterwards, or a later click
    // from the keyboard would inherit them.
    clickModifiers_ = event->modifiers();
    PlainButton::mouseReleaseEvent(event);
    clickModifiers_ = {};
}

// `source_` is a plain pointer whose life is watched through its owner: test `sourceOwner_` before
// using it.
MeasurementRows::MeasurementRows(WorkspaceMarks& source, Select select, QWidget* parent)
    : QWidget(parent), source_(&source), sourceOwner_(source.owner()), select_(std::move(select))
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(1);
    refresh();
}

void MeasurementRows::refresh(const std::vector<ImageMeasurement>& extra)
{
    if (!sourceOwner_) return;
    extra_ = extra;
    marks_ = source_->measurements();
    marks_.insert(marks_.end(), extra.begin(), extra.end());
    const std::vector<QString>& selected = source_->selectedIDs();
    const std::shared_ptr<const StationConfiguration> settings = source_->settings().current();
    while (pool_.size() < marks_.size()) {
        auto* row = new Row(this);
        // The button remembers its position and not a mark, because the same row shows other marks
        // after a refill.
        const std::size_t index = pool_.size();
        connect(row, &QAbstractButton::clicked, this, [this, index] { press(index); });
        layout_->addWidget(row);
        pool_.push_back(row);
    }
    for (std::size_t i = 0; i < pool_.size(); ++i) {
        Row& row = *pool_[i];
        if (i < marks_.size()) {
            const ImageMeasurement& mark = marks_[i];
            row.show(mark, std::find(selected.begin(), selected.end(), mark.id) != selected.end(), *settings);
            // `isHidden` tells the row's own state; `isVisible` would also be false while a parent
            // is hidden.
            if (row.isHidden()) row.setVisible(true);
        } else if (!row.isHidden()) {
            row.setVisible(false);
        }
    }
    shown_ = int(marks_.size());
    // An empty list hides itself, which `MeasurementsContent::slotRows` uses to pass over it.
    setVisible(shown_ > 0);
}

std::vector<MeasurementRows::Row*> MeasurementRows::rows() const
{
    return {pool_.begin(), pool_.begin() + shown_};
}

void MeasurementRows::press(std::size_t index)
{
    if (!select_ || index >= marks_.size()) return;
    // The keys stored at the mouse release are joined with the present ones, which also serves a
    // click made without the mouse.
    const Qt::KeyboardModifiers keys = pool_[index]->clickModifiers() | QApplication::keyboardModifiers();
    const bool toggle = keys & (Qt::ControlModifier | Qt::AltModifier);
    // The row's mark is copied: the press may change the lists.
    const ImageMeasurement mark = marks_[index];
    const std::vector<ImageMeasurement> extra = extra_;
    select_(extra, mark, toggle);
}

}  // namespace cardenor
