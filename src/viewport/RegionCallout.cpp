/*
 * Keeps the figures of a region card in step with its inputs. New inputs yield a key; when it
 * differs from the running sample's, or from the last applied one if none runs, a background task
 * computes the statistics and hands them to the main thread, which stores them with their key.
 * Reading compares that key with the current one, so outdated figures stay hidden.
 */
#include "viewport/RegionCallout.h"

#include <QLoggingCategory>
#include <QPointer>

#include "measure/ImageMeasurement.h"
#include "preferences/SettingsTables.h"
#include "volume/Volume.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

namespace {
Q_LOGGING_CATEGORY(calloutLog, "cardenor.viewport.callout")
}

RegionCallout::StatisticsEntry RegionCallout::standardEntry()
{
    return [](const Volume& volume, const Region& region, float threshold, const CancellationToken& token) {
        return ImageMeasurement::computeMeasurements(volume, region, true, threshold, token);
    };
}

RegionCallout::RegionCallout(Inputs inputs, StatisticsEntry entry, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), entry_(std::move(entry))
{
    restart();
}

RegionCallout::~RegionCallout() { cancel(); }

void RegionCallout::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    const auto key = currentKey();
    // While a sample runs, the stored key still names an earlier one, so the running key decides.
    // An empty key differs from it too: losing the volume cancels the task.
    if (running_ ? key != running_ : key != sampledKey_) restart();
}

std::optional<RegionCallout::SampleKey> RegionCallout::currentKey() const
{
    if (inputs_.usesStoredValues || !inputs_.volume) return std::nullopt;
    // With the threshold held at 0 here, moving it from 2.5 to 3 leaves the key equal and starts
    // no sample.
    const float threshold = isSUVUnit(inputs_.volume->unit()) ? inputs_.threshold : 0.0f;
    return SampleKey{inputs_.volume->id(), inputs_.region, threshold};
}

std::optional<Measurements> RegionCallout::displayedStatistics() const
{
    if (inputs_.usesStoredValues) return inputs_.card.mark.stats;
    // The last sample outlives a key change, so a region moved away and back shows its figures
    // again before any new sample ends.
    if (sampledKey_ && sampledKey_ == currentKey()) return sampledValues_;
    return std::nullopt;
}

QString RegionCallout::unit(const StationConfiguration& configuration) const
{
    return inputs_.volume ? inputs_.volume->suvDisplay(configuration.normalization).unit : QString();
}

std::vector<Measurements::Row> RegionCallout::rows(const StationConfiguration& configuration) const
{
    if (!inputs_.volume) return inputs_.score;
    const Calibration display = inputs_.volume->suvDisplay(configuration.normalization);
    std::optional<Measurements> shown = displayedStatistics();
    // Stored figures keep the volume's unit; scaling a copy lets the normalization change without
    // a new sample.
    if (shown) *shown = shown->scaled(display.factor, display.unit, display.administrationFactor);
    std::vector<Measurements::Row> rows = configuration.visibleStatistics(
        Measurements::statisticsRows(inputs_.card.mark, shown, display.unit, configuration.lengthUnit),
        inputs_.volume->modality());
    rows.insert(rows.end(), inputs_.score.begin(), inputs_.score.end());
    return rows;
}

void RegionCallout::cancel()
{
    if (!running_) return;
    token_.cancel();
    running_.reset();
    ++cancelled_;
}

void RegionCallout::restart()
{
    cancel();
    const auto key = currentKey();
    if (!key) return;
    running_ = key;
    token_ = CancellationToken();
    ++started_;
    QPointer<RegionCallout> self(this);
    // A superseded or cancelled sample is dropped; a failed one ends the
    // sampling, and the card shows no figures until its key changes.
    const auto isCurrent = [self, key = *key, token = token_] {
        // The pointer is tested first because the card may be gone when a result arrives.
        return self && !token.isCancelled() && self->running_ == key && self->currentKey() == key;
    };
    const auto failed = [self, isCurrent](const QString&) {
        if (isCurrent()) self->running_.reset();
    };
    // The task holds its own copies and a share of the volume, so it reads no member off the main
    // thread.
    startGuardedTask(
        calloutLog(), QStringLiteral("A region card's sample"),
        [self, key = *key, volume = inputs_.volume, entry = entry_, token = token_, isCurrent] {
            Measurements result = entry(*volume, key.region, key.threshold, token);
            if (token.isCancelled()) return;
            deliverToMainThread([self, key, isCurrent, result = std::move(result)] {
                if (!isCurrent()) return;
                self->sampledValues_ = result;
                self->sampledKey_ = key;
                // Cleared before the signal, so that a receiver already finds the sampling ended.
                self->running_.reset();
                emit self->sampled();
            });
        },
        failed);
}

}  // namespace cardenor
