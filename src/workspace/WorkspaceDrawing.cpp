// The reader's pointer on the marks: drawing a new mark, collecting the
// clicks of a multi-point tool, finishing (commit, note editor or discard),
// finding the mark under the pointer, and the drag step that moves a mark,
// reshapes it by one handle or carries the other selected marks along as
// previews.

#include <algorithm>
#include <cmath>

#include "measure/MeasurementHit.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {

namespace {

using Kind = MeasurementHandle::Kind;

// Moves below this are pointer jitter: nothing is stored or recomputed.
constexpr float jitter = 1e-5f;
// A click this near the last point repeats it.
constexpr float repeatDistance = 0.001f;

// Gate for new marks in beginMeasurementDrag. A tool outside this set makes the press return false
// before the running drag is ended or the selection cleared.
bool drawsMarks(DrawTool tool)
{
    return isStatisticsTool(tool) || isMeasureTool(tool) || tool == DrawTool::annotate || tool == DrawTool::arrow;
}

// These tools need a start, one vertex and an end. collectMeasurementPoint uses this to finish the
// mark on its own at the click after the first vertex.
bool isThreePointTool(DrawTool tool)
{
    return tool == DrawTool::angle || tool == DrawTool::circleAngle || tool == DrawTool::perpendicular;
}

// A hit ranks before the best so far: a better part, else nearer, else (at
// equal part and distance) only when it alone is of the current tool.
bool ranksBefore(const MeasurementHit& hit, const MeasurementHit& best, DrawTool current)
{
    // The part decides before the distance, so a lower part at distance 5 beats a higher one at
    // distance 1. A full tie returns false, which leaves the earlier candidate in place.
    if (hit.part != best.part) return hit.part < best.part;
    if (hit.distance != best.distance) return hit.distance < best.distance;
    return hit.mark.tool == current && best.mark.tool != current;
}

}  // namespace

// ---- Drawing a new mark -----------------------------------------------------

bool WorkspaceMarks::beginMeasurementDrag(Pane pane, const std::optional<MeasurementHit>& hit, Point point,
                                     const Camera& camera, bool allowNew)
{
    const Float3 p = camera.worldPoint(point);
    if (hit) {
        ImageMeasurement mark = hit->mark;
        // Segmentation marks cannot be dragged. Leaving here, before endMeasurementDrag, keeps a
        // running drag and the selection as they are.
        if (mark.segmentation) return false;
        endMeasurementDrag();

        // The other selected marks move along, unless the drag slides a
        // caliper or the mark is not one of at least two selected.
        std::set<QString> group;
        // Each workspace of the family holds its own selection, so the group is the union over all
        // of them. The size test below therefore counts marks selected in different slots
        // together.
        for (Workspace* w : workspace_.annotationOwnerOrSelf().slotFamily())
            group.insert(w->marks().selectedIDs().begin(), w->marks().selectedIDs().end());
        const std::optional<MeasurementHandle>& grabbed = hit->handle;
        if ((grabbed && grabbed->kind == Kind::slideCaliper) || !group.contains(mark.id) || group.size() < 2)
            group.clear();

        const bool pinnedTool = mark.tool == DrawTool::annotate || mark.tool == DrawTool::arrow;
        MeasurementHandle handle = MeasurementHandle::of(Kind::start);
        bool translating = false;
        // In a group the whole mark moves even when a handle was grabbed. Annotations and arrows
        // are the exception: a grabbed handle still reshapes them, and the group stays in the drag
        // without translating.
        if (!group.empty() && !(grabbed && pinnedTool)) {
            handle = grabbed.value_or(handle);
            translating = true;
        } else if (!grabbed) {
            translating = true;
        } else if (grabbed->kind == Kind::start) {
            // Dragging the centre of a circle or sphere moves it.
            translating = mark.tool == DrawTool::voi || mark.tool == DrawTool::roi;
        } else {
            handle = *grabbed;
        }

        // The tail is replaced before the anchor is computed below, so the grab offset is measured
        // from the substituted tail and not from the stored one.
        if (grabbed && grabbed->kind == Kind::start && mark.tool == DrawTool::arrow)
            if (const std::optional<Float3> tail = mark.substituteArrowTail(camera)) mark.a = *tail;
        // Dragging the start of an annotation keeps its label axis, taking b - a when none was
        // set. Dragging the other end clears the axis.
        if (grabbed && mark.tool == DrawTool::annotate) {
            if (grabbed->kind == Kind::start)
                mark.annotationLabelAxis = mark.annotationLabelAxis.value_or(mark.b - mark.a);
            else
                mark.annotationLabelAxis.reset();
            // The label end as the reader sees it, on the view's plane.
            const Float3 labelEnd = camera.worldPoint(mark.screenPoint(MeasurementHandle::of(Kind::end), camera));
            const Float3 pinned = camera.worldPoint(camera.viewPoint(mark.a));
            // Both points were brought onto the view's plane first, so their difference is the
            // label offset as seen in this view. Adding it to a leaves the pinned point itself
            // untouched.
            mark.b = labelEnd - pinned + mark.a;
            mark.annotationScale = camera.scale;
        }

        // The offset from pointer to anchor keeps the mark from jumping to the pointer. With the
        // anchor at x = 10 and the press at 12 the offset is -2, so a pointer at 15 gives the
        // target 13, a move of 3. The anchor is read before the mark is moved into the drag.
        const Float3 anchor = translating ? mark.a : mark.point(handle);
        measurementDrag.set(MeasurementDrag{std::move(mark), pane, handle, anchor - p, translating, true,
                                            std::move(group), false});
        return true;
    }

    const DrawTool drawing = workspace_.tools().tool();
    // The condition selects which test applies: a projection pane accepts only a new arrow,
    // another pane accepts any drawing tool, and both need allowNew.
    if (workspace_.isProjection(pane) ? drawing != DrawTool::arrow || !allowNew : !allowNew) return false;
    if (!drawsMarks(drawing)) return false;
    endMeasurementDrag();
    selectMeasurement(std::nullopt);

    const Pane shownRole = workspace_.role(pane);
    const bool anatomical = workspace_.anatomy() &&
                            (workspace_.anatomy()->modality() == u"CT" || workspace_.anatomy()->modality() == u"MR");
    // Despite the name this also covers MR. Statistics come from the anatomy when the pane shows
    // it or when there is no nuclear volume to measure.
    const bool ctSource =
        anatomical && isStatisticsTool(drawing) && (shownRole == Pane::anatomy || !workspace_.nuclear());
    const VolumePtr anchorVolume = pane == Pane::emission ? workspace_.nuclear()
                                   : workspace_.anatomy() ? workspace_.anatomy()
                                                          : workspace_.nuclear();
    const VolumePtr shown = workspace_.volume(pane);

    ImageMeasurement mark;
    mark.number = nextMeasurementNumber;
    mark.tool = drawing;
    mark.normal = camera.normal;
    // Both ends start at the pressed point. Only b follows the pointer afterwards, and
    // finishMeasurementDrag discards the mark if it still has no extent.
    mark.a = p;
    mark.b = p;
    mark.sliceAnchor = NativeSliceAnchor::make(p, camera.normal, anchorVolume.get());
    mark.annotationScale = camera.scale;
    mark.drawingRight = camera.right;
    mark.sourcePane = pane;
    mark.sourcePlane = workspace_.plane(pane);
    mark.sourceRotation = workspace_.rotation(pane);
    if (ctSource) mark.ctSourceID = workspace_.anatomy()->id();
    if (workspace_.isPlanar()) mark.targetVolume = workspace_.nuclear();
    if (drawing == DrawTool::arrow && workspace_.isProjection(pane)) mark.projectionArrow = true;
    if (shown) mark.drawingVolumeID = shown->id();
    // Excluding ctSource means a mark never carries both source IDs. Tools without statistics get
    // neither.
    if (isStatisticsTool(drawing) && !ctSource && shownRole != Pane::anatomy && workspace_.nuclear())
        mark.emissionSourceID = workspace_.nuclear()->id();
    // Runs after the planar case above because it overrides that target with the volume on
    // display. Dropping the slice anchor matches sliceAnchor(), which returns none for such marks.
    if (mark.annotationPoint() && shown) {
        mark.targetVolume = shown;
        mark.sliceAnchor.reset();
    }

    // The new drag holds the end handle with a zero offset, so b lands on the pointer. Editing is
    // false, which later lets a freehand stroke gather vertices and an annotation open as a draft.
    measurementDrag.set(MeasurementDrag{std::move(mark), pane, MeasurementHandle::of(Kind::end), {}, false, false, {},
                                        collectsPoints(drawing)});
    return true;
}

// Handles one click of a collecting drag in its own pane. It edits a copy and stores it back on
// each path that changes the mark; calls for another pane or without a collecting drag do nothing.
void WorkspaceMarks::collectMeasurementPoint(Pane pane, Float3 point, bool finish)
{
    if (!measurementDrag() || !measurementDrag()->collecting || measurementDrag()->pane != pane) return;
    MeasurementDrag drag = *measurementDrag();
    ImageMeasurement& mark = drag.mark;
    // The comparison uses the last fixed point, the start when there is no vertex yet, and not b.
    const Float3 last = mark.vertices.empty() ? mark.a : mark.vertices.back();
    const bool repeat = length(point - last) <= repeatDistance;

    if (finish) {
        // After clicks at P1 and P2, a double-click ending at P2 finds the vertices {P1, P2}; P2
        // becomes b and {P1} remains. Without a vertex, a repeated point leaves b as it was.
        if (!repeat) {
            mark.b = mark.perpendicularConstrained(point);
        } else if (!mark.vertices.empty()) {
            // The double-click's own click added this vertex: it becomes the end.
            mark.b = mark.vertices.back();
            mark.vertices.pop_back();
        }
        // Must be stored before the next call, since finishMeasurementDrag reads the drag from
        // measurementDrag() and not from this copy.
        measurementDrag.set(std::move(drag));
        finishMeasurementDrag(pane);
        return;
    }
    if (repeat) return;
    mark.b = mark.perpendicularConstrained(point);
    // The press set a and the first click added the vertex, so this click is the third point and
    // ends the mark without a double-click.
    if (isThreePointTool(mark.tool) && mark.vertices.size() == 1) {
        measurementDrag.set(std::move(drag));
        finishMeasurementDrag(pane);
        return;
    }
    mark.vertices.push_back(point);
    measurementDrag.set(std::move(drag));
}

// Ends the drag of this pane in one of three ways: a mark without extent is discarded, a new
// annotation becomes the draft, and anything else is committed, with its group if it has one.
void WorkspaceMarks::finishMeasurementDrag(Pane pane)
{
    if (!measurementDrag() || measurementDrag()->pane != pane) return;
    const MeasurementDrag drag = *measurementDrag();
    ImageMeasurement mark = drag.mark;
    // A translation may have carried the mark to another slice, so its anchor is rebuilt from the
    // new a. A reshaped mark keeps the anchor it had.
    if (drag.translating) mark.sliceAnchor = sliceAnchor(mark);
    if (!mark.hasExtent()) {
        endMeasurementDrag();
        return;
    }
    measurementDrag.set(std::nullopt);
    if (!drag.editing && mark.tool == DrawTool::annotate) {
        annotationDraft.set(std::move(mark));
        return;
    }

    const bool grouped = !drag.groupIDs.empty();
    if (grouped) {
        for (Workspace* w : workspace_.annotationOwnerOrSelf().slotFamily()) {
            if (w->marks().groupPreviews().empty()) continue;
            // The loop runs over a copy because the live previews are emptied before the first
            // commit.
            const std::map<QString, ImageMeasurement> previews = w->marks().groupPreviews();
            w->marks().groupPreviews.set({});
            for (const auto& [id, preview] : previews) w->marks().commitMeasurement(preview, true);
        }
    }
    commitMeasurement(std::move(mark), grouped);
}

std::optional<NativeSliceAnchor> WorkspaceMarks::sliceAnchor(const ImageMeasurement& mark) const
{
    if (mark.annotationPoint()) return std::nullopt;
    const VolumePtr on =
        mark.sourcePane == Pane::emission || !workspace_.anatomy() ? workspace_.nuclear() : workspace_.anatomy();
    return NativeSliceAnchor::make(mark.a, mark.normal, on.get());
}

// ---- Hit testing --------------------------------------------------------------

std::optional<MeasurementHit> WorkspaceMarks::measurementHit(Point point, Pane pane, const Camera& camera, bool labels,
                                                             const TextMeasurer& measure) const
{
    const std::vector<ImageMeasurement> marks = statisticsEntries(pane);
    if (marks.empty()) return std::nullopt;
    // Projection panes are all hit-tested with the geometry of Pane::mip, whatever their own role
    // is.
    const Pane geometry = workspace_.isProjection(pane) ? Pane::mip : workspace_.role(pane);
    const auto slab = workspace_.slabs().find(pane);
    const float thickness = slab != workspace_.slabs().end() ? slab->second.thickness : 0;
    // A caller's measurer wins, otherwise the label font is used when labels count. Without labels
    // a zero size is enough, and no font measurer is created.
    const TextMeasurer measurer =
        measure ? measure : labels ? fontMeasurer(ImageMeasurement::valueLabelFont()) : TextMeasurer([](const QString&) {
            return Size{};
        });

    std::optional<MeasurementHit> best;
    // Runs from the last mark to the first. As a full tie does not replace the best hit, the later
    // mark in the list wins unless only the earlier one is of the current tool.
    for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
        std::optional<MeasurementHit> hit = mark->hit(point, camera, geometry, thickness, labels, measurer,
                                                         workspace_.settings.current()->lengthUnit);
        if (hit && (!best || ranksBefore(*hit, *best, workspace_.tools().tool()))) best = std::move(hit);
    }
    return best;
}

// ---- The drag step --------------------------------------------------------------

void WorkspaceMarks::dragMeasurement(Pane pane, Float3 point)
{
    if (!measurementDrag() || measurementDrag()->pane != pane) return;
    MeasurementDrag drag = *measurementDrag();
    ImageMeasurement& mark = drag.mark;
    const Float3 target = point + drag.grabOffset;
    const Float3 anchor = drag.anchorPoint();

    if (drag.translating) {
        if (length(target - anchor) <= jitter) return;
        mark = mark.translated(target - anchor);
        // mark refers into drag, which is moved away two lines below, so the values still needed
        // are copied first.
        const ImageMeasurement moved = mark;
        const std::set<QString> group = drag.groupIDs;
        measurementDrag.set(std::move(drag));
        refreshStatistics(moved, true);
        if (group.empty()) return;

        // The others follow by the whole movement since the press.
        const auto& committed = measurements();
        const auto original = std::find_if(committed.begin(), committed.end(),
                                           [&](const ImageMeasurement& m) { return m.id == moved.id; });
        if (original == committed.end()) return;
        // Measured from the committed position and applied to committed members, so steps do not
        // add up twice. After steps of 2 and 3 the displacement is 5, and a member committed at 10
        // is previewed at 15.
        const Float3 displacement = moved.a - original->a;
        for (Workspace* w : workspace_.annotationOwnerOrSelf().slotFamily()) {
            for (const ImageMeasurement& member : w->marks().measurements()) {
                if (member.segmentation || member.id == moved.id || !group.contains(member.id)) continue;
                ImageMeasurement preview = member.translated(displacement);
                preview.sliceAnchor = w->marks().sliceAnchor(preview);
                const auto previous = w->marks().groupPreviews().find(member.id);
                // Carries the last preview's statistics over, so a new step does not start blank;
                // the first step starts with empty ones.
                preview.stats = previous != w->marks().groupPreviews().end() ? previous->second.stats : Measurements();
                w->marks().groupPreviews.modify([&](auto& previews) { previews.insert_or_assign(member.id, preview); });
                w->marks().refreshStatistics(preview, true);
            }
        }
        return;
    }

    // Reshaping works in the mark's plane; a pinned point keeps the free target.
    Float3 f = target;
    // Removes the part of the target along the normal, which needs a normal of unit length. With a
    // at the origin and the normal (0, 0, 1), the target (3, 4, 2) becomes (3, 4, 0).
    if (!mark.annotationPoint()) f = f - mark.normal * dot(f - mark.a, mark.normal);
    const MeasurementHandle& handle = drag.handle;
    switch (handle.kind) {
    case Kind::vertex:
        if (handle.index >= 0 && std::size_t(handle.index) < mark.vertices.size())
            mark.vertices[std::size_t(handle.index)] = f;
        break;
    case Kind::start: {
        // Must be tested before a changes. A closed stroke has both ends within repeatDistance,
        // and moving only a would tear it open.
        const bool closedStroke = mark.tool == DrawTool::freehand && length(mark.b - mark.a) <= repeatDistance;
        mark.a = f;
        if (closedStroke) mark.b = f;
        break;
    }
    case Kind::end: {
        if (length(f - anchor) <= jitter) return;
        if (mark.tool == DrawTool::freehand && !drag.editing) {
            // A vertex about every 0.3 voxel of the finest grid, so that a
            // slow stroke stays smooth without piling up points.
            const VolumePtr& grid = workspace_.anatomy() ? workspace_.anatomy() : workspace_.nuclear();
            // A finest spacing of 1 gives 0.3, and 0.4 would give 0.12 but is raised to 0.15. The
            // previous b becomes a vertex once it is that far from the last one, then b moves on
            // to the pointer.
            const float spacing = grid ? std::max(0.15f, 0.3f * grid->minimumSpacing()) : 0.3f;
            const Float3 last = mark.vertices.empty() ? mark.a : mark.vertices.back();
            if (length(mark.b - last) >= spacing) mark.vertices.push_back(mark.b);
        }
        mark.b = mark.perpendicularConstrained(f);
        break;
    }
    case Kind::sectionRadius: {
        const Float3 offset = f - mark.a;
        const Float3 inPlane = offset - handle.normal * dot(offset, handle.normal);
        // The handle lies on a section at handle.depth from the centre, so the full radius follows
        // from Pythagoras: 4 in the section at depth 3 gives 5. Only the length of b - a changes;
        // a zero length falls back to drawingRight.
        const float radius = std::sqrt(lengthSquared(inPlane) + handle.depth * handle.depth);
        const Float3 direction = lengthSquared(mark.b - mark.a) > 0 ? normalize(mark.b - mark.a) : mark.drawingRight;
        mark.b = mark.a + direction * radius;
        break;
    }
    case Kind::horizontalCorner:
    case Kind::verticalCorner: {
        // a and b are opposite corners, and the dragged corner shares one coordinate with each.
        // With drawingRight along x and a movement of (3, 2), a horizontal corner moves b by (3,
        // 0) and a by (0, 2), so the fourth corner stays put.
        const Float3 d = f - anchor;
        const Float3 h = mark.drawingRight * dot(d, mark.drawingRight);
        const Float3 v = d - h;
        const bool horizontal = handle.kind == Kind::horizontalCorner;
        mark.a = mark.a + (horizontal ? v : h);
        mark.b = mark.b + (horizontal ? h : v);
        break;
    }
    case Kind::oppositeCaliper:
        // Mirrors the target through the foot, since b is the caliper's other end: with the foot
        // at 5, dragging this end to 3 puts b at 7.
        mark.b = mark.perpendicularConstrained(mark.perpendicularFoot() * 2.0f - f);
        break;
    case Kind::slideCaliper:
        mark.movePerpendicularFoot(f);
        break;
    }
    // Moving the start or a vertex can change the line that b is perpendicular to, so b is
    // constrained again after the reshaping.
    if (mark.tool == DrawTool::perpendicular && !mark.vertices.empty()) mark.b = mark.perpendicularConstrained(mark.b);

    const ImageMeasurement reshaped = mark;
    measurementDrag.set(std::move(drag));
    refreshStatistics(reshaped, true);
}

}  // namespace cardenor
