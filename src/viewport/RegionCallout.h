#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Cancellation.h"
#include "measure/Measurements.h"
#include "measure/Region.h"
#include "measure/StatisticsCard.h"
#include "preferences/StationConfiguration.h"

namespace cardenor {

class Volume;

// The statistics of a region card on a slice pane: the values stored with
// the mark, or one background sample of the region's voxels per card.
// Every change of the sample's key (region, volume, threshold of an SUV
// volume) cancels the running sample and starts a new one at once; a result
// is applied on the main thread only while its key is still current, so a
// card never shows the numbers of where a region was a moment ago. A sample
// that fails is logged and leaves the card without figures.
// Lives on the main thread; the sampling touches only the volume and a copy
// of the key.
class RegionCallout : public QObject {
    Q_OBJECT
public:
    // What was sampled: equal over the volume, every field of the region
    // (vertices included) and the threshold.
    struct SampleKey {
        QString volumeID;
        Region region;
        float threshold = 0;  // 0 on volumes whose unit is not an SUV unit
        friend bool operator==(const SampleKey&, const SampleKey&) = default;
    };

    // The statistics of a region on a volume (stored unit); polls the token.
    using StatisticsEntry =
        std::function<Measurements(const Volume& volume, const Region& region, float threshold, const CancellationToken&)>;
    // The measurement library's statistics with the SUVpeak.
    static StatisticsEntry standardEntry();

    struct Inputs {
        StatisticsCard card;
        Region region;
        std::shared_ptr<Volume> volume;
        float threshold = 0;
        bool selected = false;
        std::vector<Measurements::Row> score;  // appended, never hidden
        bool usesStoredValues = false;
    };

    explicit RegionCallout(Inputs inputs, StatisticsEntry entry = standardEntry(), QObject* parent = nullptr);
    ~RegionCallout() override;

    // New inputs; a new key cancels the running sample and starts another.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    // None while the stored values are shown.
    std::optional<SampleKey> currentKey() const;
    // The stored values, else the last sample when its key is current.
    std::optional<Measurements> displayedStatistics() const;
    // The volume's display unit under the `normalization` setting.
    QString unit(const StationConfiguration& configuration) const;
    // The card's rows: the displayed statistics scaled for display, less
    // the metric groups hidden for the volume's modality, then the score.
    std::vector<Measurements::Row> rows(const StationConfiguration& configuration) const;

    // Samples started and cancelled so far (benchmarks, tests).
    int samplesStarted() const { return started_; }
    int samplesCancelled() const { return cancelled_; }
    bool isSampling() const { return running_.has_value(); }

signals:
    // A sample was applied.
    void sampled();

private:
    void restart();
    void cancel();

    Inputs inputs_;
    StatisticsEntry entry_;
    std::optional<SampleKey> running_;
    CancellationToken token_;
    std::optional<SampleKey> sampledKey_;
    std::optional<Measurements> sampledValues_;
    int started_ = 0;
    int cancelled_ = 0;
};

}  // namespace cardenor
