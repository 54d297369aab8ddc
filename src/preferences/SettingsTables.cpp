/*
 * Holds the label tables of the settings and derives shortcut texts and storage paths. The tables
 * are built at first use and handed out by reference. Their labels double as keys:
 * StationConfiguration compares metric names and stripped fields as plain text, so a changed
 * spelling no longer matches records already stored.
 */
#include "preferences/SettingsTables.h"

#include <QFileInfo>

#include "platform/Folders.h"

namespace cardenor {

const QStringList& overlayItems()
{
    static const QStringList items{
        QStringLiteral("Hospital"),         QStringLiteral("Patient Name"),    QStringLiteral("Patient ID"),
        QStringLiteral("Age"),              QStringLiteral("Sex"),             QStringLiteral("Acquisition Date"),
        QStringLiteral("Slice Thickness"),  QStringLiteral("Image Number"),
    };
    return items;
}

const std::vector<MetricGroup>& metricGroups()
{
    // `visibleStatistics` builds the same group + "." + metric text, as in "CT.Mean HU", and must
    // use these spellings.
    static const std::vector<MetricGroup> groups{
        {QStringLiteral("PET/SPECT"),
         {QStringLiteral("SUVmax"), QStringLiteral("SUVmean"), QStringLiteral("SUVpeak"), QStringLiteral("MTV"),
          QStringLiteral("TLG")}},
        {QStringLiteral("CT"),
         {QStringLiteral("Area/Volume"), QStringLiteral("Mean HU"), QStringLiteral("Median HU"), QStringLiteral("SD"),
          QStringLiteral("Min/Max HU"), QStringLiteral("Sum")}},
        {QStringLiteral("MR"), {QStringLiteral("Mean Signal"), QStringLiteral("SD Signal")}},
    };
    return groups;
}

const std::map<QString, std::uint32_t>& strippedFieldTags()
{
    // For example, 0x0008103E is group 0008, element 103E.
    static const std::map<QString, std::uint32_t> tags{
        {QStringLiteral("Patient Name"), 0x00100010u},        {QStringLiteral("Patient ID"), 0x00100020u},
        {QStringLiteral("Birth Date"), 0x00100030u},          {QStringLiteral("Institution Name"), 0x00080080u},
        {QStringLiteral("Accession Number"), 0x00080050u},    {QStringLiteral("Referring Physician"), 0x00080090u},
        {QStringLiteral("Patient Age"), 0x00101010u},         {QStringLiteral("Patient Sex"), 0x00100040u},
        {QStringLiteral("Study Description"), 0x00081030u},   {QStringLiteral("Series Description"), 0x0008103Eu},
    };
    return tags;
}

bool isSUVUnit(const QString& unit)
{
    return unit == u"SUVbw" || unit == u"SUL" || unit == u"SUVbsa";
}

std::optional<QString> shortcutText(const ShortcutKeyEvent& event)
{
    QString keyText;
    switch (event.key) {
    // Both keys yield one glyph, so a binding cannot tell them apart.
    case Qt::Key_Backspace:
    case Qt::Key_Delete: keyText = QStringLiteral("⌫"); break;
    case Qt::Key_Escape: keyText = QStringLiteral("Esc"); break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: return std::nullopt;
    default: {
        // Printable keys carry their character's code; special keys lie above
        // Unicode's range.
        if (event.key <= 0 || event.key > 0x10FFFF) return std::nullopt;
        const char32_t code = char32_t(event.key);
        keyText = QString::fromUcs4(&code, 1).toUpper();
        const QList<uint> codePoints = keyText.toUcs4();
        // Upper-casing can lengthen the text: "ß" becomes "SS", two code points, and is refused.
        // Counting code points instead of QChars keeps characters that need a surrogate pair.
        if (codePoints.size() != 1 || QChar::category(char32_t(codePoints.front())) == QChar::Other_Control)
            return std::nullopt;
    }
    }
    QString text;
    // Ctrl+Shift+R comes out as "⇧⌘R". The fixed order matters because bindings are stored as
    // text; other flags, such as the keypad's, leave no trace.
    if (event.modifiers & Qt::MetaModifier) text += QStringLiteral("⌃");
    if (event.modifiers & Qt::AltModifier) text += QStringLiteral("⌥");
    if (event.modifiers & Qt::ShiftModifier) text += QStringLiteral("⇧");
    if (event.modifiers & Qt::ControlModifier) text += QStringLiteral("⌘");
    return text + keyText;
}

QString databaseFolderIn(const QString& dataFolder)
{
    const QString legacy = dataFolder + QStringLiteral("/Nerith Viewer");
    // `exists` follows links and is false for a dangling one, so the second test still picks a
    // link whose target is absent, for instance on an unmounted drive.
    if (QFileInfo::exists(legacy) || QFileInfo(legacy).isSymLink()) return legacy;
    return dataFolder + QStringLiteral("/Cardenor");
}

QString defaultDatabaseFolder()
{
    // A folder that appears later does not change the answer until the next start.
    static const QString folder = databaseFolderIn(genericDataFolder());
    return folder;
}

}  // namespace cardenor
