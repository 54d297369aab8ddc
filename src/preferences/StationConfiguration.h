#pragma once

#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/PropertyList.h"
#include "preferences/WorkstationAccent.h"
#include "scene/CustomVRTTransfer.h"
#include "scene/VRTFilterCurve.h"
#include "scene/ComputeEngine.h"

namespace cardenor {

// The one settings record of the station. Its field names are the keys of
// its JSON form; read it as a copy from StationPreferences and change it by
// handing a modified copy to StationPreferences::update.
struct StationConfiguration {
    QString theme = QStringLiteral("Dark Mode");
    QString startup = QStringLiteral("Launcher");
    WorkstationAccent accent = WorkstationAccent::green;
    RGBTriple customAccentRGB{83.0 / 255.0, 213.0 / 255.0, 138.0 / 255.0};
    std::vector<NamedAccent> savedAccents;
    std::optional<QUuid> selectedAccentID;
    bool security = false;
    bool archives = true;
    bool corrected = true;
    QString lengthUnit = QStringLiteral("mm");
    QString doseUnit = QStringLiteral("MBq");
    QString normalization = QStringLiteral("SUVbw");
    std::int64_t fps = 15;
    std::map<QString, QString> grids;
    std::set<QString> hiddenOverlays;
    QString overlaySize = QStringLiteral("Small");
    double gap = 6.0;
    double lineWidth = 0.75;
    bool natural = false;
    double sensitivity = 1.0;
    QString right = QStringLiteral("Pan");
    QString middle = QStringLiteral("Pan");
    QString button4 = QStringLiteral("Context Menu");
    QString button5 = QStringLiteral("Toggle Crosshairs");
    std::int64_t shortcutSchema = 3;
    std::map<QString, QString> keys = defaultKeys();
    QString databasePath;  // set to the storage folder by the constructor
    QString cleanup = QStringLiteral("Never");
    QString importMode = QStringLiteral("Link Files in Place");
    bool removable = false;
    QString exportPath;
    QString format = QStringLiteral("DICOM");
    bool burn = false;
    std::set<QString> stripped = defaultStripped();
    std::set<QString> hiddenMetrics;
    bool showDeauville = true;
    bool fixedThreshold = false;
    double lungMin = -600.0;
    double lungMax = 150.0;
    QString lut = QStringLiteral("HotMetal");
    double suvMin = 0.0;
    double suvMax = 10.0;
    std::set<QString> favorites;
    std::map<QString, QString> numberPresets = defaultNumberPresets();
    bool thinCT = false;
    bool smoothVRT = false;
    QString ctStartup = QStringLiteral("DICOM Default");
    bool mrGrid = false;
    bool mrContrast = false;
    bool mrSync = true;
    QString adcColor = QStringLiteral("Grayscale");
    double balance = 0.5;
    QString tissuePreset = QStringLiteral("Bone");
    QString quality = QStringLiteral("Interactive");
    ComputeEngine computeEngine = ComputeEngine::gpu;
    std::vector<VRTFilterCurve> savedFilterCurves;
    std::vector<CustomVRTTransfer> customVRTTransfers;
    bool tableSuppression = true;
    bool zeroVeil = true;
    double rotationSensitivity = 1.0;
    double cineStep = 1.0;

    StationConfiguration();

    static std::map<QString, QString> defaultKeys();
    static std::map<QString, QString> defaultNumberPresets();
    static std::set<QString> defaultStripped();

    // Strict decoding: every key but "selectedAccentID" must be present and
    // of its type; unknown keys are ignored. Throws CodingError.
    static StationConfiguration decode(const PlistValue& value);
    static StationConfiguration decodeJSON(const QByteArray& json);
    PlistValue encode() const;
    // Compact JSON; throws CodingError when a number is not finite.
    QByteArray encodeJSON() const;

    bool operator==(const StationConfiguration&) const = default;

    // Accent.
    std::optional<NamedAccent> selectedSavedAccent() const;
    QString accentName() const;
    RGBTriple accentRGB() const;
    bool canSaveAccent(const QString& name) const;
    void saveAccent(const QString& name);

    // Units and visibility.
    QString lengthText(float millimetres, int decimals = 1) const;
    bool showsOverlay(const QString& item) const { return hiddenOverlays.count(item) == 0; }
    using StatisticsRow = std::pair<QString, QString>;  // (label, value)
    std::vector<StatisticsRow> visibleStatistics(const std::vector<StatisticsRow>& rows, const QString& modality) const;

    // Folders.
    QString databaseFolderURL() const { return databasePath; }
    std::optional<QString> exportFolderURL() const;
};

// A length in millimetres as the `lengthUnit` setting shows it ("mm" or
// "cm"), with `decimals` decimals and the unit.
QString lengthText(float millimetres, int decimals, const QString& lengthUnit);

}  // namespace cardenor
