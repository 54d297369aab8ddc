/*
 * Converts a tracer edit to and from its property list, checks its numbers and applies it to a
 * volume's calibration. Decoding tests only keys and types, so the check has to run on a decoded
 * record before it is applied.
 */
#include "database/SavedTracer.h"

#include "platform/RecordChecks.h"
#include "preferences/SettingsTables.h"
#include "volume/TracerCalibration.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

void checkAdministration(const TracerAdministration& administration)
{
    checkFinite("doseMBq", administration.doseMBq);
    checkFinite("injection", administration.injection.secondsSinceReferenceDate);
    checkFinite("acquisition", administration.acquisition.secondsSinceReferenceDate);
    checkFinite("halfLife", administration.halfLife);
}

}  // namespace

PlistValue SavedTracer::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("original", original.encode());
    encoder.encode("edited", edited.encode());
    return std::move(encoder).finish();
}

SavedTracer SavedTracer::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    return {decoder.decode<TracerAdministration>("original"), decoder.decode<TracerAdministration>("edited")};
}

void SavedTracer::check() const
{
    checkNested("original", [&] { checkAdministration(original); });
    checkNested("edited", [&] { checkAdministration(edited); });
}

void SavedTracer::applyTo(const Volume& volume) const
{
    const auto& calibration = volume.tracerCalibration();
    // An edit of other DICOM data is not this volume's.
    if (!calibration || !(original == calibration->original)) return;
    // Dose and decay enter into an SUV only, so another unit gets the neutral factor 1. The edited
    // administration is handed over in both cases.
    const float multiplier = isSUVUnit(volume.unit()) ? edited.suvMultiplier(original) : 1.0f;
    calibration->update(edited, multiplier);
}

}  // namespace cardenor
