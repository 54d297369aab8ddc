/*
 * Reads the single radiopharmaceutical item of a dataset into a dose and two times, lets one of
 * these be replaced by edited text, and works out the factor by which an SUV changes as a result.
 * An edit starts from text, which shows the present value, goes through applying, which parses the
 * new one into a copy, and ends in suvMultiplier, which compares that copy with the administration
 * first read. No method changes the object it is called on, so an edit that throws leaves the
 * earlier value intact.
 */
#include "volume/TracerAdministration.h"

#include <cmath>
#include <string>

#include "core/ImportError.h"
#include "core/NumberText.h"
#include "dicom/Dataset.h"
#include "volume/DicomDateTime.h"
#include "volume/SUVCalibration.h"

namespace cardenor {

namespace {

constexpr double megabecquerelsPerMillicurie = 37.0;

const char* const timeFormatMessage = "Enter time as HH:mm:ss.";
const char* const invalidTimeMessage = "Invalid time.";

// Keeps signs away from toInt, which would read "+5" as a number. An empty text gives true, so the
// caller tests for that itself.
bool isAsciiDigits(const QString& text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// An edited clock time "H:m" or "HH:mm:ss" on the day that `present` has in
// the zone.
Date editedTime(const QString& text, Date present, const QString& zone)
{
    // Empty pieces are kept so that "10:" or "10::30" reaches the check below and is refused.
    const QStringList pieces = text.split(u':', Qt::KeepEmptyParts);
    if (pieces.size() < 2 || pieces.size() > 3) throw ImportError(timeFormatMessage);
    for (const QString& piece : pieces)
        if (piece.isEmpty() || piece.size() > 2 || !isAsciiDigits(piece)) throw ImportError(timeFormatMessage);
    const int hours = pieces[0].toInt();
    const int minutes = pieces[1].toInt();
    if (hours > 23 || minutes > 59) throw ImportError(timeFormatMessage);
    const int seconds = pieces.size() == 3 ? pieces[2].toInt() : 0;
    if (seconds > 59) throw ImportError(invalidTimeMessage);

    const std::string zoneText = zone.toStdString();
    char clock[40];
    std::snprintf(clock, sizeof clock, "%02d%02d%02d", hours, minutes, seconds);
    // The day is taken in the same zone the clock is then read in, so an edit moves the time
    // within its own day. With "9:5" the text is that day followed by 090500.
    const std::optional<Date> date = dicomDateTime(studyDay(present, zoneText) + clock, zoneText);
    if (!date) throw ImportError(invalidTimeMessage);
    return *date;
}

}  // namespace

std::optional<TracerAdministration> TracerAdministration::fromDataset(const Dataset& dataset,
                                                                       std::optional<Date> reference)
{
    const std::vector<Dataset>* items = dataset.items(tags::radiopharmaceuticalInformationSequence);
    // A single dose and injection time cannot stand for several tracers, so two items give nothing
    // rather than the first one's values.
    if (!items || items->size() != 1 || !reference) return std::nullopt;
    const Dataset& item = items->front();
    const std::optional<double> dose = radionuclideDoseMBq(dataset, item);
    if (!dose) return std::nullopt;
    const std::optional<Date> injection = injectionTime(dataset, item, *reference);
    if (!injection || *injection > *reference) return std::nullopt;

    TracerAdministration administration;
    administration.doseMBq = *dose;
    administration.injection = *injection;
    administration.acquisition = *reference;
    // A missing half-life is no obstacle here: the 0 makes suvMultiplier throw for "START", while
    // "ADMIN" never uses it.
    administration.halfLife = double(item.floatValue(tags::radionuclideHalfLife).value_or(0));
    administration.correction = QString::fromStdString(dataset.string(tags::decayCorrection));
    administration.zone = QString::fromStdString(dataset.string(tags::timezoneOffsetFromUTC));
    return administration;
}

float TracerAdministration::suvMultiplier(const TracerAdministration& original) const
{
    // SUV is inversely proportional to the injected dose, so halving it from 370 to 185 MBq gives
    // a ratio of 2.
    double ratio = original.doseMBq / doseMBq;
    // With "START" the image activity refers to the scan, so the dose must be decayed over the
    // uptake interval as well. With "ADMIN" it refers to the injection, and the dose ratio alone
    // is enough.
    if (correction == u"START") {
        if (!(std::isfinite(halfLife) && halfLife > 0)) throw ImportError("Missing radionuclide half-life.");
        const double editedUptake = acquisition - injection;
        const double originalUptake = original.acquisition - original.injection;
        // A longer uptake leaves less of the dose at the scan and so raises the SUV: 600 s more at
        // a half-life of 6000 s multiplies it by 2^0.1, about 1.07.
        ratio *= std::exp2((editedUptake - originalUptake) / halfLife);
    } else if (correction != u"ADMIN") {
        throw ImportError("SUV editing requires a documented decay correction reference.");
    }
    const float multiplier = float(ratio);
    // Tested after narrowing, since a ratio that is positive as a double can still become zero as
    // a float. The negated form also catches NaN.
    if (!(std::isfinite(multiplier) && multiplier > 0))
        throw ImportError("Dose or uptake interval is outside the calculation range.");
    return multiplier;
}

QString TracerAdministration::text(TracerField field, const QString& doseUnit) const
{
    switch (field) {
    case TracerField::dose:
        return QString::fromStdString(
            fixedText(doseUnit == u"mCi" ? doseMBq / megabecquerelsPerMillicurie : doseMBq, 3));
    case TracerField::injected:
        return QString::fromStdString(clockTime(injection, zone.toStdString()));
    case TracerField::acquired:
        return QString::fromStdString(clockTime(acquisition, zone.toStdString()));
    }
    return {};
}

TracerAdministration TracerAdministration::applying(TracerField field, const QString& text,
                                                    const QString& doseUnit) const
{
    TracerAdministration result = *this;
    switch (field) {
    case TracerField::dose: {
        const std::optional<double> dose = parseDouble(text.toStdString());
        if (!dose || !std::isfinite(*dose) || !(*dose > 0)) throw ImportError("Enter a positive injected dose.");
        result.doseMBq = doseUnit == u"mCi" ? *dose * megabecquerelsPerMillicurie : *dose;
        break;
    }
    case TracerField::injected:
        result.injection = editedTime(text, injection, zone);
        break;
    case TracerField::acquired:
        result.acquisition = editedTime(text, acquisition, zone);
        break;
    }
    // Checked after any edit, as either time can break the order. Equal times pass, matching
    // fromDataset.
    if (result.acquisition < result.injection)
        throw ImportError("Acquisition must follow injection. Check both dates and times.");
    return result;
}

// The keys must stay the same as in decode, and a new field has to be added to both or it comes
// back with its default.
PlistValue TracerAdministration::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("doseMBq", doseMBq);
    encoder.encode("injection", injection);
    encoder.encode("acquisition", acquisition);
    encoder.encode("halfLife", halfLife);
    encoder.encode("correction", correction);
    encoder.encode("zone", zone);
    return std::move(encoder).finish();
}

TracerAdministration TracerAdministration::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    TracerAdministration administration;
    administration.doseMBq = decoder.decode<double>("doseMBq");
    administration.injection = decoder.decode<Date>("injection");
    administration.acquisition = decoder.decode<Date>("acquisition");
    administration.halfLife = decoder.decode<double>("halfLife");
    administration.correction = decoder.decode<QString>("correction");
    administration.zone = decoder.decode<QString>("zone");
    return administration;
}

}  // namespace cardenor
