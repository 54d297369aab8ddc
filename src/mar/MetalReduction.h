#pragma once

#include <QObject>

#include <memory>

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
    // The finished display; none while reduction is off or not ready.
    const std::shared_ptr<const MARDisplay>& display() const { return display_; }

    // Switches reduction on or off with a strength, for a CT volume in HU;
    // nothing for another volume or when both values already hold.
    // Otherwise stores them and announces the new selection.
    void update(bool enabled, MARStrength strength, const Volume& volume);

    // Installs a finished display (none to withdraw it); announced by
    // `displayChanged`.
    void setDisplay(std::shared_ptr<const MARDisplay> display);

signals:
    void selectionChanged(bool enabled, cardenor::MARStrength strength);
    void displayChanged();

private:
    bool enabled_ = false;
    MARStrength strength_ = MARStrength::medium;
    std::shared_ptr<const MARDisplay> display_;
};

}  // namespace cardenor
