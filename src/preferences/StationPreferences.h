#pragma once

#include <QMutex>
#include <QObject>

#include <atomic>

#include <memory>
#include <optional>

#include "preferences/StationConfiguration.h"

namespace cardenor {

class UserDefaults;

// The single, process-wide holder of the settings record. Any thread may
// take a copy; updates happen on the main thread, are written to the user
// defaults as JSON, and are announced by `changed` once stored.
class StationPreferences : public QObject {
    Q_OBJECT
public:
    static inline const QString defaultsKey = QStringLiteral("station.preferences.v1");
    // Where a stored record that cannot be loaded is kept, so that no later
    // update destroys it.
    static inline const QString unreadableKey = QStringLiteral("station.preferences.v1.unreadable");

    // The store over the standard user defaults, created once on first use.
    static StationPreferences& shared();
    // The shared store's record: the usual way code reads a setting.
    static StationConfiguration snapshot();

    // A store over the given user defaults, loaded at once.
    explicit StationPreferences(UserDefaults& defaults, QObject* parent = nullptr);

    StationConfiguration configuration() const;
    // The record now, shared rather than copied: an update replaces it, so a
    // holder keeps the record it read.
    std::shared_ptr<const StationConfiguration> current() const;
    // A record has been stored in the user defaults (by this or an earlier
    // run); false on a first start.
    bool hasStoredRecord() const;
    // The sentence of a stored record that could not be loaded (the
    // defaults apply; where it was kept), none when it loaded or none was
    // stored.
    const std::optional<QString>& loadFailure() const { return loadFailure_; }

    // Replaces the record and writes it to the user defaults. A record with a
    // number that is not finite is refused: nothing changes, no signal, and
    // the error is returned. A failed write keeps the new record in memory
    // for this process and returns the error.
    std::optional<QString> update(const StationConfiguration& configuration);

    // The engine projection panes use: the `computeEngine` setting, or the
    // CPU engine on a software rasteriser unless the reader picked the GPU
    // (projectionEngine in SoftwareRenderer.h). Any thread.
    ComputeEngine projectionEngine() const;
    // The name of the GL renderer the GPU engine started on; a change of
    // whether it is a software rasteriser is announced by `changed`.
    void noteRenderer(const QString& rendererName);
    // The reader's explicit choice of engine (the settings window's engine
    // picker): stored as the `computeEngine` setting and, under
    // gpuEnginePickedKey, as an explicit pick. Returns the error of a
    // failed write, as `update`.
    std::optional<QString> pickComputeEngine(ComputeEngine engine);

    // Loads, repairs and migrates stored JSON bytes; throws CodingError when
    // they are not JSON or cannot be repaired into a record.
    static StationConfiguration loadConfiguration(const QByteArray& stored);

signals:
    void changed();

private:
    UserDefaults& defaults_;
    mutable QMutex mutex_;
    std::shared_ptr<const StationConfiguration> stored_ = std::make_shared<const StationConfiguration>();
    std::atomic<bool> softwareRenderer_ = false;
    std::optional<QString> loadFailure_;
};

}  // namespace cardenor
