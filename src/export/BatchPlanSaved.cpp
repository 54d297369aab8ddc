/*
 * Copies the values of an export plan into a free-standing record, turns that record into a keyed
 * property list and back, and writes it into a plan again. Saving goes from the capturing
 * constructor to encode, restoring from decode to apply. check is a separate step that neither
 * decode nor apply runs, so a caller that wants non-finite numbers rejected has to call it before
 * apply. Capture, apply, encode and decode each name every field, so a new field has to be added
 * to all of them, and to check if it holds floating-point values.
 */
#include "export/BatchPlanSaved.h"

#include "platform/RecordChecks.h"
#include "platform/ValueCoding.h"

namespace cardenor {

namespace {

// Width and height are both reported under "size", so an error does not tell which of the two
// failed.
void checkCamera(const Camera& camera)
{
    checkFinite("right", camera.right);
    checkFinite("down", camera.down);
    checkFinite("normal", camera.normal);
    checkFinite("center", camera.center);
    checkFinite("scale", camera.scale);
    checkFinite("size", camera.size.width);
    checkFinite("size", camera.size.height);
    checkFinite("sliceThickness", camera.sliceThickness);
    checkFinite("perspective", camera.perspective);
}

// The slice count is an integer and needs no test. Native levels are tested one by one so that an
// error carries the index of the bad one.
void checkStack(const ExportStack& stack)
{
    checkFinite("axis", stack.axis);
    checkFinite("first", stack.first);
    checkFinite("pitch", stack.pitch);
    for (std::size_t i = 0; i < stack.nativeLevels.size(); ++i)
        checkElement("nativeLevels", i, [&] { checkFinite("level", stack.nativeLevels[i]); });
}

// Runs `check` for every value of a pane map, naming the map and the pane.
template <typename V, typename Check>
void checkEntries(const char* key, const PaneMap<V>& map, Check check)
{
    // Nests the map's key and then the pane's raw value around the check, so an error tells which
    // entry failed. The pane serves as index into the raw value table, so the table must keep the
    // order of the enum.
    for (const auto& [pane, value] : map)
        checkNested(key, [&] { checkNested(RawValues<Pane>::values[std::size_t(pane)], [&] { check(value); }); });
}

}  // namespace

// Published properties are read through their call operator, plain members directly. The
// initialisers follow the declaration order in the struct, which is the order in which C++ runs
// them.
BatchPlan::Saved::Saved(const BatchPlan& plan)
    : target(plan.target()), format(plan.format()), overlays(plan.overlays()), thickness(plan.thickness()),
      startAngle(plan.startAngle()), rotationStep(plan.rotationStep()), slices(plan.slices()), ranges(plan.ranges()),
      stacks(plan.stacks), corners(plan.corners), projectionCorners(plan.projectionCorners), center(plan.center),
      projectionCenter(plan.projectionCenter), bases(plan.bases), previewSizes(plan.previewSizes()),
      flips(plan.flips()), pan(plan.pan()), roll(plan.roll()), zoom(plan.zoom()), crops(plan.crops()),
      restoredWidth(plan.restoredWidth), namePattern(plan.namePattern()), sourceName(plan.sourceName),
      modalityName(plan.modalityName)
{
}

// Each `set` emits `changed` at once, while later fields still hold their old values: observers of
// `slices` and `ranges` run before the new stacks are in place. The plan matches the record only
// when this method returns, so an observer that needs several fields together must not rely on a
// single signal from here.
void BatchPlan::Saved::apply(BatchPlan& plan) const
{
    plan.target.set(target);
    plan.format.set(format);
    plan.overlays.set(overlays);
    plan.thickness.set(thickness);
    plan.startAngle.set(startAngle);
    plan.rotationStep.set(rotationStep);
    plan.slices.set(slices);
    plan.ranges.set(ranges);
    plan.stacks = stacks;
    plan.corners = corners;
    plan.projectionCorners = projectionCorners;
    plan.center = center;
    plan.projectionCenter = projectionCenter;
    plan.bases = bases;
    plan.previewSizes.set(previewSizes);
    plan.flips.set(flips);
    plan.pan.set(pan);
    plan.roll.set(roll);
    plan.zoom.set(zoom);
    plan.crops.set(crops);
    // Assigned even when empty, so a record without a width clears the one the plan had.
    plan.restoredWidth = restoredWidth;
    plan.namePattern.set(namePattern);
    plan.sourceName = sourceName;
    plan.modalityName = modalityName;
}

PlistValue BatchPlan::Saved::encode() const
{
    // These keys are the stored form and must match those in decode letter for letter; renaming
    // one makes workspaces saved earlier unreadable.
    KeyedEncoder e;
    e.encode("target", toPlist(target));
    e.encode("format", toPlist(format));
    e.encode("overlays", overlays);
    e.encode("thickness", thickness);
    e.encode("startAngle", startAngle);
    e.encode("rotationStep", rotationStep);
    e.encode("slices", toPlist(slices));
    e.encode("ranges", toPlist(ranges));
    e.encode("stacks", toPlist(stacks));
    e.encode("corners", toPlist(corners));
    e.encode("projectionCorners", toPlist(projectionCorners));
    e.encode("center", toPlist(center));
    e.encode("projectionCenter", toPlist(projectionCenter));
    e.encode("bases", toPlist(bases));
    e.encode("previewSizes", toPlist(previewSizes));
    e.encode("flips", toPlist(flips));
    e.encode("pan", toPlist(pan));
    e.encode("roll", toPlist(roll));
    e.encode("zoom", toPlist(zoom));
    e.encode("crops", toPlist(crops));
    // Leaves the key out when there is no width; decode reads the missing key back as none.
    e.encodeIfPresent("restoredWidth", restoredWidth);
    e.encode("namePattern", namePattern);
    e.encode("sourceName", sourceName);
    e.encode("modalityName", modalityName);
    // finish is called on the moved encoder, so `e` must not be used after this line.
    return std::move(e).finish();
}

BatchPlan::Saved BatchPlan::Saved::decode(const PlistValue& value)
{
    const KeyedDecoder d(value);
    // The member defaults do not stand in for missing keys, since each field below is overwritten
    // from the stored value.
    Saved saved;
    saved.target = d.decode<Pane>("target");
    saved.format = d.decode<BatchFormat>("format");
    saved.overlays = d.decode<bool>("overlays");
    saved.thickness = d.decode<float>("thickness");
    saved.startAngle = d.decode<float>("startAngle");
    saved.rotationStep = d.decode<int>("rotationStep");
    saved.slices = d.decode<PaneMap<std::int64_t>>("slices");
    saved.ranges = d.decode<PaneMap<ClosedRange<std::int64_t>>>("ranges");
    saved.stacks = d.decode<PaneMap<ExportStack>>("stacks");
    saved.corners = d.decode<std::vector<Float3>>("corners");
    saved.projectionCorners = d.decode<std::vector<Float3>>("projectionCorners");
    saved.center = d.decode<Float3>("center");
    saved.projectionCenter = d.decode<Float3>("projectionCenter");
    saved.bases = d.decode<PaneMap<Camera>>("bases");
    saved.previewSizes = d.decode<PaneMap<Size>>("previewSizes");
    saved.flips = d.decode<PaneMap<Float2>>("flips");
    saved.pan = d.decode<PaneMap<Float2>>("pan");
    saved.roll = d.decode<PaneMap<float>>("roll");
    saved.zoom = d.decode<PaneMap<float>>("zoom");
    saved.crops = d.decode<PaneMap<Rect>>("crops");
    // The one optional read: a required decode here would reject each record saved without a
    // width.
    saved.restoredWidth = d.decodeIfPresent<double>("restoredWidth");
    saved.namePattern = d.decode<QString>("namePattern");
    saved.sourceName = d.decode<QString>("sourceName");
    saved.modalityName = d.decode<QString>("modalityName");
    return saved;
}

// Tests only that numbers are finite, not that they make sense: a thickness of 500 passes. Enums,
// flags, slices, ranges and the rotation step cannot be infinite or NaN and are left out.
void BatchPlan::Saved::check() const
{
    checkFinite("thickness", thickness);
    checkFinite("startAngle", startAngle);
    checkEntries("stacks", stacks, checkStack);
    // The index goes into the error, so a bad corner can be found in a long list.
    for (std::size_t i = 0; i < corners.size(); ++i) checkElement("corners", i, [&] { checkFinite("corner", corners[i]); });
    for (std::size_t i = 0; i < projectionCorners.size(); ++i)
        checkElement("projectionCorners", i, [&] { checkFinite("corner", projectionCorners[i]); });
    checkFinite("center", center);
    checkFinite("projectionCenter", projectionCenter);
    checkEntries("bases", bases, checkCamera);
    checkEntries("previewSizes", previewSizes, [](Size s) {
        checkFinite("width", s.width);
        checkFinite("height", s.height);
    });
    checkEntries("flips", flips, [](Float2 v) { checkFinite("flip", v); });
    checkEntries("pan", pan, [](Float2 v) { checkFinite("pan", v); });
    checkEntries("roll", roll, [](float v) { checkFinite("roll", v); });
    checkEntries("zoom", zoom, [](float v) { checkFinite("zoom", v); });
    checkEntries("crops", crops, [](const Rect& r) {
        // The four numbers share the name "crop"; the error tells the pane but not which number
        // failed.
        for (double v : {r.x, r.y, r.width, r.height}) checkFinite("crop", v);
    });
    // An absent width is valid, and the test also keeps the empty optional from being read.
    if (restoredWidth) checkFinite("restoredWidth", *restoredWidth);
}

}  // namespace cardenor
