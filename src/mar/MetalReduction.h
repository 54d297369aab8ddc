#pragma once

#include <QObject>

namespace cardenor {

// The metal-artifact reduction state of one CT volume: the reader's choice
// for it and the corrected display. Created by its `Volume` on first use,
// on the main thread, and read and written there only.
// Completed by the metal-artifact reduction work: the state, its update and
// the reconstruction on the serial worker.
class MetalReduction : public QObject {
    Q_OBJECT
public:
    explicit MetalReduction(QObject* parent = nullptr);
};

}  // namespace cardenor
