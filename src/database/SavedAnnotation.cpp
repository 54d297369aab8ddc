/*
 * Turns a drawn measurement into a record that can be stored, and back into a measurement on a
 * volume loaded later. On the way out, make copies the measurement's fields along with keys that
 * identify the volume, and encode writes them as a keyed property list. On the way in, decode
 * reads the same keys, check tests the numeric values and makeMeasurement binds the record to a
 * volume. IDs of loaded volumes are not stored: flags stand in for them, and makeMeasurement fills
 * in the IDs of the volume it is given.
 */
#include "database/SavedAnnotation.h"

#include "core/Failure.h"
#include "database/StudyReport.h"
#include "measure/ImageMeasurement.h"
#include "platform/RecordChecks.h"
#include "platform/ValueCoding.h"
#include "volume/Volume.h"

namespace cardenor {

// Does not set version, so a new record carries the member's default, which has to be the 1 that
// makeMeasurement accepts. A field added to the record needs a line here and in makeMeasurement,
// encode and decode, or it is lost on one of the ways.
SavedAnnotation SavedAnnotation::make(const ImageMeasurement& m, const Volume& volume)
{
    SavedAnnotation saved;
    saved.id = m.id;
    saved.study = volume.annotationStudy();
    saved.stack = volume.seriesKey();
    // Only a reference organ can be matched through its frame, so other annotations store none and
    // stay bound to their series key.
    if (m.referenceOrgan) saved.referenceFrame = volume.frame();
    saved.number = m.number;
    saved.seriesNumber = m.seriesNumber;
    saved.tool = m.tool;
    saved.organ = m.referenceOrgan;
    saved.normal = m.normal;
    saved.a = m.a;
    saved.b = m.b;
    saved.right = m.drawingRight;
    saved.vertices = m.vertices;
    saved.pane = m.sourcePane;
    saved.plane = m.sourcePlane;
    saved.rotation = m.sourceRotation;
    saved.anchor = m.sliceAnchor;
    saved.projectionArrow = m.projectionArrow;
    saved.perpendicularFraction = m.perpendicularFraction;
    saved.note = m.note;
    saved.labelAxis = m.annotationLabelAxis;
    saved.labelScale = m.annotationScale;
    // Only whether a source was set is kept, since the ID belongs to the loaded volume. A
    // measurement with a ctSourceID is saved as true and gets the ID of the new volume when
    // restored.
    saved.anatomicalRegion = m.ctSourceID.has_value();
    saved.emissionRegion = m.emissionSourceID.has_value();
    saved.boxes = m.statisticsBoxAnchors;
    saved.collapsed = m.collapsedStatisticsPanes;
    if (m.segmentation) saved.mask = LesionMask::Saved::from(*m.segmentation);
    saved.mtvThreshold = m.mtvThreshold;
    return saved;
}

// Lets a reference organ's annotation be used on another PT series of the same study. One saved
// with frame F matches a series whose frame is also F, even though the stack keys differ.
bool SavedAnnotation::matchesReference(const Volume& volume) const
{
    // The test for an empty frame matters: without it, a record and a volume that both have an
    // empty frame would count as sharing one.
    return organ && volume.modality() == u"PT" && study == volume.annotationStudy() &&
           (stack == volume.sourceStack() || (!volume.frame().isEmpty() && referenceFrame == volume.frame()));
}

// Throws Failure before anything is copied when the version is not 1, the number is below 1, the
// study differs, or neither the series key nor matchesReference ties the record to the volume.
ImageMeasurement SavedAnnotation::makeMeasurement(const std::shared_ptr<Volume>& volume) const
{
    const bool belongs = version == 1 && study == volume->annotationStudy() &&
                         (stack == volume->seriesKey() || matchesReference(*volume)) && number > 0;
    if (!belongs) throw Failure("Saved annotation does not match the loaded series.");

    ImageMeasurement m;
    if (mask) m.segmentation = LesionMask::restored(*mask, volume);
    m.id = id;
    m.number = number;
    m.referenceOrgan = organ;
    m.seriesNumber = seriesNumber;
    m.tool = tool;
    m.normal = normal;
    m.a = a;
    m.b = b;
    m.sliceAnchor = anchor;
    m.perpendicularFraction = perpendicularFraction;
    m.projectionArrow = projectionArrow;
    m.note = note;
    m.annotationLabelAxis = labelAxis;
    m.annotationScale = labelScale;
    m.vertices = vertices;
    m.drawingRight = right;
    m.sourcePane = pane;
    m.sourcePlane = plane;
    m.sourceRotation = rotation;
    // For a reference matched by its frame, this is the volume given here, not the series it was
    // drawn on.
    if (anatomicalRegion) m.ctSourceID = volume->id();
    if (emissionRegion) m.emissionSourceID = volume->id();
    m.collapsedStatisticsPanes = collapsed;
    m.statisticsBoxAnchors = boxes;
    m.mtvThreshold = mtvThreshold;
    m.drawingVolumeID = volume->id();
    if (volume->detectorView()) m.targetVolume = volume;
    // Asked only now because it is answered from the fields copied above. Such a measurement drops
    // the slice anchor restored earlier and targets the volume itself.
    if (m.annotationPoint()) {
        m.sliceAnchor.reset();
        m.targetVolume = volume;
    }
    return m;
}

// Optional fields without a value are left out rather than written empty, which decode reads back
// as absent. The key strings must stay identical in both methods, and renaming one makes records
// already stored unreadable under that key.
PlistValue SavedAnnotation::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("version", version);
    encoder.encode("id", id);
    encoder.encode("study", study);
    encoder.encode("stack", stack);
    encoder.encodeIfPresent("referenceFrame", referenceFrame);
    encoder.encode("number", number);
    encoder.encode("seriesNumber", seriesNumber);
    encoder.encode("tool", toPlist(tool));
    if (organ) encoder.encode("organ", toPlist(*organ));
    encoder.encode("normal", toPlist(normal));
    encoder.encode("a", toPlist(a));
    encoder.encode("b", toPlist(b));
    encoder.encode("right", toPlist(right));
    encoder.encode("vertices", toPlist(vertices));
    encoder.encode("pane", toPlist(pane));
    encoder.encode("plane", toPlist(plane));
    encoder.encode("rotation", toPlist(rotation));
    if (anchor) encoder.encode("anchor", anchor->encode());
    encoder.encodeIfPresent("projectionArrow", projectionArrow);
    encoder.encodeIfPresent("perpendicularFraction", perpendicularFraction);
    encoder.encode("note", note);
    if (labelAxis) encoder.encode("labelAxis", toPlist(*labelAxis));
    encoder.encode("labelScale", labelScale);
    encoder.encode("anatomicalRegion", anatomicalRegion);
    encoder.encode("emissionRegion", emissionRegion);
    encoder.encode("boxes", toPlist(boxes));
    encoder.encode("collapsed", toPlist(collapsed));
    if (mask) encoder.encode("mask", mask->encode());
    encoder.encodeIfPresent("mtvThreshold", mtvThreshold);
    return std::move(encoder).finish();
}

// Accepts whatever version number is stored and leaves it to makeMeasurement to refuse it. Values
// are not judged here either: that takes a separate call to check.
SavedAnnotation SavedAnnotation::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    SavedAnnotation saved;
    saved.version = decoder.decode<std::int64_t>("version");
    saved.id = decodeUuid(decoder, "id");
    saved.study = decoder.decode<QString>("study");
    saved.stack = decoder.decode<QString>("stack");
    saved.referenceFrame = decoder.decodeIfPresent<QString>("referenceFrame");
    saved.number = decoder.decode<std::int64_t>("number");
    saved.seriesNumber = decoder.decode<std::int64_t>("seriesNumber");
    saved.tool = decoder.decode<DrawTool>("tool");
    saved.organ = decoder.decodeIfPresent<ReferenceOrgan>("organ");
    saved.normal = decoder.decode<Float3>("normal");
    saved.a = decoder.decode<Float3>("a");
    saved.b = decoder.decode<Float3>("b");
    saved.right = decoder.decode<Float3>("right");
    saved.vertices = decoder.decode<std::vector<Float3>>("vertices");
    saved.pane = decoder.decode<Pane>("pane");
    saved.plane = decoder.decode<Pane>("plane");
    saved.rotation = decoder.decode<Quaternion>("rotation");
    saved.anchor = decoder.decodeIfPresent<NativeSliceAnchor>("anchor");
    saved.projectionArrow = decoder.decodeIfPresent<bool>("projectionArrow");
    saved.perpendicularFraction = decoder.decodeIfPresent<float>("perpendicularFraction");
    saved.note = decoder.decode<QString>("note");
    saved.labelAxis = decoder.decodeIfPresent<Float3>("labelAxis");
    saved.labelScale = decoder.decode<float>("labelScale");
    saved.anatomicalRegion = decoder.decode<bool>("anatomicalRegion");
    saved.emissionRegion = decoder.decode<bool>("emissionRegion");
    saved.boxes = decoder.decode<PaneMap<Point>>("boxes");
    saved.collapsed = decoder.decode<std::set<Pane>>("collapsed");
    saved.mask = decoder.decodeIfPresent<LesionMask::Saved>("mask");
    saved.mtvThreshold = decoder.decodeIfPresent<float>("mtvThreshold");
    return saved;
}

// Covers the numeric fields and the nested anchor and mask. Version, number, study and stack are
// left to makeMeasurement, which needs the volume to judge them.
void SavedAnnotation::check() const
{
    checkUnit("normal", normal);
    checkFinite("a", a);
    checkFinite("b", b);
    checkFinite("right", right);
    for (Float3 v : vertices) checkFinite("vertices", v);
    // Repacked as a Float4 to test the four components together; only finiteness is asked, not
    // unit length as for the normal.
    checkFinite("rotation", Float4{rotation.x, rotation.y, rotation.z, rotation.w});
    if (anchor) checkNested("anchor", [&] { anchor->check(); });
    if (perpendicularFraction) checkFinite("perpendicularFraction", *perpendicularFraction);
    if (labelAxis) checkFinite("labelAxis", *labelAxis);
    checkFinite("labelScale", labelScale);
    for (const auto& [pane, point] : boxes) {
        checkFinite("boxes", point.x);
        checkFinite("boxes", point.y);
    }
    if (mask) checkNested("mask", [&] { mask->check(); });
    if (mtvThreshold) checkFinite("mtvThreshold", *mtvThreshold);
}

}  // namespace cardenor
