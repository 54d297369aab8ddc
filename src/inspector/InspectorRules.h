#pragma once

#include <QColor>
#include <QLocale>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "core/Vector.h"
#include "mar/MARStrength.h"
#include "measure/ImageMeasurement.h"
#include "measure/Measurements.h"
#include "platform/Binding.h"
#include "scene/Palette.h"

namespace cardenor {

class MetalReduction;
class PatientNotes;
class Workspace;
struct CTLineInitialization;
struct StationConfiguration;

// The decisions of the inspector, apart from its widgets: which workspace
// each control uses, what it shows and what a press writes.

// ---- Workspaces --------------------------------------------------------

// The workspace the tool column works on: the shown tab's workspace, or the
// export opened over it.
Workspace& inspectorOwner(Workspace& library);
// The patient notes the inspector reads: the owner's, else the window's.
std::shared_ptr<PatientNotes> inspectorNotes(const Workspace& library, const Workspace& owner);
// "Clear All" clears a batch preview alone, else the window and its tabs.
Workspace& clearAllTarget(Workspace& library, Workspace& owner);

// ---- Image display -----------------------------------------------------

// The CT ↔ PET balance: 0 while the focused pane's fusion is cleared, else
// the blend applied.
float balanceValue(const Workspace& m);
// The value × 100 rounded half away from zero, then "%".
QString balanceText(float value);
// Off while the focused pane's fusion is cleared or only one of the two
// volumes is loaded.
bool balanceEnabled(const Workspace& m);

// "NM LUT" for a planar image (the emission pane's table), else "Fusion LUT".
QString paletteTitle(const Workspace& m);

// The colour table's selection: of a planar image the emission pane's
// table (a choice also focuses that pane), else the fused pane's table, a
// choice setting the standard table and dropping the fused override.
Binding<Palette> paletteBinding(Workspace& m);

// The SUV normalisation group: shown for an emission volume stored in
// "SUVbw"; its notice while the shown unit stays "SUVbw" under another
// setting. Plain string comparisons.
bool showsSUVGroup(const Workspace& m);
bool showsSUVNotice(const QString& shownUnit, const QString& normalization);
inline const QString suvNotice = QStringLiteral(
    "Showing SUVbw. This series lacks consistent patient measurements for the selected normalization.");

// The hotspot radius truncated toward zero, then " mm"; the spoken value
// ends in " millimetres".
QString hotspotText(float radius);
QString hotspotSpokenText(float radius);
// The bone opacity as a whole percentage in the locale.
QString opacityText(float opacity, const QLocale& locale = QLocale());

// Whether an endoluminal preset tells the reader to set the crosshair in
// the lumen: unless the lumen origin samples the anatomy below −475 HU.
bool showsLumenHint(const Workspace& owner);
inline const QString lumenHint =
    QStringLiteral("Set the crosshair inside the lumen in Main Layout, then reopen VRT for an inside view.");

// The lesion the contour picker shows: the chosen one when listed, else the
// first, none without lesions.
std::optional<QString> contourSelection(const std::vector<ImageMeasurement>& lesions,
                                        const std::optional<QString>& chosen);

// The well's colour: components 0 … 2, opaque.
QColor hardwareWellColor(Float4 stored);
// What a picked colour stores: its sRGB components and 1; none for an
// invalid colour.
std::optional<Float4> pickedHardwareColor(const QColor& picked);

// ---- Measurement list --------------------------------------------------

// The patient's marks on the focused pane's volume that neither the owner
// nor its slots list, by series number, then id text.
std::vector<ImageMeasurement> extraMeasurements(const Workspace& owner, const Workspace& m,
                                                const PatientNotes* notes);
// All rows the list shows: the extras, the owner's and every slot's marks.
int listedRowCount(const Workspace& owner, std::size_t extras);
// 25 points a row, at most 100.
int measurementListHeight(int rows);

// A row's text: the label, or for a lesion not segmented from uptake the
// label, two blanks and its volume (the first lesion row).
QString measurementRowText(const ImageMeasurement& mark, const StationConfiguration& settings);
// A row press: an extra mark is first stored into the owner's active slot
// workspace; then the owner reveals it, toggling while `toggle`.
void selectMeasurementRow(Workspace& owner, const std::vector<ImageMeasurement>& extra, const ImageMeasurement& mark,
                          bool toggle);

// ---- The inspected measurement -----------------------------------------

enum class InspectedForm { lesion, value, box, radius };

// The inspected mark when the focused pane of `m` reads it.
std::optional<ImageMeasurement> inspectedMeasurement(const Workspace& owner, const Workspace& m,
                                                     const PatientNotes* notes);
InspectedForm inspectedForm(const ImageMeasurement& mark, const Workspace& m);
// "Mask -900.0 to -400.0 HU  ·  Radius 12.0 mm".
QString maskLine(const CTLineInitialization& initialization);

// ---- MTV threshold -----------------------------------------------------

struct MTVThreshold {
    QString label;      // "MTV threshold · SUVbw"
    float scale = 1;    // display value = threshold × scale
    float upperBound = 30;
    // The threshold, in the volume's unit, that the sphere's stored MTV
    // was computed with (`ImageMeasurement::countedThreshold`): its
    // record's, which need not be the workspace's.
    float counted = defaultMTVThreshold;
};
// Present for a selected, inspected sphere under an SUV display unit.
std::optional<MTVThreshold> mtvThreshold(const Workspace& owner, const Workspace& m);
// The display scale of the emission volume, 1 without one or when it is 0
// or not finite.
float mtvScale(const Workspace& m);
// At least 30: the emission range's top when that reaches 30, never below
// the shown value.
float mtvUpperBound(float emissionTop, float shown);

// ---- Value rows and the region statistics box ---------------------------

QString boundValueText(float value, const QString& suffix);
QString floatValueText(std::optional<float> value, const QString& unit);
QString doubleValueText(std::optional<double> value, const QString& unit);

struct StatisticsBox {
    enum class RowKind { table, floatValue, doubleValue };
    struct Row {
        QString label;
        QString value;
        RowKind kind;
        friend bool operator==(const Row&, const Row&) = default;
    };

    QString title;   // "PET region statistics"
    QString unit;
    QString suffix;  // " SUV", " HU" …
    bool suv = false;
    Measurements shown;
    std::vector<Row> rows;   // planar table rows, or size, radius and distribution
    bool showsProfile = false;
    std::vector<Row> suvRows;  // SUVpeak, MTV
};
// Lengths, areas and volumes in the box follow the `lengthUnit` setting, as
// the statistics cards do.
StatisticsBox statisticsBox(const ImageMeasurement& mark, const Workspace& workspace);
// The "Radius" row's value: the distance between the mark's two points in
// the `lengthUnit` setting ("mm" or "cm").
QString radiusText(const ImageMeasurement& mark, const QString& lengthUnit);

// Where a profile point lands in a drawing of `size`.
QPointF profilePoint(Float2 point, float pathLength, float lo, float hi, QSizeF size);

// ---- MAR ---------------------------------------------------------------

// A strength shows as chosen only while reduction is on.
bool marStrengthSelected(const MetalReduction& state, MARStrength strength);

}  // namespace cardenor
