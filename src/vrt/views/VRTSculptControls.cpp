/*
 * Builds the column of sculpting controls and keeps it in step with a workspace. A click or a
 * slider move only calls into the workspace's sculpt object; no handler touches another widget.
 * The widgets are brought up to date in refresh(), which runs at the end of the constructor and at
 * each Workspace::changed. It first condenses the workspace into the flags of state(), then shows,
 * enables and fills the widgets from them. As refresh() writes to widgets whose signals write to
 * the workspace, it compares first and blocks signals where an echo could arise.
 */
#include "vrt/views/VRTSculptControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <tuple>

#include "platform/views/Accessible.h"
#include "platform/views/FloatSlider.h"
#include "platform/views/Glyphs.h"
#include "platform/views/PaletteFollow.h"
#include "theme/Contrast.h"
#include "theme/Theme.h"
#include "theme/WorkstationTheme.h"
#include "volume/Volume.h"
#include "vrt/VRTCutSelection.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {

namespace {

// With a host the layout installs itself on that widget; without one it has no parent until
// addLayout() hands it to an outer layout, which then owns it.
QHBoxLayout* row(QWidget* host = nullptr)
{
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(workstationCaptionFont());
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

void setText(QLabel& label, const QString& text)
{
    if (label.text() != text) label.setText(text);
}

}  // namespace

// Reads the workspace and touches no widget, so it needs no instance of the group. canCut and
// outlineHint are never true together, as the hint requires that no cut is pending.
VRTSculptControls::State VRTSculptControls::state(const Workspace& m)
{
    State s;
    // Without an anatomy the test stops before modality() and stays false, which rules out the
    // couch note as well.
    s.tableToggle = m.anatomy() && m.anatomy()->modality() == u"CT";
    const WorkspaceSculpting& sculpt = m.vrt().sculpt();
    // A missing mask means "no couch" only once the search has finished; before that the note
    // would speak too soon.
    s.noCouchNote = s.tableToggle && sculpt.suppressTable() && sculpt.tableSearchFinished() && !sculpt.tableMask();
    s.sculpting = sculpt.sculpting();
    s.canCut = sculpt.pendingCut().has_value();
    s.outlineHint = sculpt.sculpting() && !sculpt.pendingCut();
    s.canUndo = !sculpt.sculptCuts().empty();
    // Restoring reaches further than undoing: with no cuts but a table mask in use, canUndo is
    // false and canRestore is true.
    s.canRestore = s.canUndo || (sculpt.suppressTable() && sculpt.tableMask());
    return s;
}

QString VRTSculptControls::depthText(double millimetres)
{
    return QString::asprintf("%.1f mm", millimetres);  // C locale: always a point
}

VRTSculptControls::VRTSculptControls(Workspace& model, QWidget* parent) : QWidget(parent), model_(&model)
{
    setFont(workstationCaptionFont());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    table_ = new QCheckBox(QStringLiteral("Suppress table"), this);
    connect(table_, &QCheckBox::toggled, this, [this](bool on) {
        // model_ is a QPointer that turns null when the workspace is destroyed, so the handlers
        // test it. The comparison keeps a toggle that matches the workspace from being written
        // again.
        if (model_ && model_->vrt().sculpt().suppressTable() != on) model_->vrt().sculpt().suppressTable.set(on);
    });
    stack->addWidget(table_);
    noCouch_ = secondary(QStringLiteral("No posterior couch detected"), this);
    stack->addWidget(noCouch_);

    auto* modeRow = row();
    remove_ = new QPushButton(QStringLiteral("Remove Object"), this);
    remove_->setProperty("symbolName", QStringLiteral("lasso"));
    connect(remove_, &QPushButton::clicked, this, [this] {
        // The button is not checkable: the mode lives in the workspace, and a click sends the
        // opposite of what it holds now.
        if (model_) model_->vrt().sculpt().setSculpting(!model_->vrt().sculpt().sculpting());
    });
    modeRow->addWidget(remove_);
    cut_ = new QPushButton(QStringLiteral("Cut"), this);
    connect(cut_, &QPushButton::clicked, this, [this] {
        if (model_) model_->vrt().sculpt().applyPendingCut();
    });
    modeRow->addWidget(cut_);
    modeRow->addStretch(1);
    stack->addLayout(modeRow);

    pending_ = new QWidget(this);
    auto* pending = new QVBoxLayout(pending_);
    pending->setContentsMargins(0, 0, 0, 0);
    pending->setSpacing(6);
    // Builds one slider row and hands the slider and its text back through the reference
    // parameters, which are members. The callback copies isFar, because it is called long after
    // this lambda has returned.
    const auto depthRow = [&](const QString& title, bool isFar, FloatSlider*& slider, QLabel*& text) {
        auto* line = row();
        auto* label = new QLabel(title, pending_);
        label->setFixedWidth(28);
        line->addWidget(label);
        // The range of 0 to 1 only serves until a cut is pending: refresh() then sets the real
        // extent, and until then the block is hidden.
        slider = new FloatSlider(0, 1, 0, pending_);
        accessible::setLabel(*slider, title + QStringLiteral(" cut depth"));
        slider->moved = [this, isFar](double value) { setDepth(value, isFar); };
        line->addWidget(slider, 1);
        text = new QLabel(pending_);
        line->addWidget(text);
        pending->addLayout(line);
    };
    depthRow(QStringLiteral("Near"), false, near_, nearText_);
    depthRow(QStringLiteral("Far"), true, far_, farText_);
    auto* previewRow = row();
    previewRow->addWidget(new QLabel(QStringLiteral("Preview"), pending_));
    preview_ = new QComboBox(pending_);
    preview_->setAccessibleName(QStringLiteral("Preview"));
    for (const VRTCutPreview preview : allCases<VRTCutPreview>()) preview_->addItem(rawValue(preview));
    // activated comes only from the user's choice, not from setCurrentIndex(). The items were
    // added in the order of allCases(), so the row number picks the case from the same list.
    connect(preview_, &QComboBox::activated, this, [this](int index) {
        if (model_ && index >= 0) model_->vrt().sculpt().cutPreview.set(allCases<VRTCutPreview>()[std::size_t(index)]);
    });
    previewRow->addWidget(preview_, 1);
    pending->addLayout(previewRow);
    pending->addWidget(secondary(
        QStringLiteral("Depth is measured from the front of the volume along the original lasso direction."), pending_));
    auto* redraw = new QPushButton(QStringLiteral("Redraw outline"), pending_);
    connect(redraw, &QPushButton::clicked, this, [this] {
        // Passes true instead of toggling, so a click while sculpting is already on does not end
        // it.
        if (model_) model_->vrt().sculpt().setSculpting(true);
    });
    pending->addWidget(redraw, 0, Qt::AlignLeft);
    stack->addWidget(pending_);

    hint_ = secondary(QStringLiteral("Outline the object in either anatomical view to preview the cut."), this);
    stack->addWidget(hint_);

    auto* endRow = row();
    undo_ = new QPushButton(QStringLiteral("Undo Cut"), this);
    connect(undo_, &QPushButton::clicked, this, [this] {
        if (model_) model_->vrt().sculpt().undoCut();
    });
    endRow->addWidget(undo_);
    restore_ = new QPushButton(QStringLiteral("Restore Volume"), this);
    connect(restore_, &QPushButton::clicked, this, [this] {
        if (model_) model_->vrt().sculpt().restoreSculptedVolume();
    });
    endRow->addWidget(restore_);
    endRow->addStretch(1);
    stack->addLayout(endRow);

    connect(&model, &Workspace::changed, this, &VRTSculptControls::refresh);
    refresh();
    // The lasso's colour comes from the appearance: drawn again at a switch.
    followPalette(*remove_, [this] {
        // An invalid QVariant removes the property. refresh() then reads an invalid colour, which
        // differs from the tint, and draws the icon again.
        remove_->setProperty("tint", QVariant());
        refresh();
    });
}

void VRTSculptControls::setDepth(double value, bool isFar)
{
    if (!model_ || !model_->vrt().sculpt().pendingCut()) return;  // the cut went meanwhile
    // The test above guarantees that the optional holds a cut, which the lambda dereferences
    // unchecked. The slider's text is not set here; it follows in refresh().
    model_->vrt().sculpt().pendingCut.modify(
        [&](std::optional<VRTCutSelection>& cut) { cut->setDepth(float(value), isFar); });
}

void VRTSculptControls::refresh()
{
    if (!model_) return;
    const Workspace& m = *model_;
    const State s = state(m);
    table_->setVisible(s.tableToggle);
    if (table_->isChecked() != m.vrt().sculpt().suppressTable()) {
        // setChecked() emits toggled as a click does; the blocker keeps this update from reaching
        // the handler that writes to the workspace.
        const QSignalBlocker quiet(table_);
        table_->setChecked(m.vrt().sculpt().suppressTable());
    }
    noCouch_->setVisible(s.noCouchNote);

    // While sculpting the lasso takes the accent, moved as far as it needs
    // to stand 3:1 from the button's face.
    const QColor face = remove_->palette().color(QPalette::Button);
    const QColor tint =
        s.sculpting ? chosenColours(workstationAccent(), face).ground : remove_->palette().color(QPalette::ButtonText);
    // The tint last drawn is kept on the button itself, so the icon is made again only when the
    // colour differs, not at every workspace change.
    if (remove_->property("tint").value<QColor>() != tint) {
        remove_->setProperty("tint", tint);
        remove_->setIcon(glyphIcon(QStringLiteral("lasso"), tint));
    }
    cut_->setVisible(s.sculpting);
    cut_->setEnabled(s.canCut);

    pending_->setVisible(s.canCut);
    // With no cut pending the sliders keep their last values, unseen in the hidden block.
    if (const std::optional<VRTCutSelection>& cut = m.vrt().sculpt().pendingCut()) {
        const Float2 bounds = cut->mask.bounds();
        const float extent = cut->extent;
        // The mask's bounds hold the near depth in x and the far depth in y. With an extent of 200
        // and bounds of 40 and 120, both sliders run from 0 to 200 and the texts read "40.0 mm"
        // and "120.0 mm".
        for (auto [slider, text, value] : {std::tuple{near_, nearText_, bounds.x}, std::tuple{far_, farText_, bounds.y}}) {
            slider->setRange(0, extent);
            slider->setValue(value);
            setText(*text, depthText(value));
        }
        // The enumerator's number serves as the row, so the values of VRTCutPreview must count up
        // from 0 in the order of allCases().
        const int index = int(m.vrt().sculpt().cutPreview());
        if (preview_->currentIndex() != index) {
            const QSignalBlocker quiet(preview_);
            preview_->setCurrentIndex(index);
        }
    }
    hint_->setVisible(s.outlineHint);
    undo_->setEnabled(s.canUndo);
    restore_->setEnabled(s.canRestore);
}

}  // namespace cardenor
