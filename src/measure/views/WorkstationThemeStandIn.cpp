#include "measure/views/WorkstationThemeStandIn.h"

#include <QStringList>

namespace cardenor {

namespace {

// The "HelveticaNeue" family through fontconfig's substitutes; sizes of the
// design in logical pixels, handed to Qt as points.
QFont workstationFont(double size)
{
    QFont font;
    font.setFamilies({QStringLiteral("HelveticaNeue"), QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(size * 0.75);
    return font;
}

}  // namespace

// Completed by the series browser and theme work.
QFont workstationBodyFont() { return workstationFont(12); }
QFont workstationCaptionFont() { return workstationFont(11.5); }
// Completed by the series browser and theme work: the accent chosen in the
// settings; until then the default green.
QColor currentAccentColor() { return QColor::fromRgbF(0.30f, 0.78f, 0.47f); }

}  // namespace cardenor
