#include "browser/WorkstationTheme.h"

#include <QStringList>

#include "preferences/StationPreferences.h"

namespace cardenor {

QFont workstationFont(double size)
{
    QFont font;
    font.setFamilies({workstationFontName, QStringLiteral("Helvetica Neue"), QStringLiteral("Helvetica"),
                      QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(size * 0.75);
    return font;
}

QFont workstationHeadlineFont() { return workstationFont(13); }
QFont workstationBodyFont() { return workstationFont(12); }
QFont workstationCaptionFont() { return workstationFont(11.5); }

// Completed by the series browser and theme work: each named choice gets
// its own colour; until then they share the default accent.
QColor workstationAccentColor(WorkstationAccent accent, const RGBTriple& rgb)
{
    if (accent == WorkstationAccent::custom) return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]));
    return QColor::fromRgbF(0.30f, 0.78f, 0.47f);
}

QColor accentColor(const StationConfiguration& configuration)
{
    return workstationAccentColor(configuration.accent, configuration.accentRGB());
}

QColor currentAccentColor() { return accentColor(StationPreferences::snapshot()); }

}  // namespace cardenor
