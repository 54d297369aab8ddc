#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <QString>

#include "core/Geometry.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "measure/DrawTool.h"
#include "measure/NativeSliceAnchor.h"
#include "measure/ReferenceOrgan.h"
#include "platform/KeyedCoding.h"
#include "scene/Pane.h"
#include "segmentation/LesionMask.h"

namespace cardenor {

struct ImageMeasurement;
class Volume;

// The stored form of one measurement taken on one series: the record of a
// ".mark" file, or of a ".ref" reference-organ reading. It keeps the
// geometry in patient millimetres, the panes, the note, the statistics-box
// positions, an optional lesion mask and the MTV threshold of its card,
// with the study and series keys that tie it to its volume; no statistics.
struct SavedAnnotation {
    std::int64_t version = 1;
    QString id;     // the measurement's id, upper-case UUID; the base name of its file
    QString study;  // the volume's annotation study
    QString stack;  // the volume's series key
    std::optional<QString> referenceFrame;  // the volume's frame of reference, for a reference-organ reading
    std::int64_t number = 0;
    std::int64_t seriesNumber = 0;
    DrawTool tool = DrawTool::measure;
    std::optional<ReferenceOrgan> organ;
    Float3 normal;
    Float3 a;
    Float3 b;
    Float3 right;
    std::vector<Float3> vertices;
    Pane pane = Pane::axial;
    Pane plane = Pane::axial;
    Quaternion rotation;  // stored as [x, y, z, w], real part last
    std::optional<NativeSliceAnchor> anchor;
    std::optional<bool> projectionArrow;
    std::optional<float> perpendicularFraction;
    QString note;
    std::optional<Float3> labelAxis;
    float labelScale = 1;
    bool anatomicalRegion = false;  // the measurement had an anatomical source
    bool emissionRegion = false;    // the measurement had an emission source
    PaneMap<Point> boxes;
    std::set<Pane> collapsed;
    std::optional<LesionMask::Saved> mask;
    // The MTV threshold (stored unit) the mark's card counted at; older
    // records keep none and were counted at `defaultMTVThreshold`.
    std::optional<float> mtvThreshold;

    friend bool operator==(const SavedAnnotation&, const SavedAnnotation&) = default;

    // The record of a measurement taken on a volume.
    static SavedAnnotation make(const ImageMeasurement& measurement, const Volume& volume);

    // Whether a reference-organ reading may be applied to a PET volume of
    // the same study whose series key differs: same stack, or the same
    // non-empty frame of reference.
    bool matchesReference(const Volume& volume) const;

    // The measurement the record describes, placed on the volume, with
    // empty statistics. Throws Failure "Saved annotation does not match
    // the loaded series." for a record of another version, study or series
    // or without a positive number, and the lesion-mask restore's error.
    ImageMeasurement makeMeasurement(const std::shared_ptr<Volume>& volume) const;

    // A dictionary keyed by the field names; absent optionals are left out,
    // `boxes` alternates pane and [x, y], `collapsed` lists panes. Decoding
    // needs every other key with a value of its type and ignores unknown
    // keys; the id is read in either letter case.
    PlistValue encode() const;
    static SavedAnnotation decode(const PlistValue& value);

    // Throws CodingError unless every number is finite, the normals are
    // unit vectors and the mask's edits are well formed: what a record read
    // from a file must pass before it is used.
    void check() const;
};

}  // namespace cardenor
