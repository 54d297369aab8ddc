/*
 * Fills the measurements section: a status line, the scrolling mark lists, the detail of the
 * inspected mark and the threshold slider. `refresh` reads it all anew from the three workspaces
 * and the notes, and reuses the widgets it has: slot lists are kept by workspace and detail rows
 * in a growing pool. `refreshDetail` decides which detail parts apply and hides the others. Input
 * goes the other way, to the workspaces: row presses through the owner, Clear All to its target's
 * marks, and the slider to the windowing threshold of `m`.
 */
#include "inspector/views/MeasurementsContent.h"

#include <QLabel>
#include <QFontMetrics>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "inspector/InspectorRules.h"
#include "inspector/views/MeasurementRows.h"
#include "inspector/views/RegionStatisticsBox.h"
#include "measure/PatientNotes.h"
#include "platform/views/Accessible.h"
#include "platform/views/ColumnWheel.h"
#include "platform/views/FloatSlider.h"
#include "segmentation/LesionMask.h"
#include "platform/views/PaletteFollow.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

void setText(QLabel& label, const QString& text)
{
    if (label.text() != text) label.setText(text);
}

// An accent caption needs a parent: its colour is worked out against the parent's window colour,
// each time the palette is followed.
QLabel* caption(QWidget* parent, bool accent = false)
{
    auto* label = new QLabel(parent);
    label->setFont(workstationCaptionFont());
    label->setWordWrap(true);
    if (accent)
        // The accent as text that reads on the window, again at each switch.
        followPalette(*label, [label] {
            QPalette colours;
            colours.setColor(QPalette::WindowText,
                             accentText(currentAccentColor(), label->parentWidget()->palette().color(QPalette::Window)));
            label->setPalette(colours);
        });
    return label;
}

// A row press selects through the owner while it lives.
MeasurementRows::Select selectThrough(Workspace& owner)
{
    // Holds the owner weakly, so a press after the owner is destroyed does nothing.
    return [owner = QPointer<Workspace>(&owner)](const std::vector<ImageMeasurement>& extra,
                                                 const ImageMeasurement& mark, bool toggle) {
        if (owner) selectMeasurementRow(*owner, extra, mark, toggle);
    };
}

}  // namespace

MeasurementsContent::MeasurementsContent(Workspace& library, Workspace& owner, Workspace& m,
                                         std::shared_ptr<PatientNotes> notes, QWidget* parent)
    : QWidget(parent), library_(&library), owner_(&owner), m_(&m), notes_(std::move(notes))
{
    // Has no parent yet: whoever shows the button in a header adopts it, as `Inspector` does by
    // handing it to the section. The destructor covers the case where nobody did.
    clearAll_ = new QPushButton(QStringLiteral("Clear All"));
    clearAll_->setFont(workstationCaptionFont());
    // A small button as wide as its title, not the style's 80-pixel push
    // button, so that the section header fits the tool column beside its
    // scroll bar.
    clearAll_->setFixedWidth(QFontMetrics(clearAll_->font()).horizontalAdvance(clearAll_->text()) + 2 * 8);
    connect(clearAll_, &QPushButton::clicked, this, [this] {
        // The target is worked out at the click, by the same rule that `refresh` uses to enable
        // the button.
        if (library_ && owner_) clearAllTarget(*library_, *owner_).marks().deleteAllAnnotations();
    });

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(11);

    status_ = caption(this, true);
    stack->addWidget(status_);

    list_ = new QScrollArea(this);
    list_->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the width of the scroll area; the area's height is fixed in
    // `refresh` from the number of rows.
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    accessible::setLabel(*list_, QStringLiteral("Measurements & ROI list"));
    auto* rows = new QWidget(list_);
    listStack_ = new QVBoxLayout(rows);
    listStack_->setContentsMargins(0, 0, 0, 0);
    listStack_->setSpacing(1);
    listStack_->setAlignment(Qt::AlignTop);
    ownerRows_ = new MeasurementRows(owner.marks(), selectThrough(owner), rows);
    listStack_->addWidget(ownerRows_);
    list_->setWidget(rows);
    stack->addWidget(list_);

    detail_ = new QWidget(this);
    auto* detail = new QVBoxLayout(detail_);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(5);
    maskLine_ = caption(detail_);
    boundaryLine_ = caption(detail_, true);
    // This text and the calipers' are set once; `refreshDetail` only shows or hides the two lines.
    boundaryLine_->setText(QStringLiteral("Contour meets search boundary"));
    calipersLine_ = caption(detail_);
    calipersLine_->setText(QStringLiteral("Calipers from maximum-diameter plane"));
    detail->addWidget(maskLine_);
    detail->addWidget(boundaryLine_);
    detail->addWidget(calipersLine_);
    detailRowsLayout_ = new QVBoxLayout;
    detailRowsLayout_->setSpacing(3);
    detail->addLayout(detailRowsLayout_);
    box_ = new RegionStatisticsBox(detail_);
    detail->addWidget(box_);
    stack->addWidget(detail_);

    mtv_ = new QWidget(this);
    mtv_->setFont(workstationCaptionFont());
    auto* mtv = new QVBoxLayout(mtv_);
    mtv->setContentsMargins(0, 0, 0, 0);
    mtv->setSpacing(3);
    mtvRow_ = boundValueRow(QString(), 0, QString(), mtv_);
    mtv->addWidget(mtvRow_);
    mtvSlider_ = new FloatSlider(0, 30, 0, mtv_);
    keepWheelFromChoice(*mtvSlider_);
    // The slider runs in shown units, the threshold times `mtvScale_`, so a move is divided back:
    // with a scale of 2, moving to 6 sets a threshold of 3.
    mtvSlider_->moved = [this](double value) {
        if (m_) m_->windowing().threshold.set(float(value) / mtvScale_);
    };
    mtv->addWidget(mtvSlider_);
    stack->addWidget(mtv_);

    refresh();
}

MeasurementsContent::~MeasurementsContent()
{
    // A button with a parent is deleted by that parent; deleting it here as well would free it
    // twice.
    if (clearAll_ && !clearAll_->parent()) delete clearAll_;
}

std::vector<MeasurementRows*> MeasurementsContent::slotRows() const
{
    std::vector<MeasurementRows*> shown;
    if (!owner_) return shown;
    // Goes by the panes and not by `slots_`, whose map is ordered by address, so that the result
    // is in slot order. Slots without marks are left out, because their lists are hidden.
    for (const auto& [slot, workspace] : owner_->assignedPanes()) {
        const auto found = slots_.find(workspace.get());
        if (found != slots_.end() && !found->second->isHidden()) shown.push_back(found->second);
    }
    return shown;
}

std::vector<QLabel*> MeasurementsContent::detailLines() const
{
    std::vector<QLabel*> shown;
    for (QLabel* line : {maskLine_, boundaryLine_, calipersLine_})
        if (!line->isHidden()) shown.push_back(line);
    return shown;
}

std::vector<ValueRow*> MeasurementsContent::detailRows() const
{
    // The rows in use are the first ones of the pool, as many as the last `refreshDetail` counted.
    return {detailRows_.begin(), detailRows_.begin() + std::ptrdiff_t(detailRowsShown_)};
}

// Makes rows up to `index` and returns that one. Rows are reused between kinds of mark, so the
// caller must set the style as well as the text.
ValueRow* MeasurementsContent::detailRow(std::size_t index)
{
    while (detailRows_.size() <= index) {
        auto* row = new ValueRow(ValueRow::Style::table, detail_);
        row->setFont(workstationCaptionFont());
        detailRowsLayout_->addWidget(row);
        detailRows_.push_back(row);
    }
    return detailRows_[index];
}

void MeasurementsContent::refresh()
{
    // With one of the three gone, the widgets stay as they last were.
    if (!library_ || !owner_ || !m_) return;
    Workspace& library = *library_;
    Workspace& owner = *owner_;
    Workspace& m = *m_;

    clearAll_->setEnabled(clearAllTarget(library, owner).marks().hasAnnotations());

    setText(*status_, m.marks().segmentationStatus());
    status_->setVisible(!m.marks().segmentationStatus().isEmpty());

    const std::vector<ImageMeasurement> extras = extraMeasurements(owner, m, notes_.get());
    const bool listed = owner.marks().hasMeasurements() || !extras.empty();
    list_->setVisible(listed);
    if (listed) {
        ownerRows_->refresh(extras);
        // Lists that still fit move from `slots_` to `kept`. What is left in `slots_` afterwards
        // belongs to panes no longer assigned and is deleted, before `kept` takes its place.
        std::map<Workspace*, MeasurementRows*> kept;
        std::vector<Workspace*> order;
        for (const auto& [slot, workspace] : owner.assignedPanes()) {
            if (!workspace) continue;
            MeasurementRows* rows;
            // The address alone is not enough: a new workspace may sit where a destroyed one was.
            // `source()` is null once the old workspace is gone, so its list fails the comparison
            // and is not reused.
            if (const auto found = slots_.find(workspace.get());
                found != slots_.end() && found->second->source() == &workspace->marks()) {
                rows = found->second;
                slots_.erase(found);
            } else {
                // The list shows the slot's marks, but its presses still select through the owner.
                rows = new MeasurementRows(workspace->marks(), selectThrough(owner), list_->widget());
            }
            rows->refresh();
            kept[workspace.get()] = rows;
            order.push_back(workspace.get());
        }
        for (const auto& [workspace, rows] : slots_) delete rows;
        slots_ = std::move(kept);
        // The slot lists follow the owner's in slot order.
        if (order != slotOrder_) {
            // `addWidget` appends, so a new order is made by taking out every slot list and adding
            // them again: going from A, B to B, A moves both. The owner's list is not touched and
            // stays first.
            for (Workspace* workspace : order) listStack_->removeWidget(slots_[workspace]);
            for (Workspace* workspace : order) listStack_->addWidget(slots_[workspace]);
            slotOrder_ = std::move(order);
        }
        list_->setFixedHeight(measurementListHeight(listedRowCount(owner, extras.size())));
    }

    refreshDetail();

    const std::optional<MTVThreshold> threshold = mtvThreshold(owner, m);
    mtv_->setVisible(threshold.has_value());
    if (threshold) {
        // Kept for the slider's `moved`, which must divide by the same scale that the shown value
        // was multiplied with.
        mtvScale_ = threshold->scale;
        // The row sits under the sphere's MTV: it gives what that MTV was
        // computed with, not the workspace's threshold.
        const float shown = threshold->counted * threshold->scale;
        mtvRow_->set(threshold->label, boundValueText(shown, QString()));
        accessible::setLabel(*mtvSlider_, threshold->label);
        mtvSlider_->setRange(0, threshold->upperBound);
        mtvSlider_->setValue(shown);
    }
}

// Call only after `refresh` has checked the workspaces, as they are used here without a test. The
// flags start out false and are applied at the end, so a part that the present mark does not claim
// is hidden, whatever the previous mark showed.
void MeasurementsContent::refreshDetail()
{
    Workspace& owner = *owner_;
    Workspace& m = *m_;
    const std::optional<ImageMeasurement> mark = inspectedMeasurement(owner, m, notes_.get());
    detail_->setVisible(mark.has_value());
    std::size_t rows = 0;
    bool mask = false, boundary = false, calipers = false, box = false;
    if (mark) {
        switch (inspectedForm(*mark, m)) {
        case InspectedForm::lesion: {
            // A mark of this form must carry a segmentation, which is read here without a test.
            const LesionMask& lesion = *mark->segmentation;
            // Without an initialization both the mask line and the boundary line stay hidden, even
            // if the boundary was reached.
            if (lesion.initialization) {
                mask = true;
                setText(*maskLine_, maskLine(*lesion.initialization));
                boundary = lesion.reachedBoundary;
            }
            calipers = lesion.axes.size() == 2;
            for (const auto& [label, value] : lesion.statisticsRows(*m.settings.current())) {
                ValueRow* row = detailRow(rows++);
                // Set each time, since the row may last have shown a radius in the other style.
                row->setStyle(ValueRow::Style::table);
                row->set(label, value);
            }
            break;
        }
        case InspectedForm::value: {
            // `rows` is still 0 here, so this takes the first row of the pool, making it if there
            // is none.
            ValueRow* row = detailRow(rows++);
            row->setStyle(ValueRow::Style::table);
            row->set(rawValue(mark->tool), mark->valueText(m.settings.current()->lengthUnit));
            break;
        }
        case InspectedForm::box:
            box = true;
            box_->show(*mark, m);
            break;
        case InspectedForm::radius: {
            ValueRow* row = detailRow(rows++);
            row->setStyle(ValueRow::Style::secondaryLabel);
            row->set(QStringLiteral("Radius"), radiusText(*mark, m.settings.current()->lengthUnit));
            break;
        }
        }
    }
    maskLine_->setVisible(mask);
    boundaryLine_->setVisible(boundary);
    calipersLine_->setVisible(calipers);
    box_->setVisible(box);
    // Surplus rows are hidden, not deleted: after a lesion with four rows, a mark with a single
    // value uses the first and hides three.
    for (std::size_t i = 0; i < detailRows_.size(); ++i) detailRows_[i]->setVisible(i < rows);
    detailRowsShown_ = rows;
}

}  // namespace cardenor
