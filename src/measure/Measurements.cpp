/*
 * Prepares a mark's statistics for display by rescaling the values and turning them into labelled
 * text rows. A caller that shows another normalisation passes the result of scaled() to
 * statisticsRows(), which does no scaling itself. The rows depend on the target volume's detector
 * view first and on the display unit second, and their numbers go through valueText(), which
 * handles missing values and the change to centimetres.
 */
#include "measure/Measurements.h"

#include "core/NumberText.h"
#include "measure/ImageMeasurement.h"
#include "preferences/SettingsTables.h"
#include "volume/Volume.h"

namespace cardenor {

Measurements Measurements::scaled(float valueScale, const std::optional<QString>& unit, float tlgScale) const
{
    if (!unit || (valueScale == 1 && tlgScale == 1)) return *this;
    // Works on a copy, so the stored statistics stay in their own unit and can be scaled again
    // from the same base.
    Measurements copy = *this;
    for (Float2& sample : copy.profile) sample.y *= valueScale;
    if (copy.distribution) {
        RegionStatistics& d = *copy.distribution;
        const double scale = valueScale;
        d.mean *= scale;
        d.median *= scale;
        d.sd *= scale;
        d.minimum *= scale;
        d.maximum *= scale;
        d.sum *= scale;
    }
    if (copy.peak) *copy.peak *= valueScale;
    // TLG has a factor of its own, so a caller must supply both scales; valueScale does not reach
    // it.
    if (copy.tlg) *copy.tlg *= tlgScale;
    return copy;
}

std::vector<Measurements::Row> Measurements::statisticsRows(const ImageMeasurement& mark,
                                                             const std::optional<Measurements>& measurements,
                                                             const QString& unit, const QString& lengthUnit)
{
    struct Value {
        QString label;
        std::optional<double> value;
        QString unit;
    };
    // Null when there are no measurements or no distribution yet. `of` then yields no value, so
    // the rows still appear, with a dash.
    const RegionStatistics* d = measurements && measurements->distribution ? &*measurements->distribution : nullptr;
    const auto of = [d](double RegionStatistics::*field) -> std::optional<double> {
        if (!d) return std::nullopt;
        return d->*field;
    };

    const bool path = mark.tool == DrawTool::openPolygon;
    const bool sphere = mark.tool == DrawTool::voi;
    // The size comes from the mark itself, not from the measurements, so it does not wait for the
    // statistics.
    Value size{path ? QStringLiteral("Length") : sphere ? QStringLiteral("Volume") : QStringLiteral("Area"),
               mark.extent(), path ? QStringLiteral("mm") : sphere ? QStringLiteral("mm³") : QStringLiteral("mm²")};

    std::vector<Value> values;
    // The reference keeps the temporary optional alive to the end of the method.
    const auto& detector = mark.targetVolume ? mark.targetVolume->detectorView() : std::nullopt;
    if (detector) {
        // Without calibrated spacing the size is in pixels. valueText() converts only millimetre
        // units, so the "cm" setting leaves it alone.
        if (!detector->calibratedSpacing) size.unit = path ? QStringLiteral("px") : QStringLiteral("px²");
        const bool counts = unit.toLower() == u"counts";
        values = {size,
                  {counts ? QStringLiteral("Total Counts") : QStringLiteral("Total"), of(&RegionStatistics::sum), unit},
                  {counts ? QStringLiteral("Mean Counts") : QStringLiteral("Mean"), of(&RegionStatistics::mean), unit},
                  {counts ? QStringLiteral("Max Counts") : QStringLiteral("Max"), of(&RegionStatistics::maximum), unit},
                  {QStringLiteral("SD"), of(&RegionStatistics::sd), unit}};
    } else if (isSUVUnit(unit)) {
        const auto peak = measurements && measurements->peak ? std::optional<double>(*measurements->peak) : std::nullopt;
        const auto mtv = measurements && measurements->mtv ? std::optional<double>(*measurements->mtv) : std::nullopt;
        values = {size,
                  {QStringLiteral("SUVmax"), of(&RegionStatistics::maximum), unit},
                  {QStringLiteral("SUVmean"), of(&RegionStatistics::mean), unit},
                  {QStringLiteral("SUVpeak"), peak, unit},
                  {QStringLiteral("MTV"), mtv, QStringLiteral("cm³")}};
        // Unlike the other rows, TLG is left out when it has no value, so the row count varies
        // here.
        if (measurements && measurements->tlg) values.push_back({QStringLiteral("TLG"), *measurements->tlg, QStringLiteral("g")});
    } else {
        values = {size,
                  {QStringLiteral("Mean"), of(&RegionStatistics::mean), unit},
                  {QStringLiteral("Median"), of(&RegionStatistics::median), unit},
                  {QStringLiteral("SD"), of(&RegionStatistics::sd), unit},
                  {QStringLiteral("Min"), of(&RegionStatistics::minimum), unit},
                  {QStringLiteral("Max"), of(&RegionStatistics::maximum), unit},
                  {QStringLiteral("Sum"), of(&RegionStatistics::sum), unit}};
    }

    std::vector<Row> rows;
    rows.reserve(values.size());
    for (Value& value : values) rows.emplace_back(std::move(value.label), valueText(value.value, value.unit, lengthUnit));
    return rows;
}

QString Measurements::valueText(std::optional<double> value, const QString& unit, const QString& lengthUnit)
{
    if (!value) return QStringLiteral("—");
    double divisor = 1;
    QString shown = unit;
    if (lengthUnit == u"cm") {
        // The divisor follows the power of the unit: 250 mm² becomes "2.50 cm²" and 1500 mm³
        // becomes "1.50 cm³".
        divisor = unit == u"mm" ? 10 : unit == u"mm²" ? 100 : unit == u"mm³" ? 1000 : 1;
        // Only the letters are replaced, so the exponent stays. The check keeps units that were
        // not converted from being relabelled.
        if (divisor != 1) shown.replace(QStringLiteral("mm"), QStringLiteral("cm"));
    }
    return QString::fromStdString(fixedText(*value / divisor, 2)) + u' ' + shown;
}

}  // namespace cardenor
