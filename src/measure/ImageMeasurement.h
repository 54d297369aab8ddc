#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include <QString>

#include "core/Cancellation.h"
#include "core/Geometry.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "measure/DrawTool.h"
#include "measure/MeasurementHandle.h"
#include "measure/Measurements.h"
#include "measure/NativeSliceAnchor.h"
#include "measure/ReferenceOrgan.h"
#include "measure/Region.h"
#include "measure/TextMeasurer.h"
#include "measure/UptakeReading.h"
#include "scene/Pane.h"

namespace cardenor {

class LesionMask;
class Volume;
struct Camera;
struct MeasurementHit;
struct ValueLabel;

// A new random UUID as upper-case text: the id of a new mark.
QString newMeasurementID();

// The MTV threshold (stored unit) a lesion sphere counts at until the
// reader moves it, and the one a record that keeps none was counted at.
inline constexpr float defaultMTVThreshold = 2.5f;

// One mark drawn on a pane: a length, angle, polygon, circle or sphere ROI,
// text annotation, arrow or segmented lesion. Points and vectors are patient
// (world) millimetres. A value; the annotation store saves it as a
// SavedAnnotation.
struct ImageMeasurement {
    QString id = newMeasurementID();  // upper-case UUID text
    std::int64_t number = 0;          // ordinal among the study's marks; colours the mark
    std::optional<ReferenceOrgan> referenceOrgan;  // a reference-organ reading, labelled by its organ
    std::int64_t seriesNumber = 0;                 // running number per label prefix (ROI3)
    DrawTool tool = DrawTool::measure;             // never changes
    Float3 normal;                                 // unit normal of the drawing plane
    // The first point: start of a line, arrow tail, first polygon or
    // freehand point, centre of a circle or sphere, corner of a square, end
    // of an angle's first arm, apex of a circle-and-angle, start of the
    // perpendicular tool's base line, pinned point of a text annotation.
    Float3 a;
    // The second point: end of a line, arrow head, last polygon or freehand
    // point, a rim point of a circle or sphere, the opposite corner of a
    // square, end of the second arm, end of the caliper line; for a text
    // annotation the label position.
    Float3 b;
    std::shared_ptr<LesionMask> segmentation;      // the lesion of a segmentation mark
    std::optional<NativeSliceAnchor> sliceAnchor;  // native-slice pin of annotations and arrows
    std::optional<float> perpendicularFraction;    // the perpendicular foot along the base line; absent: 0.5
    std::optional<bool> projectionArrow;           // drawn on and shown only in the projection pane
    QString note;
    std::optional<QString> drawingVolumeID;
    std::shared_ptr<Volume> targetVolume;        // the volume the mark is bound to
    std::optional<Float3> annotationLabelAxis;   // absent: b − a
    float annotationScale = 1;                   // mm per view point when the label was placed
    std::vector<Float3> vertices;                // inner points between a and b
    Float3 drawingRight{1, 0, 0};                // the drawing view's right axis
    Pane sourcePane = Pane::axial;
    Pane sourcePlane = Pane::axial;
    Quaternion sourceRotation;
    std::optional<QString> ctSourceID;        // the anatomical volume shown when drawn
    std::optional<QString> emissionSourceID;  // the emission volume shown when drawn; `stats` are on it
    std::set<Pane> collapsedStatisticsPanes;
    PaneMap<Point> statisticsBoxAnchors;  // card centres as fractions of the pane's width and height
    Measurements stats;
    // The MTV threshold (stored unit) its card counts at, kept in its
    // record so that a report counts the same voxels; absent: the default.
    std::optional<float> mtvThreshold;

    // The world position of one of the mark's own handles.
    Float3 point(const MeasurementHandle& handle) const;
    // A copy with a, b and every vertex moved; everything else unchanged.
    ImageMeasurement translated(Float3 offset) const;
    // Whether the mark was drawn on the volume: a segmentation's source
    // (same object), else the target volume's id, else the same non-empty
    // frame of reference and study as the target volume.
    bool belongs(const Volume& volume) const;
    // The pinned point of a text annotation (a) or a non-projection arrow (b).
    std::optional<Float3> annotationPoint() const;
    float length() const { return cardenor::length(a - b); }
    // a, the vertices, b; a square's four corners.
    std::vector<Float3> outlinePoints() const;
    // The sampling region of a statistics mark, or nothing.
    std::optional<Region> region() const;
    // In the camera's plane within half the slab, or anchored in the slice
    // through the camera's centre.
    bool liesInView(const Camera& camera, float thickness) const;
    // The extent with which the mark shows in a view (mm), or nothing when
    // it does not show there.
    std::optional<float> visibleSize(const Camera& camera, Pane pane, float thickness) const;
    // Whether its MTV and TLG depend on the threshold: a sphere that is no
    // reference-organ reading.
    bool countsAtThreshold() const { return tool == DrawTool::voi && !referenceOrgan; }
    // The threshold its MTV is counted at: a sphere's kept one (the default
    // where its record keeps none), else `inForce`.
    float countedThreshold(float inForce) const
    {
        return countsAtThreshold() ? mtvThreshold.value_or(defaultMTVThreshold) : inForce;
    }
    // The uptake of the lesion mask, else of the statistics, times the
    // scale; nothing without voxels or when a product is not finite.
    std::optional<UptakeReading> uptakeReading(float scale) const;

    // ---- Statistics (in the volume's stored unit) ----

    // The statistics of a region on a volume: an open polygon's profile and
    // its statistics (with the hottest crossed voxel on emission volumes);
    // otherwise the voxel statistics, and on SUV volumes the SUVpeak when
    // wanted and, for spheres, the MTV of the voxels at or above `threshold`
    // (stored unit) and the TLG on FDG volumes in SUVbw. A cancelled call
    // gives the empty value.
    static Measurements computeMeasurements(const Volume& volume, const Region& region, bool wantsPeak,
                                            float threshold, const CancellationToken& token = {});
    // The same over the mark's own region; empty without one.
    Measurements measurements(const Volume& volume, bool wantsPeak, float threshold,
                              const CancellationToken& token = {}) const;

    // ---- Geometry and texts ----

    // What is drawn and hit-tested: a closed ring for area tools, the base
    // line and the centred perpendicular for the perpendicular tool, the
    // two arms for circle-and-angle, else the outline points.
    std::vector<std::vector<Float3>> polylines() const;
    // The length of the path through the outline points, mm.
    float pathLength() const;
    // The area enclosed by the outline points, mm².
    double enclosedArea() const;
    // The size shown first in the statistics rows: a path length (mm), an
    // enclosed area (mm²), a sphere's volume (mm³) or a circle's area (mm²).
    double extent() const;
    // The perpendicular tool's foot on its base line.
    Float3 perpendicularFoot() const;
    // Slides the foot (and with it the perpendicular line) to the base-line
    // point nearest `point`.
    void movePerpendicularFoot(Float3 point);
    // A dragged end of the perpendicular line kept on the perpendicular
    // through the foot; any other mark returns `point`.
    Float3 perpendicularConstrained(Float3 point) const;
    // The angle of an angle or circle-and-angle mark in degrees (0…180), or
    // nothing while an arm is missing or no longer than 0.001 mm.
    std::optional<double> angle() const;
    // The value text beside the mark (length, angle, area, note …), by the
    // `lengthUnit` setting; always with a decimal point.
    QString valueText(const QString& lengthUnit) const;
    // Whether a freshly drawn mark is large enough to keep.
    bool hasExtent() const;
    // Where a statistics card or callout attaches, or nothing.
    std::optional<Float3> calloutAnchor() const;
    // The name in lists, cards and reports: "LIVER_REF", "ROI3" …
    QString label() const;

    // ---- On screen (view points of one pane) ----

    // The handles a view shows for the mark.
    std::vector<MeasurementHandle> handles(const Camera& camera, Pane pane, float thickness) const;
    // The view point of one of the mark's handles.
    Point screenPoint(const MeasurementHandle& handle, const Camera& camera) const;
    // A text annotation's leader: pinned point, knee, label end.
    std::array<Point, 3> leaderPolyline(const Camera& camera) const;
    // A tail for an arrow seen end-on, or nothing.
    std::optional<Float3> substituteArrowTail(const Camera& camera) const;
    // The value label's text and frame, its size measured by `measure`;
    // nothing for tools without a label or a label out of view.
    std::optional<ValueLabel> valueLabelFrame(const Camera& camera, const TextMeasurer& measure,
                                              const QString& lengthUnit) const;
    // What the pointer at `point` grabs of the mark, or nothing; value
    // labels count only when `labels` is set.
    std::optional<MeasurementHit> hit(Point point, const Camera& camera, Pane pane, float thickness, bool labels,
                                      const TextMeasurer& measure, const QString& lengthUnit) const;
    // The distance from `point` to each segment of a view polyline, in order.
    static std::vector<double> segmentDistances(std::span<const Point> polyline, Point point);

    // The font of value labels: the workstation font at 11 points, made once.
    static const QFont& valueLabelFont();
};

// A value label of a mark: its text and its frame in view points.
struct ValueLabel {
    QString text;
    Rect frame;

    friend bool operator==(const ValueLabel&, const ValueLabel&) = default;
};

}  // namespace cardenor
