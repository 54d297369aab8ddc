// What a cut mask means and how one is made: its depth range, its cover
// test, the lasso rasteriser and the automatic depth of a pending cut.

#include "vrt/VRTCutSelection.h"
#include "vrt/VRTMask.h"

#include <algorithm>
#include <cmath>

#include "core/Uuid.h"
#include "scene/Camera.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

// The plane's w is its constant term, so this is the dot product of the plane with (p, 1).
float apply(Float4 plane, Float3 p) { return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w; }

QString newMaskID() { return QString::fromLatin1(makeUuidText()); }

}  // namespace

void VRTMask::setBounds(Float2 value)
{
    // NaN never equals itself, so a NaN end always renews the id.
    if (value.x == bounds_.x && value.y == bounds_.y) return;
    bounds_ = value;
    // Equality compares the id too, so a range changed and then changed back leaves the mask
    // unequal to its earlier copy.
    id = newMaskID();
}

bool VRTMask::covers(Float3 p) const
{
    const float depth = apply(depthAxis, p);
    // Written as a negated "inside" test so that a NaN depth or bound counts as not covered; the
    // tests below follow the same pattern.
    if (!(depth >= bounds_.x && depth <= bounds_.y)) return false;
    const float w = apply(projectionAxis, p);
    if (!(w >= 1e-5f)) return false;
    const float x = apply(u, p) / w;
    const float y = apply(v, p) / w;
    // The range is tested before the casts, which need values that fit an integer.
    if (!(x >= 0 && x < float(width) && y >= 0 && y < float(height))) return false;
    // Rows are stored one after another: in a grid 10 wide, x = 3.7 and y = 2.2 read index 2 × 10
    // + 3 = 23.
    const auto index = std::size_t(std::int64_t(std::floor(y)) * width + std::int64_t(std::floor(x)));
    return index < pixels.size() && pixels[index] != 0;
}

// Sets the grid and the projection planes but leaves depthAxis and the bounds at their defaults;
// VRTCutSelection::make fills in both.
std::optional<VRTMask> VRTMask::make(const std::vector<Point>& points, const Camera& camera)
{
    if (points.size() < 3) return std::nullopt;
    double minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (const Point& point : points) {
        minX = std::min(minX, point.x);
        maxX = std::max(maxX, point.x);
        minY = std::min(minY, point.y);
        maxY = std::max(maxY, point.y);
    }
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY) ||
        !std::isfinite(camera.size.width) || !std::isfinite(camera.size.height))
        return std::nullopt;
    // Rounding outwards keeps partly touched pixels in the grid: a lasso from x = 10.3 to 14.2
    // gives x0 = 10, x1 = 15 and a width of 5.
    const double x0 = std::max(0.0, std::floor(minX));
    const double y0 = std::max(0.0, std::floor(minY));
    const double x1 = std::min(std::ceil(maxX), std::ceil(camera.size.width));
    const double y1 = std::min(std::ceil(maxY), std::ceil(camera.size.height));
    // The upper limit is the one check() applies to a mask's sides, and it also bounds the
    // allocation below.
    if (x1 - x0 < 2 || y1 - y0 < 2 || x1 - x0 > double(VRTMask::maximumSide) || y1 - y0 > double(VRTMask::maximumSide))
        return std::nullopt;
    const auto width = std::int64_t(x1 - x0);
    const auto height = std::int64_t(y1 - y0);

    std::vector<std::uint8_t> pixels(std::size_t(width * height), 0);
    bool any = false;
    std::vector<double> crossings;
    crossings.reserve(points.size());
    for (std::int64_t r = 0; r < height; ++r) {
        const double y = y0 + double(r) + 0.5;
        crossings.clear();
        // Starting from the last point makes the first edge the one that closes the lasso.
        const Point* a = &points.back();
        for (const Point& b : points) {
            // An edge counts when exactly one of its ends lies beyond the row. A vertex exactly on
            // the row is thus not counted twice along a passing outline, a horizontal edge never
            // divides by zero, and the closed outline gives an even number of crossings to pair
            // up.
            if ((a->y > y) != (b.y > y)) crossings.push_back(a->x + (b.x - a->x) * (y - a->y) / (b.y - a->y));
            a = &b;
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // A pixel is filled when its centre is at or after the first crossing and before the
            // second. With x0 = 10 and crossings at 11.2 and 13.5, columns 1 and 2 (centres 11.5
            // and 12.5) are set.
            const auto from = std::max<std::int64_t>(std::int64_t(std::ceil(crossings[k] - 0.5) - x0), 0);
            const auto to = std::min<std::int64_t>(std::int64_t(std::ceil(crossings[k + 1] - 0.5) - x0), width);
            for (std::int64_t c = from; c < to; ++c) {
                pixels[std::size_t(r * width + c)] = 1;
                any = true;
            }
        }
    }
    // A thin lasso can pass between all pixel centres and fill nothing, even though its box is
    // large enough.
    if (!any) return std::nullopt;

    // Gives w = 1 on the plane through the camera centre and, in perspective, w growing with
    // distance: with a perspective of 500, a point 250 further along the normal has w = 1.5.
    // Without perspective w is 1 everywhere.
    const Float4 axis = camera.perspective > 0
                            ? Float4{camera.normal.x / camera.perspective, camera.normal.y / camera.perspective,
                                     camera.normal.z / camera.perspective,
                                     1 - dot(camera.normal, camera.center) / camera.perspective}
                            : Float4{0, 0, 0, 1};
    // The offset is multiplied by the w plane so that it survives the division by w in covers().
    // The camera centre then lands at the offset itself: in a view 400 wide with x0 = 10, at pixel
    // x = 190.
    const auto plane = [&](Float3 direction, double offset) {
        const auto b = float(offset);
        const Float3 d = direction / camera.scale;
        return Float4{d.x + b * axis.x, d.y + b * axis.y, d.z + b * axis.z,
                      b * axis.w - dot(direction, camera.center) / camera.scale};
    };
    VRTMask mask;
    mask.id = newMaskID();
    mask.u = plane(camera.right, camera.size.width / 2 - x0);
    mask.v = plane(camera.down, camera.size.height / 2 - y0);
    mask.width = width;
    mask.height = height;
    mask.pixels = std::move(pixels);
    mask.projectionAxis = axis;
    return mask;
}

std::optional<VRTCutSelection> VRTCutSelection::make(const VRTContour& contour, const Volume& volume)
{
    const std::vector<Point>& points = contour.points;
    const Camera& camera = contour.camera;
    std::optional<VRTMask> mask = VRTMask::make(points, camera);
    if (!mask) return std::nullopt;
    const Float3 normal = camera.normal;

    float dmin = INFINITY, dmax = -INFINITY;
    // The extremes of a box along a direction lie at its corners, so no voxels need to be read
    // here.
    for (const Float3& corner : volume.worldCorners()) {
        const float d = dot(normal, corner);
        dmin = std::min(dmin, d);
        dmax = std::max(dmax, d);
    }
    const float extent = std::max(dmax - dmin, 1.0f);
    // Subtracting dmin puts depth 0 at the frontmost corner, the zero that the bounds and sliders
    // count from.
    mask->depthAxis = {normal.x, normal.y, normal.z, -dmin};

    // The mask's pixel grid starts at the lasso's clipped top-left corner.
    Point origin{INFINITY, INFINITY};
    for (const Point& point : points) {
        origin.x = std::min(origin.x, point.x);
        origin.y = std::min(origin.y, point.y);
    }
    // Must match x0 and y0 in VRTMask::make, which the mask does not keep; otherwise the rays
    // would miss their pixels.
    origin = {std::max(0.0, std::floor(origin.x)), std::max(0.0, std::floor(origin.y))};

    // The first tissue along a sparse grid of the lasso's pixels (at most
    // 31 a side) in steps of at least 1 mm (at most 181 samples a ray).
    const float step = std::max(extent / 180, 1.0f);
    const std::int64_t side = std::max(mask->width, mask->height);
    // A longer side of 100 pixels gives a stride of 6 and 17 samples along it.
    const std::int64_t stride = side >= 16 ? side / 16 : 1;
    // The distance along the normal from the camera centre to the volume's front, so that t below
    // counts from the front as depthAxis does.
    const float offset = dmin - dot(normal, camera.center);
    std::vector<float> surfaces;
    for (std::int64_t r = 0; r < mask->height; r += stride) {
        for (std::int64_t c = 0; c < mask->width; c += stride) {
            if (!mask->pixels[std::size_t(r * mask->width + c)]) continue;
            const Float3 q = camera.worldPoint({origin.x + double(c) + 0.5, origin.y + double(r) + 0.5});
            // Perspective rays fan out from the eye. The direction is deliberately not normalised,
            // so t measures depth along the normal, not length along the ray.
            const Float3 direction =
                camera.perspective > 0 ? normal + (q - camera.center) / camera.perspective : normal;
            for (std::int64_t i = 0;; ++i) {
                const float t = float(i) * step;  // not summed: the last step lands on the extent exactly
                if (t > extent) break;
                const std::optional<float> value = volume.sample(q + direction * (t + offset));
                if (value && *value > -940) {
                    surfaces.push_back(t);
                    break;
                }
            }
        }
    }
    std::sort(surfaces.begin(), surfaces.end());
    // Taking the value a tenth of the way in keeps a few stray near hits from pulling the slab
    // forward: with 50 hits it is the sixth nearest.
    const float p = surfaces.empty() ? 0 : surfaces[surfaces.size() / 10];
    const float near = std::max(0.0f, std::min(p - step, extent - 1));
    // With tissue at 40, a step of 1 and an extent of 250 the slab is 39 to 59; over air it starts
    // at 0, and a volume 12 deep ends it at 12.
    const float far = std::min(near + 20, extent);
    mask->setBounds({near, far});
    return VRTCutSelection{std::move(*mask), extent};
}

void VRTCutSelection::setDepth(float value, bool isFar)
{
    if (!std::isfinite(value)) return;
    Float2 bounds = mask.bounds();
    // The moved bound stops 1 mm short of the other instead of pushing it: with 39 to 59 set,
    // dragging near to 70 gives 58.
    if (isFar)
        bounds.y = std::min(std::max(value, bounds.x + 1), extent);
    else
        bounds.x = std::max(std::min(value, bounds.y - 1), 0.0f);
    // Going through setBounds renews the id only when the clamped range really changed.
    mask.setBounds(bounds);
}

}  // namespace cardenor
