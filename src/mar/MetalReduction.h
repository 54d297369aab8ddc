#pragma once

#include <QObject>

#include <memory>
#include <optional>

#include <QSet>
#include <QString>

#include "core/Cancellation.h"
#include "mar/MARDisplay.h"
#include "mar/MARStrength.h"
#include "preferences/SettingsSource.h"

namespace cardenor {

class Volume;

// The metal-artifact reduction state of one CT volume: the reader's choice
// for it, the reconstruction and blend it runs on the serial worker, and the
// corrected display. Created once by its `Volume` on first use, living on
// the main thread whichever thread asked, and read and written there only. The last request wins: each job
// carries the generation of its start and is applied only while it holds.
class MetalReduction : public QObject {
    Q_OBJECT
public:
    explicit MetalReduction(QObject* parent = nullptr);
    // Cancels the job under way and takes this object's displays out of the
    // shared cache.
    ~MetalReduction() override;

    bool enabled() const { return enabled_; }
    MARStrength strength() const { return strength_; }
    // 0 … 0.92 while slices are reconstructed, 0.95 while the corrected
    // volume is blended, else none.
    const std::optional<double>& progress() const { return progress_; }
    // What the last reconstruction has to report (a failure, no qualifying
    // metal), empty when nothing.
    const QString& message() const { return message_; }
    // The finished display; none while reduction is off or not ready.
    const std::shared_ptr<const MARDisplay>& display() const { return display_; }
    // The corrected slices, kept once made, also while reduction is off.
    const std::shared_ptr<const MARSlices>& reconstruction() const { return reconstruction_; }
    int generation() const { return generation_; }
    const QSet<QString>& cacheKeys() const { return cacheKeys_; }

    // Switches reduction on or off with a strength, for a CT volume in HU
    // (the volume that owns this object); nothing for another volume or
    // when both values already hold. Starts, keeps or cancels the work and
    // announces the new selection. A reconstruction runs on the engine that
    // draws the projections (`settings.projectionEngine()`), read as it starts.
    void update(bool enabled, MARStrength strength, const std::shared_ptr<const Volume>& volume,
                const SettingsSource& settings);

    // Direct writes of the published values, for tests of their consumers
    // (the controls, the workspace); the reduction writes through them too.
    void setProgress(std::optional<double> progress);
    void setMessage(const QString& message);
    void setDisplay(std::shared_ptr<const MARDisplay> display);

    // The sentence shown when a volume has no metal to correct.
    static QString noMetalText();
    // The process-wide cache of finished displays (main thread only).
    static bool cacheContains(const QString& key);
    static void clearCache();

signals:
    void selectionChanged(bool enabled, cardenor::MARStrength strength);
    void displayChanged();
    // Any published value changed: enabled, strength, progress, message or display.
    void changed();

private:
    void start(const std::shared_ptr<const Volume>& volume);
    void reportProgress(double value, int generation);
    void fail(const QString& text, int generation);
    void cancelWork();

    void setEnabled(bool enabled);
    void setStrength(MARStrength strength);
    void publishDisplay(std::shared_ptr<const MARDisplay> display);

    bool enabled_ = false;
    MARStrength strength_ = MARStrength::medium;
    std::optional<double> progress_;
    QString message_;
    std::shared_ptr<const MARDisplay> display_;
    std::shared_ptr<const MARSlices> reconstruction_;
    std::optional<CancellationToken> work_;
    int generation_ = 0;
    bool blending_ = false;
    QSet<QString> cacheKeys_;
    SettingsSource settings_;  // of the last update
};

}  // namespace cardenor
