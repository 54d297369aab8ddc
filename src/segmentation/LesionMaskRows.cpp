// The statistics rows of a segmented lesion, shown as they are by statistics
// cards, the viewport, reports and exports.
#include <charconv>

#include "core/NumberText.h"
#include "preferences/SettingsTables.h"
#include "preferences/StationConfiguration.h"
#include "scene/Camera.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

// Stands in for an SUVpeak or TLG that cannot be given, so the row stays in its place instead of
// disappearing.
const QString emDash = QStringLiteral("—");

// "%.4g" in the C locale.
std::string generalText(double value, int precision)
{
    // std::to_chars writes no terminating zero, so the string is cut at the returned end pointer.
    // With the four digits asked for below, even a text such as -1.234e-308 takes far less than 64
    // characters.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    return std::string(buffer, end);
}

// The rows are joined and lower-cased first, so one of these names counts wherever it stands
// within a row and in either case.
bool isFDG(const Volume& volume)
{
    const QString tracer = volume.tracerRows().join(QLatin1Char(' ')).toLower();
    return tracer.contains(u"fdg") || tracer.contains(u"fludeoxyglucose") || tracer.contains(u"fluorodeoxyglucose");
}

}  // namespace

QString statisticText(double value, const QString& unit, const QString& lengthUnit)
{
    // Only millimetres are handed to lengthText together with the chosen length unit; values in
    // other units are printed in the unit they come with.
    if (unit == u"mm") return lengthText(float(value), 2, lengthUnit);
    // Two decimals would turn a tiny volume into 0.00, so 0.004567 cm³ keeps four significant
    // digits instead. Exactly zero is left out of this case and still reads "0.00 cm³".
    const bool small = unit == u"cm³" && value > 0 && value < 0.01;
    QString text = QString::fromStdString(small ? generalText(value, 4) : fixedText(value, 2));
    if (!unit.isEmpty()) text += QLatin1Char(' ') + unit;
    return text;
}

std::vector<LesionMask::Row> LesionMask::statisticsRows(const StationConfiguration& station) const
{
    return rows(axes, false, station);
}

std::vector<LesionMask::Row> LesionMask::sliceStatisticsRows(const Camera& camera, const StationConfiguration& station) const
{
    // Only the calipers are measured anew in the camera's plane. Volume, mean and the other
    // figures come from the same members as in the whole-lesion rows.
    return rows(axesInPlane(camera.normal, camera.center), true, station);
}

std::vector<LesionMask::Row> LesionMask::rows(const std::vector<LesionLine>& calipers, bool slice,
                                              const StationConfiguration& station) const
{
    const auto text = [&station](double value, const QString& unit) {
        return statisticText(value, unit, station.lengthUnit);
    };
    // Caliper lengths are held in millimetres. With "cm" they are divided by 10, so 23.4 mm reads
    // 2.3 cm; any other setting shows millimetres.
    const bool centimetres = station.lengthUnit == u"cm";
    const double factor = centimetres ? 10 : 1;
    const QString lengthUnit = centimetres ? QStringLiteral("cm") : QStringLiteral("mm");
    // Both calipers are needed, since the long and the short one are read by index; with any other
    // count their rows are left out.
    const bool hasCalipers = calipers.size() == 2;
    Row caliperRow;
    if (hasCalipers) {
        // "%.1f × %.1f " and the unit, for the whole lesion and a slice alike.
        caliperRow = {slice ? QStringLiteral("Slice L × S") : QStringLiteral("L × S"),
                      QString::fromStdString(fixedText(calipers[0].length() / factor, 1)) + QStringLiteral(" × ") +
                          QString::fromStdString(fixedText(calipers[1].length() / factor, 1)) + QLatin1Char(' ') +
                          lengthUnit};
    }

    // An empty mask has no statistics to show, so this returns before the mode or any mean,
    // minimum or maximum is looked at.
    if (cells.empty()) return {{QStringLiteral("Volume"), QStringLiteral("0.00 cm³")}, {QStringLiteral("Eligible voxels"), QStringLiteral("0")}};

    const QString hu = QStringLiteral("HU");
    std::vector<Row> result;
    switch (settings.mode) {
    case SegmentationMode::lesion:
    case SegmentationMode::node:
    case SegmentationMode::contour:
        if (hasCalipers) result.push_back(caliperRow);
        result.push_back({QStringLiteral("Volume"), text(volumeML, QStringLiteral("cm³"))});
        result.push_back({QStringLiteral("Mean"), text(mean, hu)});
        result.push_back({QStringLiteral("Min"), text(minimum, hu)});
        result.push_back({QStringLiteral("Max"), text(maximum, hu)});
        // Without a diameter the row is dropped, not shown with a dash.
        if (spatialDiameter) result.push_back({QStringLiteral("3D diameter"), text(*spatialDiameter, QStringLiteral("mm"))});
        break;
    case SegmentationMode::lung:
        if (hasCalipers) {
            // The lung rows give each caliper its own row through statisticText, so they follow
            // lengthText's format and not the one-decimal pair of caliperRow.
            result.push_back({slice ? QStringLiteral("Slice L") : QStringLiteral("Maximum"),
                              text(calipers[0].length(), QStringLiteral("mm"))});
            result.push_back({slice ? QStringLiteral("Slice S") : QStringLiteral("Perpendicular"),
                              text(calipers[1].length(), QStringLiteral("mm"))});
        }
        // The same volume in two units: 1 mL is 1 cm³ or 1000 mm³, so 0.523 mL gives "523.00 mm³"
        // and then "0.52 cm³".
        result.push_back({QStringLiteral("Volume"), text(1000 * volumeML, QStringLiteral("mm³"))});
        result.push_back({QStringLiteral("Volume"), text(volumeML, QStringLiteral("cm³"))});
        result.push_back({QStringLiteral("Mean"), text(mean, hu)});
        break;
    case SegmentationMode::uptake: {
        // The mask keeps its statistics in the source's own unit. They are scaled only here, so
        // another normalization in the station settings changes the rows without segmenting again.
        const Calibration display = source->suvDisplay(station.normalization);
        const double scale = display.factor;
        // Decides both the labels and the set of rows: without an SUV unit the plain names are
        // used, and SUVpeak and TLG are left out.
        const bool suv = isSUVUnit(display.unit);
        result.push_back({suv ? QStringLiteral("SUVmax") : QStringLiteral("Max"), text(maximum * scale, display.unit)});
        result.push_back({suv ? QStringLiteral("SUVmean") : QStringLiteral("Mean"), text(mean * scale, display.unit)});
        if (suv)
            result.push_back({QStringLiteral("SUVpeak"), peak ? text(*peak * scale, display.unit) : emDash});
        result.push_back({suv ? QStringLiteral("MTV") : QStringLiteral("Volume"), text(volumeML, QStringLiteral("cm³"))});
        if (suv) {
            // TLG is given only for an FDG volume stored as SUVbw; otherwise its row shows the
            // dash. It is scaled by the administration factor alone, not by the display scale:
            // with a factor of 1, a mean of 4 over 10 mL gives "40.00 g".
            const bool glycolysis = source->unit() == u"SUVbw" && isFDG(*source);
            result.push_back({QStringLiteral("TLG"), glycolysis ? text(display.administrationFactor * mean * volumeML, QStringLiteral("g")) : emDash});
        }
        if (hasCalipers) result.push_back(caliperRow);
        break;
    }
    }

    if (slice && huDistribution) {
        const auto huText = [](double value) { return QString::fromStdString(fixedText(value, 2)) + QStringLiteral(" HU"); };
        // The lesion, node and contour modes have already added Min and Max, while the lung mode
        // has not. Looking for the Min row keeps the pair from appearing twice.
        if (std::none_of(result.begin(), result.end(), [](const Row& row) { return row.first == u"Min"; })) {
            result.push_back({QStringLiteral("Min"), huText(minimum)});
            result.push_back({QStringLiteral("Max"), huText(maximum)});
        }
        result.push_back({QStringLiteral("Median"), huText(huDistribution->median)});
        result.push_back({QStringLiteral("SD"), huText(huDistribution->sd)});
        result.push_back({QStringLiteral("Sum"), huText(huDistribution->sum)});
    }
    return result;
}

}  // namespace cardenor
