/*
 * Turns the station's settings record into a keyed property-list value and back, and answers
 * questions that need several fields at once. `decode` and `encode` name the same keys, and the
 * JSON forms merely wrap them, so a new field has to be added to both. Small converters handle
 * colours, UUIDs, accents and string maps, and conversion errors get the name of their key on the
 * way out. The remaining methods work on the record in memory: they resolve or save the accent,
 * format lengths, and filter statistics rows by modality and hidden metrics.
 */
#include "preferences/StationConfiguration.h"

#include "core/NumberText.h"
#include "core/Uuid.h"
#include "platform/PlistJson.h"
#include "platform/KeyedCoding.h"
#include "platform/ValueCoding.h"
#include "preferences/SettingsTables.h"

namespace cardenor {

namespace {

// Shared by `decode` and `encode`, since this key is the one that may be absent.
const QString selectedAccentKey = QStringLiteral("selectedAccentID");

// The text is checked before Qt parses it, because `QUuid::fromString` answers bad text with a
// null UUID instead of an error, and a broken id would then pass as a real one.
QUuid decodeAccentUuid(const PlistValue& value)
{
    const auto canonical = canonicalUuidText(value.stringValue().toStdString());
    if (!canonical) throw CodingError("Attempted to decode UUID from invalid UUID string.");
    return QUuid::fromString(QString::fromStdString(*canonical));
}

// Qt's default text has braces and lower-case digits; the stored form has neither.
PlistValue encodeUuid(const QUuid& id) { return PlistValue(id.toString(QUuid::WithoutBraces).toUpper()); }

RGBTriple decodeRGB(const PlistValue& value)
{
    const PlistArray& array = value.arrayValue();
    // The count has to be settled before the three elements are indexed; a shorter or longer array
    // is an error, not a colour padded or cut to size.
    if (array.size() != 3) throw CodingError("Expected three colour components");
    return {plistCast<double>(array[0]), plistCast<double>(array[1]), plistCast<double>(array[2])};
}

PlistValue encodeRGB(const RGBTriple& rgb)
{
    return PlistValue(PlistArray{PlistValue(rgb[0]), PlistValue(rgb[1]), PlistValue(rgb[2])});
}

std::map<QString, QString> decodeStringMap(const PlistValue& value)
{
    std::map<QString, QString> result;
    for (const auto& [key, item] : value.dictValue()) result.emplace(key, item.stringValue());
    return result;
}

PlistValue encodeStringMap(const std::map<QString, QString>& map)
{
    PlistDict dict;
    for (const auto& [key, item] : map) dict.emplace(key, PlistValue(item));
    return PlistValue(std::move(dict));
}

// Throws when the id is no valid UUID or the colour does not have three components. The caller
// wraps the error under the list's key, so a bad id reads: Key "savedAccents": Attempted to decode
// UUID from invalid UUID string.
NamedAccent decodeNamedAccent(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    NamedAccent accent;
    accent.id = decodeAccentUuid(decoder.decode<PlistValue>(QStringLiteral("id")));
    accent.name = decoder.decode<QString>(QStringLiteral("name"));
    accent.rgb = decodeRGB(decoder.decode<PlistValue>(QStringLiteral("rgb")));
    return accent;
}

PlistValue encodeNamedAccent(const NamedAccent& accent)
{
    KeyedEncoder encoder;
    encoder.encode(QStringLiteral("id"), encodeUuid(accent.id));
    encoder.encode(QStringLiteral("name"), accent.name);
    encoder.encode(QStringLiteral("rgb"), encodeRGB(accent.rgb));
    return std::move(encoder).finish();
}

// Decodes a required key with a conversion, naming the key in the error.
template <typename F>
auto required(const KeyedDecoder& decoder, const QString& key, F convert)
{
    // Fetched outside the try block, so an error from the lookup itself passes through without a
    // second prefix.
    const PlistValue value = decoder.decode<PlistValue>(key);
    try {
        return convert(value);
    } catch (const CodingError& error) {
        // A colour with two components, for example, ends up as: Key "customAccentRGB": Expected
        // three colour components.
        throw CodingError("Key \"" + key.toStdString() + "\": " + error.what());
    }
}

}  // namespace

// The storage folder depends on the computer, so it is looked up at construction. `decode` starts
// from such a record too and then replaces the folder with the stored path.
StationConfiguration::StationConfiguration() : databasePath(defaultDatabaseFolder()) {}

// The values are in the form `shortcutText` produces, with upper-case letters and modifier glyphs
// before the key, so that a key press can be compared with them as text. "⌘R" is what Ctrl+R
// yields under Qt's modifiers here.
std::map<QString, QString> StationConfiguration::defaultKeys()
{
    return {
        {QStringLiteral("Zoom"), QStringLiteral("Z")},
        {QStringLiteral("Pan"), QStringLiteral("M")},
        {QStringLiteral("Window / Level"), QStringLiteral("W")},
        {QStringLiteral("VOI"), QStringLiteral("R")},
        {QStringLiteral("Measure"), QStringLiteral("L")},
        {QStringLiteral("Segmentation"), QStringLiteral("S")},
        {QStringLiteral("Toggle Fusion"), QStringLiteral("F")},
        {QStringLiteral("Hide Viewport Overlays"), QStringLiteral("T")},
        {QStringLiteral("Toggle Crosshairs"), QStringLiteral("H")},
        {QStringLiteral("Reset Orientation"), QStringLiteral("⌘R")},
        {QStringLiteral("Clear All"), QStringLiteral("⌘⌫")},
        {QStringLiteral("Cancel Tool"), QStringLiteral("Esc")},
        {QStringLiteral("Import DICOM"), QStringLiteral("⌘O")},
        {QStringLiteral("Close Study"), QStringLiteral("⌘W")},
        {QStringLiteral("Unfuse"), QStringLiteral("X")},
    };
}

// The digits are text, not numbers, because the map is stored as a dictionary with string keys.
std::map<QString, QString> StationConfiguration::defaultNumberPresets()
{
    return {
        {QStringLiteral("1"), QStringLiteral("Soft Tissue")},
        {QStringLiteral("2"), QStringLiteral("Bone")},
        {QStringLiteral("3"), QStringLiteral("Liver")},
        {QStringLiteral("4"), QStringLiteral("Lung")},
    };
}

// Each label here is also a key of `strippedFieldTags`, which gives its DICOM tag. That table's
// age, sex, study description and series description are left out of the default.
std::set<QString> StationConfiguration::defaultStripped()
{
    return {QStringLiteral("Patient Name"),     QStringLiteral("Patient ID"),       QStringLiteral("Birth Date"),
            QStringLiteral("Institution Name"), QStringLiteral("Accession Number"), QStringLiteral("Referring Physician")};
}

// Fills a local record and returns it at the end, so an error thrown halfway leaves the caller
// without a partly read record. The key texts are the stored format: renaming a member is
// harmless, renaming its key is not.
StationConfiguration StationConfiguration::decode(const PlistValue& value)
{
    const KeyedDecoder d(value);
    StationConfiguration c;
    const auto string = [&](const char* key) { return d.decode<QString>(QString::fromLatin1(key)); };
    const auto boolean = [&](const char* key) { return d.decode<bool>(QString::fromLatin1(key)); };
    const auto integer = [&](const char* key) { return d.decode<std::int64_t>(QString::fromLatin1(key)); };
    const auto real = [&](const char* key) { return d.decode<double>(QString::fromLatin1(key)); };
    const auto stringSet = [&](const char* key) { return d.decode<std::set<QString>>(QString::fromLatin1(key)); };
    // String maps go through `required` because a local function converts them; that way their
    // errors carry the key as well.
    const auto stringMap = [&](const char* key) { return required(d, QString::fromLatin1(key), decodeStringMap); };

    c.theme = string("theme");
    c.startup = string("startup");
    c.accent = d.decode<WorkstationAccent>(QStringLiteral("accent"));
    c.customAccentRGB = required(d, QStringLiteral("customAccentRGB"), decodeRGB);
    // One unreadable accent fails the whole list, and with it the record, instead of being dropped
    // silently. The order of the list is kept.
    c.savedAccents = required(d, QStringLiteral("savedAccents"), [](const PlistValue& v) {
        std::vector<NamedAccent> accents;
        for (const PlistValue& item : v.arrayValue()) accents.push_back(decodeNamedAccent(item));
        return accents;
    });
    // The one key tested for presence, since `encode` leaves it out when no saved accent is
    // selected. Whether the id belongs to a saved accent is not checked here;
    // `selectedSavedAccent` copes with an id that matches none.
    if (d.contains(selectedAccentKey)) c.selectedAccentID = required(d, selectedAccentKey, decodeAccentUuid);
    c.security = boolean("security");
    c.archives = boolean("archives");
    c.corrected = boolean("corrected");
    c.lengthUnit = string("lengthUnit");
    c.doseUnit = string("doseUnit");
    c.normalization = string("normalization");
    c.fps = integer("fps");
    c.grids = stringMap("grids");
    c.hiddenOverlays = stringSet("hiddenOverlays");
    c.overlaySize = string("overlaySize");
    c.gap = real("gap");
    c.lineWidth = real("lineWidth");
    c.natural = boolean("natural");
    c.sensitivity = real("sensitivity");
    c.right = string("right");
    c.middle = string("middle");
    c.button4 = string("button4");
    c.button5 = string("button5");
    c.shortcutSchema = integer("shortcutSchema");
    c.keys = stringMap("keys");
    c.databasePath = string("databasePath");
    c.cleanup = string("cleanup");
    c.importMode = string("importMode");
    c.removable = boolean("removable");
    c.exportPath = string("exportPath");
    c.format = string("format");
    c.burn = boolean("burn");
    c.stripped = stringSet("stripped");
    c.hiddenMetrics = stringSet("hiddenMetrics");
    c.showDeauville = boolean("showDeauville");
    c.fixedThreshold = boolean("fixedThreshold");
    c.lungMin = real("lungMin");
    c.lungMax = real("lungMax");
    c.lut = string("lut");
    c.suvMin = real("suvMin");
    c.suvMax = real("suvMax");
    c.favorites = stringSet("favorites");
    c.numberPresets = stringMap("numberPresets");
    c.thinCT = boolean("thinCT");
    c.smoothVRT = boolean("smoothVRT");
    c.ctStartup = string("ctStartup");
    c.mrGrid = boolean("mrGrid");
    c.mrContrast = boolean("mrContrast");
    c.mrSync = boolean("mrSync");
    c.adcColor = string("adcColor");
    c.balance = real("balance");
    c.tissuePreset = string("tissuePreset");
    c.quality = string("quality");
    c.computeEngine = d.decode<ComputeEngine>(QStringLiteral("computeEngine"));
    c.savedFilterCurves = d.decode<std::vector<VRTFilterCurve>>(QStringLiteral("savedFilterCurves"));
    c.customVRTTransfers = d.decode<std::vector<CustomVRTTransfer>>(QStringLiteral("customVRTTransfers"));
    c.tableSuppression = boolean("tableSuppression");
    c.zeroVeil = boolean("zeroVeil");
    c.rotationSensitivity = real("rotationSensitivity");
    c.cineStep = real("cineStep");
    return c;
}

// Writes under the keys that `decode` reads. A field missing here would be lost at the next save,
// and `decode` would not find its key.
PlistValue StationConfiguration::encode() const
{
    KeyedEncoder e;
    e.encode(QStringLiteral("theme"), theme);
    e.encode(QStringLiteral("startup"), startup);
    e.encode(QStringLiteral("accent"), rawValue(accent));
    e.encode(QStringLiteral("customAccentRGB"), encodeRGB(customAccentRGB));
    PlistArray accents;
    for (const NamedAccent& named : savedAccents) accents.push_back(encodeNamedAccent(named));
    e.encode(QStringLiteral("savedAccents"), PlistValue(std::move(accents)));
    // Left out instead of written as an empty text, which `decode` would try to read as a UUID.
    if (selectedAccentID) e.encode(selectedAccentKey, encodeUuid(*selectedAccentID));
    e.encode(QStringLiteral("security"), security);
    e.encode(QStringLiteral("archives"), archives);
    e.encode(QStringLiteral("corrected"), corrected);
    e.encode(QStringLiteral("lengthUnit"), lengthUnit);
    e.encode(QStringLiteral("doseUnit"), doseUnit);
    e.encode(QStringLiteral("normalization"), normalization);
    e.encode(QStringLiteral("fps"), fps);
    e.encode(QStringLiteral("grids"), encodeStringMap(grids));
    e.encode(QStringLiteral("hiddenOverlays"), toPlist(hiddenOverlays));
    e.encode(QStringLiteral("overlaySize"), overlaySize);
    e.encode(QStringLiteral("gap"), gap);
    e.encode(QStringLiteral("lineWidth"), lineWidth);
    e.encode(QStringLiteral("natural"), natural);
    e.encode(QStringLiteral("sensitivity"), sensitivity);
    e.encode(QStringLiteral("right"), right);
    e.encode(QStringLiteral("middle"), middle);
    e.encode(QStringLiteral("button4"), button4);
    e.encode(QStringLiteral("button5"), button5);
    e.encode(QStringLiteral("shortcutSchema"), shortcutSchema);
    e.encode(QStringLiteral("keys"), encodeStringMap(keys));
    e.encode(QStringLiteral("databasePath"), databasePath);
    e.encode(QStringLiteral("cleanup"), cleanup);
    e.encode(QStringLiteral("importMode"), importMode);
    e.encode(QStringLiteral("removable"), removable);
    e.encode(QStringLiteral("exportPath"), exportPath);
    e.encode(QStringLiteral("format"), format);
    e.encode(QStringLiteral("burn"), burn);
    e.encode(QStringLiteral("stripped"), toPlist(stripped));
    e.encode(QStringLiteral("hiddenMetrics"), toPlist(hiddenMetrics));
    e.encode(QStringLiteral("showDeauville"), showDeauville);
    e.encode(QStringLiteral("fixedThreshold"), fixedThreshold);
    e.encode(QStringLiteral("lungMin"), lungMin);
    e.encode(QStringLiteral("lungMax"), lungMax);
    e.encode(QStringLiteral("lut"), lut);
    e.encode(QStringLiteral("suvMin"), suvMin);
    e.encode(QStringLiteral("suvMax"), suvMax);
    e.encode(QStringLiteral("favorites"), toPlist(favorites));
    e.encode(QStringLiteral("numberPresets"), encodeStringMap(numberPresets));
    e.encode(QStringLiteral("thinCT"), thinCT);
    e.encode(QStringLiteral("smoothVRT"), smoothVRT);
    e.encode(QStringLiteral("ctStartup"), ctStartup);
    e.encode(QStringLiteral("mrGrid"), mrGrid);
    e.encode(QStringLiteral("mrContrast"), mrContrast);
    e.encode(QStringLiteral("mrSync"), mrSync);
    e.encode(QStringLiteral("adcColor"), adcColor);
    e.encode(QStringLiteral("balance"), balance);
    e.encode(QStringLiteral("tissuePreset"), tissuePreset);
    e.encode(QStringLiteral("quality"), quality);
    e.encode(QStringLiteral("computeEngine"), toPlist(computeEngine));
    e.encode(QStringLiteral("savedFilterCurves"), toPlist(savedFilterCurves));
    e.encode(QStringLiteral("customVRTTransfers"), toPlist(customVRTTransfers));
    e.encode(QStringLiteral("tableSuppression"), tableSuppression);
    e.encode(QStringLiteral("zeroVeil"), zeroVeil);
    e.encode(QStringLiteral("rotationSensitivity"), rotationSensitivity);
    e.encode(QStringLiteral("cineStep"), cineStep);
    // `finish` is called on an rvalue and may take the encoder's contents, so it has to come after
    // the last `encode`.
    return std::move(e).finish();
}

// JSON is an outer form around the same property-list value, so both forms share their keys and
// checks.
StationConfiguration StationConfiguration::decodeJSON(const QByteArray& json) { return decode(parseJson(json)); }

QByteArray StationConfiguration::encodeJSON() const { return writeJson(encode()); }

std::optional<NamedAccent> StationConfiguration::selectedSavedAccent() const
{
    // The id counts only while the accent is `custom`. It may remain set after a switch to a
    // built-in accent and has no effect then.
    if (accent != WorkstationAccent::custom || !selectedAccentID) return std::nullopt;
    for (const NamedAccent& named : savedAccents)
        if (named.id == *selectedAccentID) return named;
    return std::nullopt;
}

// When `custom` is chosen but no saved accent matches, the name shown is the raw value of `custom`
// itself.
QString StationConfiguration::accentName() const
{
    if (const auto named = selectedSavedAccent()) return named->name;
    return rawValue(accent);
}

RGBTriple StationConfiguration::accentRGB() const
{
    if (const auto named = selectedSavedAccent()) return named->rgb;
    // Also the answer while a built-in accent is chosen: this is the record's own custom colour,
    // not the colour of that accent.
    return customAccentRGB;
}

// Compares the trimmed name without regard to case: with "Clinic" saved, " clinic " is refused.
// The raw values of the built-in accents are reserved because `accentName` returns them, and two
// accents would otherwise read alike.
bool StationConfiguration::canSaveAccent(const QString& name) const
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return false;
    for (WorkstationAccent candidate : allCases<WorkstationAccent>())
        if (trimmed.compare(rawValue(candidate), Qt::CaseInsensitive) == 0) return false;
    for (const NamedAccent& named : savedAccents)
        if (trimmed.compare(named.name, Qt::CaseInsensitive) == 0) return false;
    return true;
}

// Saves the present custom colour under a new name and selects it. A name that `canSaveAccent`
// refuses leaves the record unchanged, with no error to the caller.
void StationConfiguration::saveAccent(const QString& name)
{
    if (!canSaveAccent(name)) return;
    // The colour has to be read before the selection changes below, since `accentRGB` depends on
    // the accent and the selected id. Saving while another saved accent is selected copies that
    // accent's colour.
    const NamedAccent named{QUuid::createUuid(), name.trimmed(), accentRGB()};
    savedAccents.push_back(named);
    accent = WorkstationAccent::custom;
    selectedAccentID = named.id;
}

QString StationConfiguration::lengthText(float millimetres, int decimals) const
{
    // The qualified name is needed: inside the class, the two-argument member hides the free
    // function.
    return cardenor::lengthText(millimetres, decimals, lengthUnit);
}

QString lengthText(float millimetres, int decimals, const QString& lengthUnit)
{
    // 25 mm with one decimal gives "2.5 cm" when the unit is "cm". With other units the number
    // stays in millimetres and the unit's text is appended as it is.
    const double value = double(millimetres) / (lengthUnit == u"cm" ? 10.0 : 1.0);
    return QString::fromStdString(fixedText(value, decimals)) + QLatin1Char(' ') + lengthUnit;
}

// Maps each row's label to a metric name, drops rows that do not suit MR, then drops those the
// reader has hidden. Kept rows retain their order and original label; the metric name serves just
// for the lookup.
std::vector<StationConfiguration::StatisticsRow>
StationConfiguration::visibleStatistics(const std::vector<StatisticsRow>& rows, const QString& modality) const
{
    const bool emission = modality == u"PT" || modality == u"NM";
    const bool mr = modality == u"MR";
    // PET and SPECT share one group; otherwise the modality is the group, so CT rows look up "CT."
    // names.
    const QString group = emission ? QStringLiteral("PET/SPECT") : modality;
    std::vector<StatisticsRow> kept;
    for (const StatisticsRow& row : rows) {
        // A row "Mean" is looked up as "PET/SPECT.SUVmean" for PT, "MR.Mean Signal" for MR and
        // "CT.Mean HU" for CT.
        const QString label = row.first.toLower();
        QString metric;
        if (label == u"area" || label == u"volume") {
            metric = QStringLiteral("Area/Volume");
        } else if (label == u"mean" || label == u"mean hu") {
            metric = mr ? QStringLiteral("Mean Signal") : emission ? QStringLiteral("SUVmean") : QStringLiteral("Mean HU");
        } else if (label == u"median" || label == u"median hu") {
            metric = QStringLiteral("Median HU");
        } else if (label == u"min" || label == u"max" || label == u"min hu" || label == u"max hu") {
            // For PT and NM a "min" row becomes "Min", which `metricGroups` does not offer for
            // hiding, so it stays visible unless the stored set names it.
            metric = !emission ? QStringLiteral("Min/Max HU") : label == u"max" ? QStringLiteral("SUVmax") : QStringLiteral("Min");
        } else if (label == u"sd" || label == u"sd hu") {
            metric = mr ? QStringLiteral("SD Signal") : QStringLiteral("SD");
        } else {
            // Labels such as "MTV" or "Sum" are taken as written, so here the case has to match
            // the table's spelling.
            metric = row.first;
        }
        // For MR, rows such as median, minimum and maximum go whatever the hidden set says. Area
        // and volume stay, although the MR group has no entry for them.
        if (mr && metric != u"Mean Signal" && metric != u"SD Signal" && metric != u"Area/Volume") continue;
        if (hiddenMetrics.count(group + QLatin1Char('.') + metric)) continue;
        kept.push_back(row);
    }
    return kept;
}

// Returns the path as stored, without turning it into a URL; an empty path means that no folder is
// set.
std::optional<QString> StationConfiguration::exportFolderURL() const
{
    if (exportPath.isEmpty()) return std::nullopt;
    return exportPath;
}

}  // namespace cardenor
