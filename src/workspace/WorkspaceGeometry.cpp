// The plane, rotation and camera of each pane.

#include <algorithm>
#include <cmath>
#include <vector>

#include "export/BatchPlan.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"

namespace cardenor {

namespace {

bool isSinglePlanePane(Pane pane)
{
    return pane == Pane::mip || pane == Pane::anatomy || pane == Pane::emission || pane == Pane::fused;
}

// The rotation by `degrees` about a unit axis, converted in single
// precision with the workstation's π.
Quaternion rotationInDegrees(Float3 axis, float degrees)
{
    return Quaternion::fromAxisAngle(axis, degrees * piFloat / 180);
}

// The centre of the axis-aligned box around the points; fmin and fmax pass
// over NaN components.
Float3 boxCenter(const std::vector<Float3>& points)
{
    Float3 low{NAN, NAN, NAN};
    Float3 high{NAN, NAN, NAN};
    for (const Float3& p : points) {
        low = minimum(low, p);
        high = maximum(high, p);
    }
    return (low + high) / 2;
}

std::vector<Float3> cornersOf(const Volume& volume)
{
    const auto corners = volume.worldCorners();
    return {corners.begin(), corners.end()};
}

}  // namespace

Pane Workspace::plane(Pane pane) const
{
    if (isPlanar()) return Pane::axial;
    if (isProjection(pane)) return Pane::mip;
    const auto entry = mprPlanes().find(pane);
    if (isSinglePlanePane(pane)) {
        if (linking().synchronized()) return clinicalPlane();
        return entry != mprPlanes().end() ? entry->second : clinicalPlane();
    }
    return entry != mprPlanes().end() ? entry->second : pane;
}

Quaternion Workspace::sharedRotation() const
{
    return dragRotation() * rotationInDegrees({0, 0, 1}, yaw()) * rotationInDegrees({1, 0, 0}, tilt());
}

Quaternion Workspace::planeRotation(Pane pane) const
{
    const auto entry = planeRotations().find(pane);
    return entry != planeRotations().end() ? entry->second : sharedRotation();
}

Quaternion Workspace::rotation(Pane pane) const
{
    if (isProjection(pane)) {
        const Quaternion turn = rotationInDegrees({0, 0, 1}, cine().projectionAngle(pane));
        if (isVRT()) return turn * vrt().vrtOrientation().value_or(Quaternion::identity());
        return turn;
    }
    if (tabs().isObliqueSession) return planeRotation(pane);
    const Quaternion shared = sharedRotation();
    if (linking().synchronized()) return shared;
    const auto offset = unlinkedRotationOffsets().find(pane);
    return shared * (offset != unlinkedRotationOffsets().end() ? offset->second : Quaternion::identity());
}

Pane Workspace::syncedPlane(Pane pane) const
{
    if (!exporting().isBatchPreview && linking().synchronized() && isSinglePlanePane(pane) && !isProjection(pane))
        return Pane::axial;
    return pane;
}

Camera Workspace::camera(Pane pane, Size size, bool includingCinePreview) const
{
    if (exporting().isBatchPreview && exporting().batchPlan)
        return exporting().batchPlan->camera(pane, pane == Pane::mip ? std::optional(exporting().batchPlan->startAngle()) : std::nullopt,
                                 size);

    const bool projection = isProjection(pane);

    // Axial: patient left to the right, posterior down; coronal and
    // projections: left to the right, feet down; sagittal: posterior to the
    // right, feet down.
    const Pane shown = plane(pane);
    const Float3 right0 = shown == Pane::sagittal ? Float3{0, 1, 0} : Float3{1, 0, 0};
    const Float3 down0 = shown == Pane::axial ? Float3{0, 1, 0} : Float3{0, 0, -1};
    const Quaternion q = rotation(pane);
    const Float3 r = q.act(right0);
    const Float3 d = q.act(down0);
    const Float3 n = normalize(cross(r, d));

    const Pane synced = syncedPlane(pane);
    const auto rollEntry = paneRoll().find(synced);
    const float roll = rollEntry != paneRoll().end() ? rollEntry->second : 0;
    const Float3 rolledRight = r * std::cos(roll) + d * std::sin(roll);
    const Float3 rolledDown = d * std::cos(roll) - r * std::sin(roll);

    // A child workspace of a window that is not comparing follows the
    // window's own volume where both share a frame of reference.
    VolumePtr reference;
    if (primaryOwner && !primaryOwner->comparison().comparing())
        reference = primaryOwner->primaryVolume();

    VolumePtr source;
    if (projection) {
        source = volume(pane);
    } else {
        source = primaryVolume();
        if (reference && linking().synchronized() && source && source->sharesFrameOfReference(*reference))
            source = reference;
    }
    std::vector<Float3> corners;
    Float3 center{0, 0, 0};
    if (source) {
        corners = cornersOf(*source);
        center = source->worldCenter();
    }

    const bool jointBox = isVRT() || (projection && role(pane) != Pane::anatomy && role(pane) != Pane::emission);
    if (isVRT() && anatomy()) corners = cornersOf(*anatomy());
    if (jointBox && anatomy() && nuclear()) {
        corners = cornersOf(*anatomy());
        const std::vector<Float3> emissionCorners = cornersOf(*nuclear());
        corners.insert(corners.end(), emissionCorners.begin(), emissionCorners.end());
        center = boxCenter(corners);
    }

    // Aligned comparison rows are framed by the volume of the first slot.
    Float3 fieldCenter = center;
    if (primaryOwner && primaryOwner->comparison().scanOffset()) {
        const auto& slotMap = primaryOwner->assignedPanes();
        const auto first = slotMap.find(0);
        if (first != slotMap.end() && first->second) {
            const Workspace& slot = *first->second;
            const VolumePtr aligned = slot.primaryVolume();
            if (aligned) {
                corners = cornersOf(*aligned);
                fieldCenter = aligned->worldCenter();
                if (source && source->sharesFrameOfReference(*aligned)) center = aligned->worldCenter();
            }
        }
    }

    const float depth = projection ? 0 : dot(n, location(pane) - center);
    const auto panEntry = pan().find(synced);
    const Float2 t = panEntry != pan().end() ? panEntry->second : Float2{0, 0};
    const Float3 viewCenter = center + n * depth + rolledRight * t.x + rolledDown * t.y;

    // The field of view holds every corner; a projection also holds the
    // volume turned about the patient z axis. fmax skips NaN values. A slice
    // pane measures it along its untilted plane: turning the planes (a
    // reference line grab, the rotate tool) must not zoom the panes, and a
    // long body tilted would otherwise span far more than it shows.
    const Float3 fitRight = projection ? r : right0;
    const Float3 fitDown = projection ? d : down0;
    Float2 extent{1, 1};
    float radius = 0;
    for (const Float3& corner : corners) {
        const Float3 offset = corner - fieldCenter;
        extent.x = std::fmax(extent.x, 2 * std::fabs(dot(fitRight, offset)));
        extent.y = std::fmax(extent.y, 2 * std::fabs(dot(fitDown, offset)));
        radius = std::fmax(radius, std::sqrt(offset.x * offset.x + offset.y * offset.y));
    }
    if (projection) extent.x = std::fmax(extent.x, corners.empty() ? 2.0f : 2 * radius);
    const float fit = std::max(extent.x / std::max(float(size.width), 1.0f), extent.y / std::max(float(size.height), 1.0f));

    float thickness = 0;
    if (!projection) {
        if (const VolumePtr shownVolume = volume(pane)) {
            const Float3 perVoxel = (shownVolume->inverseAxes() * n) / shownVolume->spacing();
            const float norm = length(perVoxel);
            thickness = 1 / norm;
            // Looking along the stack: the slice thickness the scanner wrote.
            if (std::fabs(perVoxel.z) / norm > 0.9999f) {
                const std::optional<float> written = shownVolume->clinicalMetadata(viewCenter).thickness;
                if (written && *written > 0) thickness = *written;
            }
        }
    }

    const Float2 flips = flip(pane);

    float perspective = 0;
    if (isVRT() && vrt().vrtLook().projection == VRTProjection::perspective)
        if (const auto bounds = vrt().vrtBounds()) perspective = std::max(1.55f * length(bounds->size()), 60.0f);

    float scale = fit * 1.06f;
    if (const auto zoomEntry = zoom().find(synced); zoomEntry != zoom().end()) scale /= zoomEntry->second;

    Camera camera{rolledRight * flips.x, rolledDown * flips.y, n, viewCenter, scale, size, thickness, perspective};
    const std::optional<CinePreview>& preview = cine().cinePreview();
    if (includingCinePreview && isVRT() && vrt().vrtExportPresented() && preview)
        camera = camera.rotated(preview->degrees, preview->vertical, {t.x * flips.x, t.y * flips.y});
    return camera;
}

}  // namespace cardenor
