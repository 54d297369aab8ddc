/*
 * Works out the frames of a batch export from a volume and the user's choices. configure() comes
 * first: it derives a stack of slice levels for each of the three slice panes, the box corners and
 * the remembered defaults. From these, frameCount() and frameValue() turn the slice range and
 * thickness, or the rotation step, into numbered frames. camera() turns a frame's value into a
 * view at preview size, and exportCamera() narrows that view to the crop. Slices count from 1 and
 * frames from 0; a level is a position along a stack's axis.
 */
#include "export/BatchPlan.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Quaternion.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

constexpr Size defaultPreviewSize{512, 512};
constexpr double exportSide = 512;

// NaN and infinity fail as well. canExport() applies the same limits to slice panes, so a
// thickness it refuses there is not stored as a default.
bool rememberedThickness(float millimetres) { return std::isfinite(millimetres) && millimetres >= 0.1f && millimetres <= 200.0f; }

Float3 defaultAxis(Pane pane)
{
    switch (pane) {
    case Pane::sagittal: return {1, 0, 0};
    case Pane::coronal: return {0, 1, 0};
    default: return {0, 0, 1};
    }
}

// theta turns the MIP's right direction about the z axis: 0 degrees gives (1, 0, 0), as in the
// coronal view, and 90 degrees gives (0, 1, 0), as in the sagittal one.
Float3 defaultRight(Pane pane, float theta)
{
    if (pane == Pane::sagittal) return {0, 1, 0};
    if (pane == Pane::mip) return {std::cos(theta), std::sin(theta), 0};
    return {1, 0, 0};
}

Float3 defaultDown(Pane pane) { return pane == Pane::axial ? Float3{0, 1, 0} : Float3{0, 0, -1}; }

template <typename V>
V entry(const PaneMap<V>& map, Pane pane, V fallback)
{
    const auto found = map.find(pane);
    return found == map.end() ? fallback : found->second;
}

// The number in the user's locale with at most three fraction digits and no
// trailing zeros ("3", "2.5"), as the series-name pattern shows it.
QString thicknessText(float value)
{
    const QLocale locale;
    QString text = locale.toString(double(value), 'f', 3);
    const QString point = locale.decimalPoint();
    // 2.5 is first "2.500", then "2.5"; 3 is first "3.000", then "3." and at last "3". Without the
    // test for a decimal point, 100 could shrink to 1.
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    return text;
}

// Fraction of a preview side covered by the corners along a direction.
double cropFraction(const std::vector<Float3>& corners, Float3 direction, double side, double scale)
{
    double extent = 1;
    if (!corners.empty()) {
        float low = std::numeric_limits<float>::infinity(), high = -std::numeric_limits<float>::infinity();
        for (Float3 corner : corners) {
            const float level = dot(corner, direction);
            low = std::min(low, level);
            high = std::max(high, level);
        }
        extent = double(high) - double(low);
    }
    // An extent of 300 at a scale of 1 per pixel covers 300 pixels, which on a side of 512 is
    // about 0.59.
    double q = extent / scale;
    if (side > 1) q /= side;
    // std::clamp would let NaN through.
    if (std::isnan(q)) return 0.05;
    return std::clamp(q, 0.05, 0.98);
}

}  // namespace

const std::vector<Pane>& BatchPlan::targets()
{
    static const std::vector<Pane> panes{Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
    return panes;
}

BatchPlan::BatchPlan(QObject* parent) : QObject(parent) {}

// The plan's choices become the window's defaults for the next plan.
void BatchPlan::formatDidSet(const BatchFormat&)
{
    if (preferences) preferences->format = format();
}

void BatchPlan::overlaysDidSet(const bool&)
{
    if (preferences) preferences->overlays = overlays();
}

void BatchPlan::thicknessDidSet(const float&)
{
    if (preferences && rememberedThickness(thickness())) preferences->thickness = thickness();
}

void BatchPlan::namePatternDidSet(const QString&)
{
    if (preferences) preferences->namePattern = namePattern();
}

QString BatchPlan::seriesName() const
{
    QString name = namePattern();
    name.replace(QStringLiteral("{modality}"), modalityName);
    name.replace(QStringLiteral("{series}"), sourceName);
    name.replace(QStringLiteral("{plane}"), rawValue(target()));
    name.replace(QStringLiteral("{thickness}"), thicknessText(thickness()));
    return name;
}

bool BatchPlan::canExport() const
{
    if (seriesName().trimmed().isEmpty()) return false;
    if (target() == Pane::mip) return rotationStep() >= 1 && rotationStep() <= 360;
    return rememberedThickness(thickness());
}

// Makes a snapshot that stands apart from this plan. The name pattern is stored already filled in,
// so the copy does without the source and modality names. It gets no preferences, so changes to it
// do not alter the remembered defaults.
std::unique_ptr<BatchPlan> BatchPlan::copy() const
{
    auto plan = std::make_unique<BatchPlan>();
    plan->target.set(target());
    plan->format.set(format());
    plan->overlays.set(overlays());
    plan->thickness.set(thickness());
    plan->rotationStep.set(rotationStep());
    plan->namePattern.set(seriesName());
    plan->restoredWidth = restoredWidth;
    plan->slices.set(slices());
    plan->ranges.set(ranges());
    plan->stacks = stacks;
    plan->corners = corners;
    plan->center = center;
    plan->projectionCorners = projectionCorners;
    plan->projectionCenter = projectionCenter;
    plan->bases = bases;
    plan->previewSizes.set(previewSizes());
    plan->roll.set(roll());
    plan->flips.set(flips());
    plan->zoom.set(zoom());
    plan->pan.set(pan());
    plan->crops.set(crops());
    plan->startAngle.set(startAngle());
    return plan;
}

// Replaces the volume geometry and the defaults but leaves ranges, slices, crops and zoom as they
// are; stackLevel() brings indexes from a longer stack back into range. Without a projection
// volume the MIP uses the main volume, and without preferences the current choices stay.
void BatchPlan::configure(const Volume& volume, const QString& modality, const Volume* projectionVolume,
                          const PaneMap<Camera>& newBases, std::shared_ptr<BatchPreferences> newPreferences)
{
    bases = newBases;
    center = volume.worldCenter();
    const auto volumeCorners = volume.worldCorners();
    corners.assign(volumeCorners.begin(), volumeCorners.end());
    const Volume& projection = projectionVolume ? *projectionVolume : volume;
    projectionCenter = projection.worldCenter();
    const auto projectionBox = projection.worldCorners();
    projectionCorners.assign(projectionBox.begin(), projectionBox.end());

    const Int3 size = volume.size();
    Float3 voxelCorners[8];
    for (int j = 0; j < 8; ++j)
        voxelCorners[j] = volume.worldPoint({(j & 1) ? float(size.x - 1) : 0.0f, (j & 2) ? float(size.y - 1) : 0.0f,
                                             (j & 4) ? float(size.z - 1) : 0.0f});
    const Float3 sliceNormal = normalize(cross(volume.axes().columns[0], volume.axes().columns[1]));

    for (Pane pane : {Pane::axial, Pane::sagittal, Pane::coronal}) {
        const auto base = bases.find(pane);
        const Float3 axis = base != bases.end() ? base->second.normal : defaultAxis(pane);
        float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
        for (Float3 corner : voxelCorners) {
            lo = std::min(lo, dot(corner, axis));
            hi = std::max(hi, dot(corner, axis));
        }
        const float extent = hi - lo;
        // The axis is turned into voxel steps per world unit, and the inverse of its length is the
        // distance for one step: straight along z with a spacing of 3, that is 1 / (1/3) = 3.
        const float pitch0 = 1.0f / length(volume.inverseAxes() * axis / volume.spacing());
        const std::int64_t n = std::max<std::int64_t>(std::int64_t(std::round(extent / pitch0)), 0);
        const std::int64_t count = n + 1;

        ExportStack stack;
        stack.axis = axis;
        // With slice depths given and an axis along the slice normal, in either direction, the
        // slices' own levels are kept as well. They are sorted because the axis may run against
        // the slice order.
        if (!volume.depths().empty() && std::fabs(dot(sliceNormal, axis)) > 0.999999f) {
            for (std::int64_t k = 0; k < size.z; ++k)
                stack.nativeLevels.push_back(dot(volume.worldPoint({0, 0, float(k)}), axis));
            std::sort(stack.nativeLevels.begin(), stack.nativeLevels.end());
            stack.first = stack.nativeLevels.front();
            stack.pitch = pitch0;
            stack.count = size.z;
        } else {
            stack.first = lo;
            // The pitch is adjusted so that the last slice falls on the far corner: an extent of
            // 10 at a pitch of 3 gives n = 3, so four slices 3.33 apart.
            stack.pitch = count > 1 ? extent / float(n) : pitch0;
            stack.count = count;
        }
        stacks[pane] = std::move(stack);
    }

    sourceName = volume.name();
    modalityName = modality;
    preferences = std::move(newPreferences);
    if (preferences) {
        // Read from a copy, because the handlers above write to the same object when the choices
        // change.
        const BatchPreferences remembered = *preferences;
        format.set(remembered.format);
        overlays.set(remembered.overlays);
        thickness.set(remembered.thickness);
        namePattern.set(remembered.namePattern);
        restoredWidth = remembered.cropWidth;
    }
}

ClosedRange<std::int64_t> BatchPlan::targetRange() const
{
    if (const auto found = ranges().find(target()); found != ranges().end()) return found->second;
    if (const auto stack = stacks.find(target()); stack != stacks.end()) return {1, stack->second.count};
    return {1, 1};
}

Size BatchPlan::previewSize() const { return entry(previewSizes(), target(), defaultPreviewSize); }

float BatchPlan::stackLevel(const ExportStack& stack, std::int64_t slice) const
{
    // A stored index outside the stack (an edited saved workspace, or new
    // stacks with fewer slices) is brought back into it.
    return stack.level(std::clamp<std::int64_t>(slice, 1, std::max<std::int64_t>(stack.count, 1)));
}

// The value is an angle in degrees for the MIP and a level for a slice pane. Without it a slice
// pane takes its synced slice, else the current frame if it is the target, else the level of its
// centre.
Camera BatchPlan::camera(Pane pane, std::optional<float> value, Size size) const
{
    const float theta = value ? *value * piFloat / 180.0f : 0.0f;
    const auto base = bases.find(pane);
    const bool hasBase = base != bases.end();
    const Float3 right = hasBase ? base->second.right : defaultRight(pane, theta);
    const Float3 down = hasBase ? base->second.down : defaultDown(pane);
    // For the default sagittal view this gives (-1, 0, 0) while its stack axis is (1, 0, 0), so
    // levels must be measured along the stack's axis, not the normal.
    const Float3 normal = hasBase ? base->second.normal : cross(right, down);
    Float3 c = hasBase ? base->second.center : pane == Pane::mip ? projectionCenter : center;

    if (const auto found = stacks.find(pane); found != stacks.end()) {
        const ExportStack& stack = found->second;
        float level;
        if (value) {
            level = *value;
        } else if (const auto slice = slices().find(pane); slice != slices().end()) {
            level = stackLevel(stack, slice->second);
        } else if (pane == target() && frameCount() > 0) {
            level = frameValue(currentFrame());
        } else {
            level = dot(c, stack.axis);
        }
        // Moves the centre along the axis only: (10, 20, 30) at level 45 on z becomes (10, 20,
        // 45).
        c = c + stack.axis * (level - dot(c, stack.axis));
    }

    const float phi = entry(roll(), pane, 0.0f);
    const Quaternion turn = Quaternion::fromAxisAngle(normal, phi);
    const Float3 rolledRight = turn.act(right);
    const Float3 rolledDown = turn.act(down);

    const std::vector<Float3>& box = pane == Pane::mip ? projectionCorners : corners;
    float extentX = 1, extentY = 1;
    for (Float3 corner : box) {
        const Float3 d = corner - c;
        // The MIP takes a corner's distance from the vertical line through the centre, which does
        // not depend on the angle, so the picture keeps its scale while turning.
        const float horizontal =
            pane == Pane::mip ? std::sqrt(d.x * d.x + d.y * d.y) : std::fabs(dot(rolledRight, d));
        const float vertical = std::fabs(dot(rolledDown, d));
        if (!std::isnan(horizontal)) extentX = std::max(extentX, 2 * horizontal);
        if (!std::isnan(vertical)) extentY = std::max(extentY, 2 * vertical);
    }

    float scale;
    if (hasBase) {
        const Camera& b = base->second;
        const double baseHeight = b.size.height;
        // Keeps the height seen in the base view: 0.5 per pixel over 800 pixels is 400, so 512
        // pixels get about 0.78 each.
        scale = float((baseHeight > 1 ? double(b.scale) * baseHeight : double(b.scale)) / std::max(size.height, 1.0));
    } else {
        scale = float(std::max(double(extentX) / std::max(size.width, 1.0), double(extentY) / std::max(size.height, 1.0)) *
                      1.02);
    }

    const Float2 flip = entry(flips(), pane, Float2{1, 1});
    const float magnification = entry(zoom(), pane, 1.0f);
    const Float2 offset = entry(pan(), pane, Float2{0, 0});

    Camera result;
    // A flip reverses the picture's directions but not the pan below, which follows the unflipped
    // ones, so mirroring leaves the centre in place.
    result.right = rolledRight * flip.x;
    result.down = rolledDown * flip.y;
    result.normal = normal;
    result.center = c + rolledRight * offset.x + rolledDown * offset.y;
    result.scale = scale / magnification;
    result.size = size;
    result.sliceThickness = thickness();
    result.perspective = 0;
    return result;
}

std::optional<float> BatchPlan::centerLevel() const
{
    const auto stack = stacks.find(target());
    if (stack == stacks.end()) return std::nullopt;
    return dot(stack->second.axis, camera(target(), std::nullopt, previewSize()).center);
}

// Gives fractions of the preview: a stored crop first, then the whole picture for the MIP, else a
// centred box around the volume, in which a remembered width replaces the computed one.
Rect BatchPlan::cropRect() const
{
    if (const auto crop = crops().find(target()); crop != crops().end()) return crop->second;
    if (target() == Pane::mip) return {0, 0, 1, 1};
    const Size preview = previewSize();
    const Camera c0 = camera(target(), std::nullopt, preview);
    // camera() divided the scale by the zoom; multiplying it back keeps zooming from changing the
    // default crop.
    const double unzoomed = double(entry(zoom(), target(), 1.0f)) * double(c0.scale);
    const double a = restoredWidth ? *restoredWidth : cropFraction(corners, c0.right, preview.width, unzoomed);
    const double b = cropFraction(corners, c0.down, preview.height, unzoomed);
    return {(1 - a) / 2, (1 - b) / 2, a, b};
}

Rect BatchPlan::cropFrame() const
{
    const Rect r = cropRect();
    const Size preview = previewSize();
    return {r.x * preview.width, r.y * preview.height, r.width * preview.width, r.height * preview.height};
}

std::int64_t BatchPlan::frameCount() const
{
    if (target() == Pane::mip) {
        const std::int64_t m = std::max<std::int64_t>(rotationStep(), 1);
        // Rounds 360 / m up: a step of 10 gives 36 frames and a step of 7 gives 52.
        return (m + 359) / m;
    }
    const auto stack = stacks.find(target());
    if (stack == stacks.end() || !std::isfinite(thickness()) || thickness() < 0.1f) return 0;
    const ClosedRange<std::int64_t> range = targetRange();
    const float difference = stackLevel(stack->second, range.upperBound) - stackLevel(stack->second, range.lowerBound);
    // Both ends count: a span of 30 at a thickness of 3 gives 11 frames. The small term keeps a
    // quotient such as 9.999999 from losing the last one.
    return std::int64_t(std::floor(double(difference) / double(thickness()) + 0.00001)) + 1;
}

// Gives an angle in degrees for the MIP, else a level, with the thickness as the step between
// frames. The frame is not checked against frameCount().
float BatchPlan::frameValue(std::int64_t frame) const
{
    if (target() == Pane::mip) return startAngle() + float(frame * std::int64_t(rotationStep()));
    const auto stack = stacks.find(target());
    const float lower = stack == stacks.end() ? 0.0f : stackLevel(stack->second, targetRange().lowerBound);
    return lower + float(frame) * thickness();
}

std::int64_t BatchPlan::currentFrame() const
{
    const auto stack = stacks.find(target());
    const std::int64_t count = frameCount();
    // frameCount() is 0 for a thickness of zero or NaN, so this also protects the division below.
    if (target() == Pane::mip || stack == stacks.end() || count < 1) return 0;
    const ClosedRange<std::int64_t> range = targetRange();
    const float lower = stackLevel(stack->second, range.lowerBound);
    const float upper = stackLevel(stack->second, range.upperBound);
    const auto base = bases.find(target());
    // Without a base camera the middle is taken: levels 0 to 30 at a thickness of 3 give z = 15
    // and frame 5.
    const float z = base != bases.end() ? dot(stack->second.axis, base->second.center) : (lower + upper) / 2;
    const std::int64_t k = std::int64_t(std::round((z - lower) / thickness()));
    return std::clamp<std::int64_t>(k, 0, count - 1);
}

// Replaces the stored slices with those nearest to the location. camera() uses them when it gets
// no value, so exportCamera(), which passes one, still follows the frame.
void BatchPlan::syncSlices(Float3 location)
{
    PaneMap<std::int64_t> nearest;
    for (const auto& [pane, stack] : stacks) nearest[pane] = stack.nearestSlice(dot(location, stack.axis));
    slices.set(std::move(nearest));
}

Camera BatchPlan::exportCamera(std::int64_t frame) const
{
    const Camera c0 = camera(target(), frameValue(frame), previewSize());
    const Rect f = cropFrame();
    // The longer crop side becomes 512 pixels: a crop of 256 × 128 preview pixels gives g = 2, a
    // picture of 512 × 256 and half the scale, so the same area is covered by finer pixels.
    const double g = exportSide / std::max(std::max(f.width, f.height), 1.0);
    Camera result = c0;
    result.center = c0.worldPoint({f.x + f.width / 2, f.y + f.height / 2});
    result.scale = float(double(c0.scale) / g);
    result.size = {std::max(std::round(f.width * g), 1.0), std::max(std::round(f.height * g), 1.0)};
    result.sliceThickness = thickness();
    result.perspective = 0;
    return result;
}

}  // namespace cardenor
