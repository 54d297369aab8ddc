#include "mar/MetalReduction.h"

#include "volume/Volume.h"

namespace cardenor {

MetalReduction::MetalReduction(QObject* parent) : QObject(parent) {}

MetalReduction& Volume::metalReduction() const
{
    if (!metalReduction_) metalReduction_.reset(new MetalReduction);
    return static_cast<MetalReduction&>(*metalReduction_);
}

void MetalReduction::update(bool enabled, MARStrength strength, const Volume& volume)
{
    if (volume.modality() != u"CT" || volume.unit() != u"HU") return;
    if (enabled == enabled_ && strength == strength_) return;
    enabled_ = enabled;
    strength_ = strength;
    message_.clear();
    if (!enabled_) progress_.reset();
    // Completed by the metal-artifact reduction work: start or cancel the
    // reconstruction here; it installs the display when done.
    emit selectionChanged(enabled_, strength_);
    emit changed();
}

void MetalReduction::setProgress(std::optional<double> progress)
{
    if (progress == progress_) return;
    progress_ = progress;
    emit changed();
}

void MetalReduction::setMessage(const QString& message)
{
    if (message == message_) return;
    message_ = message;
    emit changed();
}

void MetalReduction::setDisplay(std::shared_ptr<const MARDisplay> display)
{
    display_ = std::move(display);
    emit displayChanged();
}

}  // namespace cardenor
