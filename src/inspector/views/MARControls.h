#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

#include "mar/MARStrength.h"
#include "preferences/SettingsSource.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace cardenor {

class MetalReduction;
class PlainButton;
class Volume;

// The metal-artifact reduction block of the inspector for one CT volume:
// the checkable "MAR" toggle and the Low / Med / High selector in one row,
// below it the progress bar while a reconstruction runs, else its message.
// It changes the state only through `MetalReduction::update` and refreshes
// in place whenever the state announces a change.
class MARControls : public QWidget {
    Q_OBJECT
public:
    MARControls(std::shared_ptr<Volume> source, SettingsSource settings, QWidget* parent = nullptr);

    const std::shared_ptr<Volume>& source() const { return source_; }
    QPushButton& toggle() const { return *toggle_; }
    PlainButton& strengthButton(MARStrength strength) const { return *strengths_[std::size_t(strength)]; }
    QWidget& strengthSelector() const { return *selector_; }
    QProgressBar& progressBar() const { return *progress_; }
    QLabel& messageLabel() const { return *message_; }

    void refresh();

private:
    std::shared_ptr<Volume> source_;
    SettingsSource settings_;  // the engine of a reconstruction
    QPointer<MetalReduction> state_;
    QPushButton* toggle_;
    QWidget* selector_;
    std::array<PlainButton*, 3> strengths_{};
    QProgressBar* progress_;
    QLabel* message_;
};

}  // namespace cardenor
