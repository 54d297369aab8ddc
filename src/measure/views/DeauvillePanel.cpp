/*
 * Builds the controls of one volume once and afterwards only updates them. Clicks go to the
 * workspace marks and ticks to the notes; their change reports lead to refresh, which derives the
 * whole face from the notes and the current normalization. Organ widgets are found through slot,
 * finding boxes by their place in findingOrder, and both orders are what the accessors expose.
 */
#include "measure/views/DeauvillePanel.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "platform/views/CommandIcon.h"
#include "measure/DeauvilleControls.h"
#include "measure/PatientNotes.h"
#include "platform/views/StationaryToolbarTip.h"
#include "theme/WorkstationTheme.h"
#include "platform/ValueCoding.h"
#include "preferences/SettingsSource.h"
#include "workspace/WorkspaceMarks.h"

namespace cardenor {

namespace {

constexpr std::array<ReferenceOrgan, 2> organs{ReferenceOrgan::liver, ReferenceOrgan::blood};
// VisualFinding::compare is left out, so it has no box. The index here is also the one
// findingToggle takes.
constexpr std::array<VisualFinding, 2> findingOrder{VisualFinding::background, VisualFinding::newLesion};

// Index into buttons_ and details_, which hold two entries. Everything but liver lands on 1, so a
// further organ needs its own slot and larger arrays.
std::size_t slot(ReferenceOrgan organ) { return organ == ReferenceOrgan::liver ? 0 : 1; }

// Secondary texts: the platform's placeholder colour, dimmer than labels.
void setSecondary(QLabel& label, bool secondary)
{
    label.setForegroundRole(secondary ? QPalette::PlaceholderText : QPalette::WindowText);
}

}  // namespace

DeauvillePanel::ReferenceButton::ReferenceButton(ReferenceOrgan organ, QWidget* parent)
    : PlainButton(parent), organ_(organ)
{
    setCheckable(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    icon_ = new CommandIcon(organ == ReferenceOrgan::liver ? QStringLiteral("tool-liver") : QStringLiteral("tool-blood"),
                            false, this);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);
    // A label passes presses on, so the whole face takes clicks.
    auto* label = new QLabel(title(organ), this);
    label->setFont(workstationBodyFont());
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addStretch();
    // The tip stays empty until DeauvillePanel::refresh sets the text of the row.
    tip_ = new StationaryToolbarTip(this, QString(), true);
}

DeauvillePanel::DeauvillePanel(WorkspaceMarks* marks, std::shared_ptr<PatientNotes> notes,
                               std::shared_ptr<Volume> source, QWidget* parent)
    : QWidget(parent),
      marks_(marks),
      owner_(marks ? marks->owner() : nullptr),
      notes_(std::move(notes)),
      source_(std::move(source))
{
    // Children inherit this caption font unless they set their own, as the label in
    // ReferenceButton does.
    setFont(workstationCaptionFont());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);

    for (const ReferenceOrgan organ : organs) {
        auto* button = new ReferenceButton(organ, this);
        button->setAccessibleName(title(organ));
        // Listens to clicked, which setChecked does not emit, so refresh can set the button's
        // state without placing or clearing a sphere.
        connect(button, &QAbstractButton::clicked, this, [this, organ] {
            if (owner_) marks_->placeReference(organ, source_);
        });
        stack->addWidget(button, 0, Qt::AlignLeft);
        // The uptake line: the workstation family's digits are of one width
        // already, so values keep their place as they change.
        auto* detail = new QLabel(this);
        stack->addWidget(detail, 0, Qt::AlignLeft);
        buttons_[slot(organ)] = button;
        details_[slot(organ)] = detail;
    }

    confirmation_ = new QCheckBox(confirmedFDGTitle, this);
    // Unlike clicked, toggled also fires when code changes the box, which is why refresh has to
    // block the signals of this box and of the finding boxes.
    connect(confirmation_, &QCheckBox::toggled, this,
            [this](bool on) { setConfirmedFDG(*notes_, *source_, on); });
    stack->addWidget(confirmation_, 0, Qt::AlignLeft);
    for (std::size_t i = 0; i < findingOrder.size(); ++i) {
        const VisualFinding finding = findingOrder[i];
        findings_[i] = new QCheckBox(rawValue(finding), this);
        connect(findings_[i], &QCheckBox::toggled, this,
                [this, finding](bool on) { setFinding(*notes_, *source_, finding, on); });
        stack->addWidget(findings_[i], 0, Qt::AlignLeft);
    }
    warning_ = new QLabel(this);
    warning_->setWordWrap(true);
    setSecondary(*warning_, true);
    stack->addWidget(warning_, 0, Qt::AlignLeft);

    connect(notes_.get(), &PatientNotes::changed, this, &DeauvillePanel::refresh);
    if (owner_) marks_->observe(this, [this](const void*) { refresh(); });
    // Sets the checks, texts and visibility left open above without waiting for a first change.
    refresh();
}

DeauvillePanel::ReferenceButton& DeauvillePanel::referenceButton(ReferenceOrgan organ) const
{
    return *buttons_[slot(organ)];
}

QLabel& DeauvillePanel::detailLabel(ReferenceOrgan organ) const { return *details_[slot(organ)]; }

void DeauvillePanel::refresh()
{
    // Once the workspace is gone, or when there was none, the default configuration supplies the
    // normalization, so the panel can still be drawn.
    const QString normalization =
        owner_ ? marks_->settings().current()->normalization : StationConfiguration().normalization;
    const DeauvillePanelFace face = deauvillePanelFace(*notes_, *source_, normalization);
    for (const DeauvilleReferenceRow& row : face.rows) {
        // The widget is chosen by the row's organ, not by its position, so the face may list its
        // rows in any order.
        ReferenceButton& button = *buttons_[slot(row.organ)];
        button.setChecked(row.placed);
        button.setEnabled(row.enabled);
        button.icon().setSelected(row.placed);
        button.tip().setText(row.tip);
        QLabel& detail = *details_[slot(row.organ)];
        detail.setText(row.detailText);
        detail.setHidden(row.detail == DeauvilleReferenceRow::Detail::none);
        setSecondary(detail, row.detail == DeauvilleReferenceRow::Detail::message);
    }

    {
        // Without the blocker, setChecked would emit toggled and write the shown value back into
        // the notes in the middle of a refresh.
        const QSignalBlocker blocker(confirmation_);
        confirmation_->setChecked(face.confirmation.value_or(false));
    }
    // Tests whether there is a value, not what it is: a confirmation of false stays visible and
    // unticked.
    confirmation_->setHidden(!face.confirmation);
    for (std::size_t i = 0; i < findingOrder.size(); ++i) {
        // A finding missing from the face is both unticked and hidden, so no old tick remains when
        // it appears again.
        const auto shown = std::find_if(face.findings.begin(), face.findings.end(),
                                        [&](const DeauvilleFindingToggle& t) { return t.finding == findingOrder[i]; });
        const QSignalBlocker blocker(findings_[i]);
        findings_[i]->setChecked(shown != face.findings.end() && shown->on);
        findings_[i]->setHidden(shown == face.findings.end());
    }
    warning_->setText(face.warning.value_or(QString()));
    warning_->setHidden(!face.warning);
}

}  // namespace cardenor
