#include "theme/WorkstationTheme.h"

#include <QFontDatabase>

#include <array>

#include "preferences/StationConfiguration.h"
#include "theme/Theme.h"

namespace cardenor {

namespace {

struct NamedColor {
    const char16_t* name;
    int red, green, blue;
};

// The workstation's colour table. The green is the settings' default
// custom accent, so a new custom accent starts where the default was.
constexpr std::array<NamedColor, 6> colorTable{{
    {u"WorkstationAccent", 83, 213, 138},
    {u"AccentBlue", 64, 142, 250},
    {u"AccentTeal", 46, 184, 184},
    {u"AccentPurple", 158, 112, 235},
    {u"AccentPink", 236, 96, 160},
    {u"AccentOrange", 247, 146, 52},
}};

}  // namespace

QFont workstationFont(double size, const QStringList& installedFamilies)
{
    QFont font = installedFamilies.contains(workstationFontName) ? QFont(workstationFontName)
                                                                 : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(0.75 * size);
    return font;
}

QFont workstationFont(double size)
{
    // The installed families are asked once: the answer does not change
    // while the workstation runs, and the font is asked for on every paint.
    static const QStringList installed = [] {
        const QStringList all = QFontDatabase::families();
        return all.contains(workstationFontName) ? QStringList{workstationFontName} : QStringList{};
    }();
    return workstationFont(size, installed);
}

const QFont& workstationHeadlineFont()
{
    static const QFont font = workstationFont(13);
    return font;
}

const QFont& workstationBodyFont()
{
    static const QFont font = workstationFont(12);
    return font;
}

const QFont& workstationCaptionFont()
{
    static const QFont font = workstationFont(11.5);
    return font;
}

QColor workstationNamedColor(QStringView name)
{
    for (const NamedColor& entry : colorTable)
        if (name == QStringView(entry.name)) return QColor(entry.red, entry.green, entry.blue);
    return {};
}

QColor workstationAccentColor(WorkstationAccent accent, const RGBTriple& rgb)
{
    if (accent == WorkstationAccent::custom) return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]), 1.0f);
    if (accent == WorkstationAccent::green) return workstationNamedColor(u"WorkstationAccent");
    return workstationNamedColor(QStringLiteral("Accent") + rawValue(accent));
}

QColor accentColor(const StationConfiguration& configuration)
{
    return workstationAccentColor(configuration.accent, configuration.accentRGB());
}

// The running application's accent, which its theme takes from the settings.
QColor currentAccentColor() { return workstationAccent(); }

}  // namespace cardenor
