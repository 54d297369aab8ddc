/*
 * Chooses the text lines for the corners of a pane from the slice's metadata, the overlay settings
 * and the hide-patient-data switch, and gives a few layout values. Each list is built afresh in
 * display order with empty texts left out, and no state is kept. The switch affects the two top
 * corners only; the bottom one does not take it.
 */
#include "volume/DICOMCornerText.h"

#include <algorithm>
#include <utility>

#include "preferences/StationConfiguration.h"

namespace cardenor::DICOMCornerText {

QStringList topLeftLines(const ClinicalMetadata& metadata, const StationConfiguration& settings, bool hidePatientData)
{
    // Held in a variable because it is both the settings key and the mark that exempts this item
    // from hiding.
    const QString date = QStringLiteral("Acquisition Date");
    // The first text of each pair is the key given to `showsOverlay`, so rewording it changes
    // which setting is asked. An empty identifier stays empty, or its "ID " prefix would show
    // alone.
    const std::pair<QString, QString> items[] = {
        {date, metadata.date},
        {QStringLiteral("Patient Name"), metadata.patient},
        {QStringLiteral("Patient ID"), metadata.id.isEmpty() ? QString() : QStringLiteral("ID ") + metadata.id},
        {QStringLiteral("Age"), metadata.age},
        {QStringLiteral("Sex"), metadata.sex},
    };
    QStringList lines;
    for (const auto& [item, text] : items)
        if (settings.showsOverlay(item) && (!hidePatientData || item == date) && !text.isEmpty()) lines.append(text);
    return lines;
}

QStringList topRightLines(const ClinicalMetadata& metadata, const QString& secondSeries, const QString& processing,
                          const StationConfiguration& settings, bool hidePatientData)
{
    // Only the institution depends on a setting and on the switch; the other texts appear whenever
    // they are not empty.
    const bool institution = !hidePatientData && settings.showsOverlay(QStringLiteral("Hospital"));
    QStringList lines;
    for (const QString& text : {institution ? metadata.institution : QString(), metadata.series, secondSeries, processing})
        if (!text.isEmpty()) lines.append(text);
    return lines;
}

QStringList bottomLeftLines(const ClinicalMetadata& metadata, const std::optional<ImagePosition>& image,
                            const StationConfiguration& settings)
{
    QStringList lines;
    // The comparison with 0 also drops a thickness that is not a number.
    if (settings.showsOverlay(QStringLiteral("Slice Thickness")) && metadata.thickness && *metadata.thickness > 0)
        lines.append(QStringLiteral("Th: ") + settings.lengthText(*metadata.thickness, 2));
    if (settings.showsOverlay(QStringLiteral("Image Number")) && image)
        lines.append(QStringLiteral("Im: %1 / %2").arg(image->number).arg(image->count));
    return lines;
}

// A pane 400 wide gives (400 − 22) × 0.5 = 189; from a width of 24 downwards the result stays at
// 1.
double columnWidth(double paneWidth) { return std::max((paneWidth - 22) * 0.5, 1.0); }

double fontSize(const StationConfiguration& settings) { return settings.overlaySize == u"Small" ? 10 : 13; }

QString scanBadgeTitle(int row) { return row == 0 ? QStringLiteral("Current") : QStringLiteral("Prior"); }

}  // namespace cardenor::DICOMCornerText
