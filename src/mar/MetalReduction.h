#pragma once

#include <QObject>

#include <memory>
#include <optional>

#include <QString>

#include "mar/MARDisplay.h"
#include "mar/MARStrength.h"

namespace cardenor {

class Volume;

// The metal-artifact reduction state of one CT volume: the reader's choice
// for it and the corrected display. Created by its `Volume` on first use,
// on the main thread, and read and written there only.
// Completed by the metal-artifact reduction work: the reconstruction that
// `update` starts or cancels on the serial worker and that sets the display.
class MetalReduction : public QObject {
    Q_OBJECT
public:
    explicit MetalReduction(QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    MARStrength strength() const { return strength_; }
    // The fraction done (0 … 1) while a reconstruction runs, else none.
    const std::optional<double>& progress() const { return progress_; }
    // What the last reconstruction has to report (a failure, no qualifying
    // metal), empty when nothing.
    const QString& message() const { return message_; }
    // The finished display; none while reduction is off or not ready.
    const std::shared_ptr<const MARDisplay>& display() const { return display_; }

    // Switches reduction on or off with a strength, for a CT volume in HU;
    // nothing for another volume or when both values already hold.
    // Otherwise stores them, clears the message (and the progress when
    // switching off) and announces the new selection.
    void update(bool enabled, MARStrength strength, const Volume& volume);

    // Set by the reconstruction as it runs and ends; announced by `changed`.
    void setProgress(std::optional<double> progress);
    void setMessage(const QString& message);

    // Installs a finished display (none to withdraw it); announced by
    // `displayChanged`.
    void setDisplay(std::shared_ptr<const MARDisplay> display);

signals:
    void selectionChanged(bool enabled, cardenor::MARStrength strength);
    void displayChanged();
    // Any published value changed: enabled, strength, progress or message.
    void changed();

private:
    bool enabled_ = false;
    MARStrength strength_ = MARStrength::medium;
    std::optional<double> progress_;
    QString message_;
    std::shared_ptr<const MARDisplay> display_;
};

}  // namespace cardenor
