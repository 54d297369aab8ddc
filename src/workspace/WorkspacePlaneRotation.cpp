// Oblique plane rotation, reference lines with their grips and hit test,
// and locating a click in a pane.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "volume/Volume.h"
#include "workspace/IntersectionLimb.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

// The plane normal of an oblique pane before its rotation.
Float3 baseNormal(Pane pane)
{
    switch (pane) {
    case Pane::axial: return {0, 0, 1};
    case Pane::coronal: return {0, 1, 0};
    default: return {-1, 0, 0};  // sagittal
    }
}

double distanceBetween(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

constexpr double gripMargin = 12;     // points inside the pane edge
// A side of a line with this much room or less, measured from the cursor to the margin, gets no
// grip.
constexpr double gripMinimumReach = 32;
constexpr double gripFraction = 0.68;
constexpr double cursorRadius = 15;   // a pointer this near the cursor grabs no line
constexpr double lineTolerance = 12;
constexpr double gripTolerance = 8;

}  // namespace

// Perpendicular distance to the endless line through `c`, taken from the cross product. It is in
// points only while `direction` has unit length: with direction (1, 0), a pointer at (5, 3) from
// `c` is 3 away.
double IntersectionLimb::distance(Point p, Point c) const
{
    return std::abs((p.x - c.x) * direction.y - (p.y - c.y) * direction.x);
}

// Turns the given bases, not the current rotations, so repeated calls with the same bases do not
// add up: 10 degrees and then 15 leave 15, not 25. Panes missing from `bases` keep their rotation,
// and all planes are written in one step.
void Workspace::applyPlaneRotation(Quaternion rotation, const PaneMap<Quaternion>& bases)
{
    layout().realignObliqueLocations();
    PaneMap<Quaternion> rotations = planeRotations();
    for (const auto& [pane, base] : bases) rotations.insert_or_assign(pane, (rotation * base).normalized());
    planeRotations.set(std::move(rotations));
}

std::vector<IntersectionLimb> Workspace::intersections(Pane pane, const Camera& camera) const
{
    std::vector<IntersectionLimb> limbs;
    if (!referenceLines()) return limbs;
    const Point c = camera.viewPoint(cursorPoint(pane));

    std::vector<Pane> targets;
    if (tabs().isObliqueSession && !isProjection(pane)) {
        for (Pane target : obliquePanes)
            if (target != pane && !isProjection(target)) targets.push_back(target);
        if (targets.empty()) return limbs;
    } else {
        // The pane listed twice stands for its own two crosshair lines; the index below sets them
        // a right angle apart.
        targets = {pane, pane};
    }
    const bool withGrips = tabs().isObliqueSession && oblique() && !isProjection(pane);

    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Pane target = targets[i];
        Point direction;
        if (target == pane) {
            const auto roll = paneRoll().find(syncedPlane(pane));
            // Without roll or flip the lines run along (1, 0) and (0, 1). A roll of 30 degrees
            // puts them at -30 and 60 degrees, and the flip then mirrors them as it does the
            // image.
            const double theta = double(i) * std::numbers::pi / 2 - (roll != paneRoll().end() ? roll->second : 0.0);
            const Float2 f = flip(pane);
            direction = {std::cos(theta) * f.x, std::sin(theta) * f.y};
        } else {
            const Float3 normal = rotation(target).act(baseNormal(target));
            // Two planes meet along the direction perpendicular to both normals. For an unrotated
            // coronal plane in an axial view, (0, 0, 1) x (0, 1, 0) gives (-1, 0, 0), a line along
            // x. Nearly parallel planes give almost zero length, which cannot be normalized, so
            // they yield no limb.
            Float3 d = cross(camera.normal, normal);
            if (lengthSquared(d) <= 1e-8f) continue;  // parallel planes
            d = normalize(d);
            direction = {double(dot(d, camera.right)), double(dot(d, camera.down))};
        }
        IntersectionLimb limb{target, direction, {}};
        if (withGrips) {
            const double width = camera.size.width;
            const double height = camera.size.height;
            for (const double sign : {-1.0, 1.0}) {
                const Point v{sign * direction.x, sign * direction.y};
                // How far one can go from the cursor along `v` before meeting the margin on one
                // axis. In a pane 400 wide with the cursor at x = 200 and v = (1, 0), x allows 188
                // and y is unlimited, so the grip sits at 200 + 0.68 * 188, about 328.
                const auto reach = [](double component, double extent, double from) {
                    if (std::abs(component) < 1e-5) return std::numeric_limits<double>::infinity();
                    return ((component > 0 ? extent - gripMargin : gripMargin) - from) / component;
                };
                const double t = std::min(reach(v.x, width, c.x), reach(v.y, height, c.y));
                // The reach is negative when the cursor lies outside the margin and the line leads
                // further away, so that side has no grip.
                if (!(t > gripMinimumReach)) continue;
                const Point grip{c.x + v.x * (gripFraction * t), c.y + v.y * (gripFraction * t)};
                if (grip.x >= 0 && grip.x <= width && grip.y >= 0 && grip.y <= height) limb.grips.push_back(grip);
            }
        }
        limbs.push_back(std::move(limb));
    }
    return limbs;
}

bool Workspace::gripsActive() const
{
    return tabs().isObliqueSession && (tools().tool() == DrawTool::pan || tools().tool() == DrawTool::zoom);
}

std::optional<IntersectionLimb> Workspace::limb(Point pointer, Pane pane, const Camera& camera) const
{
    if (!oblique() || !referenceLines() || isProjection(pane) || !volume(pane)) return std::nullopt;
    const Point c = camera.viewPoint(cursorPoint(pane));
    if (distanceBetween(pointer, c) <= cursorRadius) return std::nullopt;
    const std::vector<IntersectionLimb> limbs = intersections(pane, camera);
    // With grips active only they can be grabbed; a pointer on the line between them finds
    // nothing, even if it is close.
    if (gripsActive()) {
        for (const IntersectionLimb& limb : limbs)
            for (const Point& grip : limb.grips)
                if (distanceBetween(pointer, grip) <= gripTolerance) return limb;
        return std::nullopt;
    }
    const IntersectionLimb* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    for (const IntersectionLimb& limb : limbs) {
        const double d = limb.distance(pointer, c);
        if (d < best) {
            best = d;
            nearest = &limb;
        }
    }
    if (!nearest || best > lineTolerance) return std::nullopt;
    return *nearest;
}

// Moves the cursor straight along the view normal onto the camera's plane: with normal (0, 0, 1),
// a cursor at z = 42 and a center at z = 50 it goes to z = 50 and keeps x and y. A projection has
// no such plane, so the cursor is set where it was.
void Workspace::placeCursorOnPlane(const Camera& camera, Pane pane)
{
    const Float3 b = cursorPoint(pane);
    Float3 location = b;
    if (!isProjection(pane)) {
        const float s = dot(camera.center - b, camera.normal);
        if (!(std::abs(s) < 1e-4f)) location = b + camera.normal * s;
    }
    setCursor(location, pane);
}

void Workspace::locate(Float3 point, Pane pane, const Camera& camera)
{
    if (!isProjection(pane)) {
        const VolumePtr shown = volume(pane);
        if (shown && shown->containsWorldPoint(point)) setCursor(point, pane);
        return;
    }
    const VolumePtr searched = role(pane) == Pane::anatomy ? anatomy() : nuclear() ? nuclear() : anatomy();
    if (!searched) return;

    // Samples along the normal through the click, over twice the volume's
    // extent; the brightest one at or above the emission floor wins, the
    // nearest to the start among equals.
    const float extent = length(searched->physicalExtent());
    // Half the smallest spacing keeps the samples closer together than the voxels, and the lower
    // bound keeps the count from running away.
    const float step = std::max(0.01f, 0.5f * searched->minimumSpacing());
    double count = std::ceil(2.0 * double(extent) / double(step));
    // The negated test also catches NaN before the integer cast. `n` is then at least 1, so the
    // division below is defined; an extent of 500 and a step of 1 give 1001 samples from -500 to
    // 500.
    if (!(count >= 2)) count = 1;
    const auto n = std::int64_t(count);
    float floor = -std::numeric_limits<float>::infinity();
    // The window bound is in display units and is divided by the display factor to compare with
    // raw samples: a bound of 2 at factor 0.5 becomes 4.
    if (searched->isEmission())
        floor = float(windowing().intensity(pane).emission.lowerBound.toDouble() / double(windowing().suvDisplay(*searched).factor));
    std::optional<Float3> brightest;
    float best = -std::numeric_limits<float>::infinity();
    for (std::int64_t k = 0; k <= n; ++k) {
        const auto offset = float((2.0 * double(k) / double(n) - 1.0) * double(extent));
        const Float3 x = point + camera.normal * offset;
        const std::optional<float> value = searched->sample(x);
        if (value && *value >= floor && (!brightest || *value > best)) {
            best = *value;
            brightest = x;
        }
    }
    if (brightest) {
        setCursor(*brightest, pane);
        return;
    }
    // Nothing reached the floor: take the point of the click's line nearest to the cursor, which
    // keeps the cursor's depth. If that is outside the volume, the cursor stays.
    const Float3 cursor = cursorPoint(pane);
    const Float3 onLine = point + camera.normal * dot(cursor - point, camera.normal);
    if (searched->containsWorldPoint(onLine)) setCursor(onLine, pane);
}

}  // namespace cardenor
