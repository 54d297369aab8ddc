/*
 * Shows and drives the metal reduction state of one volume. A press on the toggle or on a strength
 * goes to `MetalReduction::update`, and `refresh` then reads the state back into the widgets, so
 * what they show comes from the state and not from the click. The state's `changed` signal leads
 * to the same `refresh`, which also swaps the progress bar and the message. The strength buttons
 * and their track paint their own look.
 */
#include "inspector/views/MARControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "inspector/InspectorRules.h"
#include "mar/MetalReduction.h"
#include "platform/views/Accessible.h"
#include "platform/views/ChosenState.h"
#include "platform/views/PlainButton.h"
#include "platform/views/StationaryToolbarTip.h"
#include "theme/WorkstationTheme.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

// One strength: its raw value, on the chosen colours while chosen.
class StrengthButton : public PlainButton {
public:
    StrengthButton(const QString& title, QWidget* parent) : PlainButton(parent)
    {
        setText(title);
        setFont(workstationCaptionFont());
        setMinimumHeight(19);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCheckable(true);
        accessible::setLabel(*this, title);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 12, 19}; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // `paintChosen` draws the chosen look and reports whether it did; only when it did not is
        // the plain title drawn here, in the disabled colour if need be.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!paintChosen(*this, painter)) {
            painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
            painter.drawText(rect(), Qt::AlignCenter, text());
        }
        // Ended before the base class gets its turn, since a widget takes only one active painter
        // at a time.
        painter.end();
        PlainButton::paintEvent(event);
    }
};

// The selector's quaternary fill behind its buttons.
class StrengthTrack : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05f);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(track, fill);
    }
};

}  // namespace

// `source` must not be null. `state_` is read from the member `source_`, as the parameter has been
// moved from; this relies on `source_` being declared before `state_`.
MARControls::MARControls(std::shared_ptr<Volume> source, SettingsSource settings, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), settings_(std::move(settings)), state_(&source_->metalReduction())
{
    setFont(workstationCaptionFont());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    toggle_ = new ChosenToggle(QStringLiteral("MAR"), this);
    toggle_->setCheckable(true);
    toggle_->setFont(workstationCaptionFont());
    accessible::setLabel(*toggle_, QStringLiteral("Metal Artifact Reduction"));
    new StationaryToolbarTip(toggle_, QStringLiteral("MAR — Reduce CT metal artifacts. Measurements use acquired HU."),
                             true);
    // Every press goes to the state; the toggle then shows the state again,
    // also when the state refused the change.
    connect(toggle_, &QPushButton::clicked, this, [this](bool on) {
        // Hands back the present strength, so switching off and on again keeps the choice.
        if (state_) state_->update(on, state_->strength(), source_, settings_);
        refresh();
    });
    row->addWidget(toggle_);

    selector_ = new StrengthTrack(this);
    accessible::setLabel(*selector_, QStringLiteral("MAR strength"));
    auto* strengths = new QHBoxLayout(selector_);
    strengths->setContentsMargins(2, 2, 2, 2);
    strengths->setSpacing(2);
    for (const MARStrength strength : {MARStrength::low, MARStrength::medium, MARStrength::high}) {
        auto* button = new StrengthButton(rawValue(strength), selector_);
        connect(button, &QAbstractButton::clicked, this, [this, strength] {
            // Choosing a strength also switches the reduction on. The click has already flipped
            // this checkable button, so the refresh puts all three back to what the state says:
            // pressing the chosen strength again does not leave it unchecked.
            if (state_) state_->update(true, strength, source_, settings_);
            refresh();
        });
        strengths->addWidget(button, 1);
        // The enum value is the index, here, in `refresh` and in `strengthButton`, so the three
        // strengths must keep the values 0 to 2.
        strengths_[std::size_t(strength)] = button;
    }
    row->addWidget(selector_, 1);
    stack->addLayout(row);

    progress_ = new QProgressBar(this);
    // A thousand steps stand for the fraction 0 to 1, as the bar takes whole numbers only.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    accessible::setLabel(*progress_, QStringLiteral("Processing CT metal artifacts"));
    stack->addWidget(progress_);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    message_->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(message_);

    connect(state_, &MetalReduction::changed, this, &MARControls::refresh);
    refresh();
}

void MARControls::refresh()
{
    // Once the state is gone the widgets keep what they last showed.
    if (!state_) return;
    const MetalReduction& state = *state_;
    // `setChecked` does not emit `clicked`, so showing the state never sends an update back to it.
    toggle_->setChecked(state.enabled());
    for (const MARStrength strength : {MARStrength::low, MARStrength::medium, MARStrength::high}) {
        PlainButton& button = *strengths_[std::size_t(strength)];
        const bool chosen = marStrengthSelected(state, strength);
        button.setChecked(chosen);
        accessible::setSelected(button, chosen);
    }
    if (state.progress()) {
        // Clamped first, then rounded to the nearest step: 0.4567 gives 457, and 1.2 gives 1000.
        progress_->setValue(int(std::lround(std::clamp(*state.progress(), 0.0, 1.0) * 1000)));
        progress_->setVisible(true);
        message_->setVisible(false);
    } else {
        progress_->setVisible(false);
        message_->setText(state.message());
        // An empty message hides its label, so that the layout keeps no room for it.
        message_->setVisible(!state.message().isEmpty());
    }
}

}  // namespace cardenor
