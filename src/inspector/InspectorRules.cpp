/*
 * Decides what an inspector panel shows and formats its values, as free functions over workspace
 * state. The caller first settles on an owner workspace, whose marks and inspected id drive the
 * measurement list; many functions also take a workspace m, whose focused pane and windowing
 * supply the volumes and units. Most results are plain values or small structs for display. State
 * is changed only by the palette binding's setter and by selecting a measurement row.
 */
#include "inspector/InspectorRules.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include <QPointer>

#include "mar/MetalReduction.h"
#include "measure/PatientNotes.h"
#include "preferences/SettingsTables.h"
#include "segmentation/CTLineInitialization.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "vrt/Tissue.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

const QString emDash = QStringLiteral("—");

}  // namespace

// ---- Workspaces --------------------------------------------------------

Workspace& inspectorOwner(Workspace& library)
{
    // An export open over the oblique view takes the place of the shown workspace. The reference
    // returned does not share ownership, so it is valid only while something else keeps that
    // workspace alive.
    Workspace& shown = shownWorkspace(library);
    if (const std::shared_ptr<Workspace>& over = shown.tabs().exportOverOblique()) return *over;
    return shown;
}

std::shared_ptr<PatientNotes> inspectorNotes(const Workspace& library, const Workspace& owner)
{
    // The owner's notes go before the library's. The result can still be null, which
    // extraMeasurements accepts.
    return owner.marks().patientNotes ? owner.marks().patientNotes : library.marks().patientNotes;
}

Workspace& clearAllTarget(Workspace& library, Workspace& owner) { return owner.exporting().isBatchPreview ? owner : library; }

// ---- Image display -----------------------------------------------------

float balanceValue(const Workspace& m)
{
    // A cleared fusion reads as 0 whatever alpha the windowing still holds.
    return m.isFusionCleared(m.focusedPane()) ? 0.0f : m.windowing().effectiveAlpha();
}

QString balanceText(float value)
{
    // Rounds before converting, so 0.456 gives 46%. NaN and infinity become 0 because converting
    // them to an integer is undefined.
    const double percent = std::isfinite(value) ? std::round(double(value) * 100.0) : 0.0;
    return QString::number(static_cast<long long>(percent)) + QLatin1Char('%');
}

bool balanceEnabled(const Workspace& m)
{
    if (m.isFusionCleared(m.focusedPane())) return false;
    // True when both volumes are present or both are missing; with just one of them the control is
    // off.
    return bool(m.anatomy()) == bool(m.nuclear());
}

QString paletteTitle(const Workspace& m)
{
    return m.isPlanar() ? QStringLiteral("NM LUT") : QStringLiteral("Fusion LUT");
}

// Both closures hold a QPointer, which turns null when the workspace is destroyed, so a binding
// that outlives it reads a default palette and ignores writes. Planar state is checked on each
// call and not captured, so one binding stays right when the workspace changes between planar and
// fused.
Binding<Palette> paletteBinding(Workspace& m)
{
    QPointer<Workspace> model(&m);
    Binding<Palette> binding;
    binding.get = [model] {
        if (!model) return Palette{};
        return model->isPlanar() ? model->palette(Pane::emission) : model->fusedPalette();
    };
    binding.set = [model](const Palette& palette) {
        if (!model) return;
        if (model->isPlanar())
            model->setPalette(palette, Pane::emission);
        else
            model->setStandardPalette(palette);
    };
    return binding;
}

bool showsSUVGroup(const Workspace& m) { return m.nuclear() && m.nuclear()->unit() == u"SUVbw"; }

bool showsSUVNotice(const QString& shownUnit, const QString& normalization)
{
    return shownUnit == u"SUVbw" && normalization != u"SUVbw";
}

static long long truncatedRadius(float radius)
{
    // Cuts towards zero and does not round, so 7.9 is shown as 7. A value that is not finite
    // becomes 0 before the conversion could be undefined.
    return std::isfinite(radius) ? static_cast<long long>(std::trunc(radius)) : 0;
}

QString hotspotText(float radius) { return QString::number(truncatedRadius(radius)) + QStringLiteral(" mm"); }

QString hotspotSpokenText(float radius)
{
    return QString::number(truncatedRadius(radius)) + QStringLiteral(" millimetres");
}

QString opacityText(float opacity, const QLocale& locale)
{
    // Digits and percent sign both follow the locale given, unlike balanceText, whose format is
    // fixed.
    return locale.toString(double(opacity) * 100.0, 'f', 0) + locale.percent();
}

// The hint goes away only when an origin is set, an anatomy volume exists and the sample there
// lies below -475. A point without a sample, or one at exactly -475, keeps it.
bool showsLumenHint(const Workspace& owner)
{
    if (!owner.vrt().vrtLumenOrigin() || !owner.anatomy()) return true;
    const std::optional<float> value = owner.anatomy()->sample(*owner.vrt().vrtLumenOrigin());
    return !(value && *value < -475.0f);
}

// Keeps the chosen lesion while it is still in the list and otherwise falls back to the first, so
// a deleted choice never leaves a stale id. Only an empty list gives no selection.
std::optional<QString> contourSelection(const std::vector<ImageMeasurement>& lesions,
                                        const std::optional<QString>& chosen)
{
    if (lesions.empty()) return std::nullopt;
    if (chosen)
        for (const ImageMeasurement& lesion : lesions)
            if (lesion.id == *chosen) return lesion.id;
    return lesions.front().id;
}

QColor hardwareWellColor(Float4 stored)
{
    // Components outside 0 to 1 are cut to that range, so 1.4 shows as 1.0. The result is opaque
    // whatever the stored fourth component holds.
    return QColor::fromRgbF(std::clamp(stored.x, 0.0f, 1.0f), std::clamp(stored.y, 0.0f, 1.0f),
                            std::clamp(stored.z, 0.0f, 1.0f), 1.0f);
}

std::optional<Float4> pickedHardwareColor(const QColor& picked)
{
    // QColorDialog returns an invalid colour when it is cancelled; that yields nothing instead of
    // black.
    if (!picked.isValid()) return std::nullopt;
    // The pick may be held in another model such as HSV, so it is converted before its components
    // are read. Its alpha is dropped in favour of 1.
    const QColor rgb = picked.toRgb();
    if (!rgb.isValid()) return std::nullopt;
    return Float4{float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()), 1.0f};
}

// ---- Measurement list --------------------------------------------------

static std::set<QString> listedIDs(const Workspace& owner)
{
    // Gathers the ids of the owner's own marks and of those in its assigned panes. A slot may hold
    // no workspace, hence the null check.
    std::set<QString> ids;
    for (const ImageMeasurement& mark : owner.marks().measurements()) ids.insert(mark.id);
    for (const auto& [slot, workspace] : owner.assignedPanes())
        if (workspace)
            for (const ImageMeasurement& mark : workspace->marks().measurements()) ids.insert(mark.id);
    return ids;
}

// Finds marks that exist in the notes and belong to the focused volume but are not listed by the
// owner or its panes. Without notes or a focused volume there is nothing to compare with, and the
// list is empty.
std::vector<ImageMeasurement> extraMeasurements(const Workspace& owner, const Workspace& m, const PatientNotes* notes)
{
    std::vector<ImageMeasurement> extras;
    if (!notes) return extras;
    const Workspace::VolumePtr focused = m.volume(m.focusedPane());
    if (!focused) return extras;
    const std::set<QString> listed = listedIDs(owner);
    for (const auto& [id, entry] : notes->entries())
        if (!listed.contains(entry.mark.id) && entry.mark.belongs(*focused)) extras.push_back(entry.mark);
    // Orders by series number and then by id without regard to case, so the rows keep their places
    // between calls. Ids that differ only in case stay in the order of the notes.
    std::stable_sort(extras.begin(), extras.end(), [](const ImageMeasurement& a, const ImageMeasurement& b) {
        if (a.seriesNumber != b.seriesNumber) return a.seriesNumber < b.seriesNumber;
        return a.id.toUpper() < b.id.toUpper();
    });
    return extras;
}

int listedRowCount(const Workspace& owner, std::size_t extras)
{
    std::size_t rows = extras + owner.marks().measurements().size();
    for (const auto& [slot, workspace] : owner.assignedPanes())
        if (workspace) rows += workspace->marks().measurements().size();
    // The cap of 1,048,576 keeps the conversion from size_t within the range of int.
    return int(std::min<std::size_t>(rows, 1 << 20));
}

// Allows 25 per row up to four rows: three rows give 75, ten give 100, and a negative count gives
// 0.
int measurementListHeight(int rows) { return std::min(25 * std::max(rows, 0), 100); }

QString measurementRowText(const ImageMeasurement& mark, const StationConfiguration& settings)
{
    const QString label = mark.label();
    // Plain marks and uptake segmentations show only their label. Segmentations in other modes
    // also get the value of their first statistics row, which is why the rows are computed only
    // past this point.
    if (!mark.segmentation || mark.segmentation->settings.mode == SegmentationMode::uptake) return label;
    const std::vector<LesionMask::Row> rows = mark.segmentation->statisticsRows(settings);
    return label + QStringLiteral("  ") + (rows.empty() ? QString() : rows.front().second);
}

void selectMeasurementRow(Workspace& owner, const std::vector<ImageMeasurement>& extra, const ImageMeasurement& mark,
                          bool toggle)
{
    const bool isExtra =
        std::any_of(extra.begin(), extra.end(), [&](const ImageMeasurement& e) { return e.id == mark.id; });
    // An extra row comes from the notes and is not among the marks of the owner or its panes. It
    // is handed to the active slot's marks first, because the reveal below passes on nothing but
    // the id.
    if (isExtra) owner.activeSlotWorkspace().marks().updateMeasurement(mark);
    owner.marks().revealMeasurement(mark.id, toggle);
}

// ---- The inspected measurement -----------------------------------------

std::optional<ImageMeasurement> inspectedMeasurement(const Workspace& owner, const Workspace& m,
                                                     const PatientNotes* notes)
{
    // The id comes from the owner, but the entry is looked up in the focused pane of m. An
    // inspected mark that has no entry there gives no result.
    const std::optional<QString>& id = owner.marks().inspectedID();
    if (!id) return std::nullopt;
    for (ImageMeasurement& mark : m.marks().statisticsEntries(m.focusedPane(), notes))
        if (mark.id == *id) return std::move(mark);
    return std::nullopt;
}

InspectedForm inspectedForm(const ImageMeasurement& mark, const Workspace& m)
{
    // The order of the tests matters: a segmentation decides the form whatever tool drew it, and
    // the measuring and annotation tools are taken out before the volumes are looked at. What
    // remains gets the statistics box if it has a CT source or a nuclear volume is loaded, and
    // otherwise just a radius.
    if (mark.segmentation) return InspectedForm::lesion;
    if (isMeasureTool(mark.tool) || mark.tool == DrawTool::annotate || mark.tool == DrawTool::arrow)
        return InspectedForm::value;
    if (mark.ctSourceID || m.nuclear()) return InspectedForm::box;
    return InspectedForm::radius;
}

QString maskLine(const CTLineInitialization& initialization)
{
    return QString::asprintf("Mask %.1f to %.1f HU  ·  Radius %.1f mm", double(initialization.hu.lowerBound),
                             double(initialization.hu.upperBound), double(initialization.radius));
}

// ---- MTV threshold -----------------------------------------------------

float mtvScale(const Workspace& m)
{
    if (!m.nuclear()) return 1.0f;
    const float scale = m.windowing().suvDisplay(*m.nuclear()).factor;
    // A factor of zero, NaN or infinity falls back to 1, so the threshold multiplied by it in
    // mtvThreshold keeps a usable value.
    return std::isfinite(scale) && scale != 0.0f ? scale : 1.0f;
}

// Gives a range of at least 30 that always contains the shown value. A top of 12 with a value of 8
// gives 30, 12 with 42 gives 42, and 45 with 50 gives 50. Inputs that are not finite count as 0.
float mtvUpperBound(float emissionTop, float shown)
{
    const float top = std::isfinite(emissionTop) ? emissionTop : 0.0f;
    const float value = std::isfinite(shown) ? shown : 0.0f;
    if (top >= 30.0f) return std::max(top, value);
    return value >= 30.0f ? value : 30.0f;
}

// Offered only for an SUV unit and a spherical VOI that is both selected in m and inspected in the
// owner. The two ids must match, or the threshold would be edited for a different mark than the
// one on display.
std::optional<MTVThreshold> mtvThreshold(const Workspace& owner, const Workspace& m)
{
    const QString unit = m.windowing().suvUnit();
    if (!isSUVUnit(unit)) return std::nullopt;
    const std::optional<ImageMeasurement> selected = m.marks().selectedMeasurement();
    if (!selected || !owner.marks().inspectedID() || selected->id != *owner.marks().inspectedID() ||
        selected->tool != DrawTool::voi)
        return std::nullopt;
    MTVThreshold result;
    result.label = QStringLiteral("MTV threshold · ") + unit;
    result.scale = mtvScale(m);
    result.counted = selected->countedThreshold(m.windowing().threshold());
    // The counted threshold is kept unscaled, while the bound is worked out in displayed units.
    // With 4 counted and a scale of 1.5, the shown value is 6.
    result.upperBound = mtvUpperBound(m.windowing().focusedEmissionUpperBound(), result.counted * result.scale);
    return result;
}

// ---- Value rows and the region statistics box ---------------------------

QString boundValueText(float value, const QString& suffix) { return QString::asprintf("%.2f", double(value)) + suffix; }

QString floatValueText(std::optional<float> value, const QString& unit)
{
    if (!value) return emDash;
    return QString::asprintf("%.2f", double(*value)) + QLatin1Char(' ') + unit;
}

QString doubleValueText(std::optional<double> value, const QString& unit)
{
    if (!value) return emDash;
    return QString::asprintf("%.2f ", *value) + unit;
}

QString radiusText(const ImageMeasurement& mark, const QString& lengthUnit)
{
    // The mark's length serves as the radius, as it does for the area and volume in statisticsBox.
    return Measurements::valueText(mark.length(), QStringLiteral("mm"), lengthUnit);
}

// Works in two stages: the source of the mark fixes the title, unit and scaling, then the tool and
// volume decide the rows. The later rows read box.shown and box.suffix, so the first stage has to
// be complete before any row is added.
StatisticsBox statisticsBox(const ImageMeasurement& mark, const Workspace& workspace)
{
    StatisticsBox box;
    const Workspace::VolumePtr& nuclear = workspace.nuclear();
    const Workspace::VolumePtr& anatomy = workspace.anatomy();
    QString word;
    // Without a CT source the statistics are taken as emission values and, if a nuclear volume is
    // loaded, scaled to the unit on display. An empty display unit is passed on as no unit at all.
    if (!mark.ctSourceID) {
        word = nuclear && nuclear->modality() == u"PT" ? QStringLiteral("PET") : QStringLiteral("Emission");
        box.unit = workspace.windowing().suvUnit();
        box.suv = isSUVUnit(box.unit);
        box.suffix = box.suv ? QStringLiteral(" SUV") : QString();
        if (nuclear) {
            const Calibration display = workspace.windowing().suvDisplay(*nuclear);
            box.shown = mark.stats.scaled(display.factor,
                                          display.unit.isEmpty() ? std::nullopt : std::optional<QString>(display.unit),
                                          display.administrationFactor);
        } else {
            box.shown = mark.stats;
        }
    } else {
        word = anatomy ? anatomy->modality() : QStringLiteral("CT");
        // Values from a CT source are shown as stored. MR has no Hounsfield scale, so its unit
        // reads "signal"; any other modality, or no volume, reads HU.
        box.unit = anatomy && anatomy->modality() == u"MR" ? QStringLiteral("signal") : QStringLiteral("HU");
        box.suffix = QLatin1Char(' ') + box.unit;
        box.shown = mark.stats;
    }
    box.title = word + QStringLiteral(" region statistics");

    using Kind = StatisticsBox::RowKind;
    const QString lengthUnit = workspace.settings.current()->lengthUnit;
    // Detector views take their rows ready-made from Measurements, so none of the geometry or
    // distribution rows below is added for them.
    if (mark.targetVolume && mark.targetVolume->detectorView()) {
        for (const auto& [label, value] :
             Measurements::statisticsRows(mark, box.shown, mark.targetVolume->unit(), lengthUnit))
            box.rows.push_back({label, value, Kind::table});
    } else {
        // This is the radius for circles and spheres. At 10 mm a sphere has about 4188.8 mm³ and a
        // circle about 314.2 mm². An open polygon encloses nothing and shows its path length,
        // while closed outlines use their enclosed area and not this value.
        const double r = mark.length();
        if (mark.tool == DrawTool::openPolygon)
            box.rows.push_back({QStringLiteral("Length"),
                                Measurements::valueText(double(mark.pathLength()), QStringLiteral("mm"), lengthUnit),
                                Kind::doubleValue});
        else if (mark.tool == DrawTool::voi)
            box.rows.push_back({QStringLiteral("Volume"),
                                Measurements::valueText(4.0 / 3.0 * std::numbers::pi * r * r * r, QStringLiteral("mm³"),
                                                        lengthUnit),
                                Kind::doubleValue});
        else
            box.rows.push_back({QStringLiteral("Area"),
                                Measurements::valueText(mark.tool == DrawTool::closedPolygon ||
                                                                mark.tool == DrawTool::square ||
                                                                mark.tool == DrawTool::freehand
                                                            ? mark.enclosedArea()
                                                            : std::numbers::pi * r * r,
                                                        QStringLiteral("mm²"), lengthUnit),
                                Kind::doubleValue});
        if (mark.tool == DrawTool::voi || mark.tool == DrawTool::roi)
            box.rows.push_back({QStringLiteral("Radius"), radiusText(mark, lengthUnit), Kind::floatValue});
        const std::optional<RegionStatistics>& d = box.shown.distribution;
        // A pointer to member lets one lambda read whichever statistic is asked for. Without a
        // distribution it returns nothing, so the rows stay in place and show a dash.
        const auto value = [&](double RegionStatistics::*field) -> std::optional<double> {
            if (!d) return std::nullopt;
            return (*d).*field;
        };
        const QString& s = box.suffix;
        box.rows.push_back({QStringLiteral("Mean") + s, doubleValueText(value(&RegionStatistics::mean), box.unit), Kind::doubleValue});
        box.rows.push_back({QStringLiteral("Median") + s, doubleValueText(value(&RegionStatistics::median), box.unit), Kind::doubleValue});
        box.rows.push_back({QStringLiteral("SD"), doubleValueText(value(&RegionStatistics::sd), box.unit), Kind::doubleValue});
        box.rows.push_back({QStringLiteral("Min") + s, doubleValueText(value(&RegionStatistics::minimum), box.unit), Kind::doubleValue});
        box.rows.push_back({QStringLiteral("Max") + s, doubleValueText(value(&RegionStatistics::maximum), box.unit), Kind::doubleValue});
        box.rows.push_back({QStringLiteral("Sum"), doubleValueText(value(&RegionStatistics::sum), box.unit), Kind::doubleValue});
    }
    // A curve needs at least two points.
    box.showsProfile = mark.tool == DrawTool::openPolygon && box.shown.profile.size() > 1;
    if (box.suv && mark.tool != DrawTool::openPolygon) {
        // The peak comes from the scaled statistics. The MTV below is a volume in cm³, so it is
        // read from the mark's own unscaled ones.
        box.suvRows.push_back({QStringLiteral("SUVpeak · 1 cm³"), floatValueText(box.shown.peak, box.unit), Kind::floatValue});
        if (mark.tool == DrawTool::voi)
            box.suvRows.push_back({QStringLiteral("MTV · sphere VOI"), floatValueText(mark.stats.mtv, QStringLiteral("cm³")),
                                   Kind::floatValue});
    }
    return box;
}

// Maps a sample to widget coordinates: distance along the path gives x, and y is turned over
// because it grows downwards on screen. For a path of 50, bounds 1 to 5 and a size of 200 × 80,
// the point (25, 3) lands at (100, 40).
QPointF profilePoint(Float2 point, float pathLength, float lo, float hi, QSizeF size)
{
    // The lower limits prevent a division by zero for a path without length and for a flat
    // profile, whose points at lo then lie on the bottom edge.
    const double length = std::max(double(pathLength), 0.001);
    const double span = std::max(double(hi) - double(lo), 0.0001);
    return {double(point.x) / length * size.width(), (1.0 - (double(point.y) - double(lo)) / span) * size.height()};
}

// ---- MAR ---------------------------------------------------------------

bool marStrengthSelected(const MetalReduction& state, MARStrength strength)
{
    // While the reduction is off no strength counts as selected, even though the state still holds
    // one.
    return state.enabled() && state.strength() == strength;
}

}  // namespace cardenor
