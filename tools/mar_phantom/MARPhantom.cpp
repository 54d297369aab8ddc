/*
 * Makes simpler metal slices from shapes with exact chord lengths, and holds the threaded loop and
 * back-projection that the pelvis phantom shares. A layout lists shapes whose attenuations add up;
 * simulate projects them, bends the rays through metal, reconstructs the bent and the unbent
 * sinogram, and marks body, metal and water regions. The figures at the end compare an image with
 * the unbent twin pixel by pixel, so both need the same grid.
 */
#include "MARPhantom.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

namespace cardenor::phantom {

namespace {

// Hardening and the starvation margin act on absolute line integrals, so changing this value
// changes the strength of the streaks, not just the scale.
constexpr double waterMu = 0.0193;  // 1/mm, about 70 keV
constexpr int angleCount = 360;  // over 180°
// The detector starves this far above the largest line integral through
// tissue alone: only rays through metal reach it.
constexpr double starvationMargin = 1.3;

// −1000 HU gives 0, 0 HU gives waterMu and 6000 HU gives 0.1351 per mm.
double muOf(double hu) { return waterMu * (1 + hu / 1000); }

// A convex shape adding `mu` to everything beneath it: an ellipse
// (semi-axes a, b) or a rectangle (half-sizes a, b), rotated by `angle`.
struct Shape {
    bool ellipse;
    double cx, cy, a, b, angle, mu;
    // Kept apart from `mu`, which is a step over the shape beneath: hardening depends on the
    // metal's full attenuation.
    double metalMu;  // the metal's own attenuation, 0 for tissue

    // Position in the shape's own frame.
    void local(double x, double y, double& u, double& v) const
    {
        const double c = std::cos(angle), s = std::sin(angle);
        u = (x - cx) * c + (y - cy) * s;
        v = -(x - cx) * s + (y - cy) * c;
    }
    bool contains(double x, double y) const
    {
        double u, v;
        local(x, y, u, v);
        if (ellipse) return (u * u) / (a * a) + (v * v) / (b * b) <= 1;
        return std::fabs(u) <= a && std::fabs(v) <= b;
    }
    // Length of the line {point + t·direction} inside the shape
    // (direction of unit length).
    double chord(double px, double py, double dx, double dy) const
    {
        double u, v;
        local(px, py, u, v);
        const double c = std::cos(angle), s = std::sin(angle);
        const double du = dx * c + dy * s, dv = -dx * s + dy * c;
        if (ellipse) {
            // Scaled to the unit circle, the line meets the outline at the roots of a quadratic;
            // their gap is the length.
            const double pu = u / a, pv = v / b, qu = du / a, qv = dv / b;
            const double A = qu * qu + qv * qv, B = 2 * (pu * qu + pv * qv), C = pu * pu + pv * pv - 1;
            const double disc = B * B - 4 * A * C;
            return disc <= 0 ? 0 : std::sqrt(disc) / A;
        }
        // Each pair of opposite sides narrows the interval [t0, t1] in which the line is inside. A
        // line along the 40 × 3 mm shaft's axis is cut to −20 to 20 by the first pair and left
        // alone by the second, so the length is 40.
        double t0 = -1e30, t1 = 1e30;
        const auto slab = [&](double p, double d, double half) {
            if (std::fabs(d) < 1e-12) {
                // A line parallel to these sides and outside them never enters; the interval is
                // emptied and the result clamps to 0. Inside them, this pair sets no limit.
                if (std::fabs(p) > half) t1 = -1e30;
                return;
            }
            double ta = (-half - p) / d, tb = (half - p) / d;
            if (ta > tb) std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
        };
        slab(u, du, a);
        slab(v, dv, b);
        return std::max(0.0, t1 - t0);
    }
};

struct Layout {
    // The body outline must come first: simulate takes trueBody from shapes.front().
    std::vector<Shape> shapes;
    double bodyA, bodyB;  // the body outline's semi-axes
    std::vector<std::pair<double, double>> metalCentres;
    std::pair<double, double> between, far;  // centres of the named water regions
    double hardening = 0.15;  // β of p′ = p − β·p_metal²
};

Layout bodyLayout(double fov)
{
    Layout l;
    l.bodyA = 0.44 * fov;
    l.bodyB = 0.31 * fov;
    const double fat = muOf(-100), water = muOf(0);
    l.shapes.push_back({true, 0, 0, l.bodyA, l.bodyB, 0, fat, 0});
    // Adds the difference between water and fat, so the sum inside is water and a 3 mm rim of fat
    // remains.
    l.shapes.push_back({true, 0, 0, l.bodyA - 3, l.bodyB - 3, 0, water - fat, 0});
    return l;
}

Layout hipLayout(double fov)
{
    Layout l = bodyLayout(fov);
    // Steps over what lies beneath. In the rod, fat, water − fat, bone − water and metal − bone
    // add up to the attenuation of 6000 HU.
    const double bone = muOf(700) - muOf(0), rod = muOf(6000) - muOf(700);
    // The bone follows the field of view while the rods keep a radius of 6 mm: a 410 mm field puts
    // them 86.1 mm to either side in bone of 36.9 mm radius.
    const double offset = 0.21 * fov, head = 0.09 * fov;
    for (const double side : {-1.0, 1.0}) {
        l.shapes.push_back({true, side * offset, 0, head, head, 0, bone, 0});
        l.shapes.push_back({true, side * offset, 0, 6, 6, 0, rod, muOf(6000)});
        l.metalCentres.push_back({side * offset, 0});
    }
    l.between = {0, 0};
    l.far = {0, -0.2 * fov};
    return l;
}

Layout screwLayout(double fov)
{
    // The block measures 44 × 36 mm. The shaft runs from (−8, −5) to about (26.6, 15) and so
    // sticks out through the side at x = 22. The nearby water square is centred at about (25.4,
    // 5.1); with 3 mm to each side it starts at 22.4, just clear of the block.
    Layout l = bodyLayout(fov);
    const double bone = muOf(700) - muOf(0), steel = muOf(6000) - muOf(700);
    const double angle = std::numbers::pi / 6;
    l.shapes.push_back({false, 0, 0, 22, 18, 0, bone, 0});
    // The shaft starts inside the block and runs 40 mm at 30°.
    const double cx = -8 + 20 * std::cos(angle), cy = -5 + 20 * std::sin(angle);
    l.shapes.push_back({false, cx, cy, 20, 1.5, angle, steel, muOf(6000)});
    l.metalCentres.push_back({cx, cy});
    // Beside the shaft where it leaves the block.
    l.between = {cx + 14 * std::cos(angle) + 8 * std::sin(angle), cy + 14 * std::sin(angle) - 8 * std::cos(angle)};
    l.far = {-0.3 * fov, 0.15 * fov};
    // Rays run along the shaft: a gentler hardening keeps its streaks as plain as the hips'.
    l.hardening = 0.02;
    return l;
}

// The slice in HU from its line integrals.
std::vector<float> reconstruct(const std::vector<double>& sinogram, std::int64_t bins, std::int64_t size,
                               double spacing)
{
    const std::vector<double> mu = filteredBackProjection(sinogram, angleCount, bins, size, spacing);
    std::vector<float> hu(mu.size());
    for (std::size_t i = 0; i < mu.size(); ++i) hu[i] = float((mu[i] / waterMu - 1) * 1000);
    return hu;
}

// Needs two passes: the starvation limit depends on the largest tissue integral in the whole
// sinogram, so bending the rays has to wait until every ray has been projected.
MARPhantomSlice simulate(const Layout& layout, std::int64_t size, float spacing)
{
    MARPhantomSlice slice;
    slice.width = slice.height = size;
    slice.spacing = spacing;
    const double sp = spacing;
    const double centre = double(size - 1) / 2;
    const std::int64_t bins = std::int64_t(std::ceil(double(size) * std::sqrt(2.0))) + 4;
    const double binCentre = double(bins - 1) / 2;
    std::vector<double> clean(std::size_t(angleCount * bins)), metal(clean.size());
    double tissue = 0;
    for (int a = 0; a < angleCount; ++a) {
        const double theta = std::numbers::pi * a / angleCount;
        const double nx = std::cos(theta), ny = std::sin(theta);
        for (std::int64_t i = 0; i < bins; ++i) {
            const double s = (double(i) - binCentre) * sp;
            double p = 0, pMetal = 0;
            for (const Shape& shape : layout.shapes) {
                // The ray passes through the point s·(nx, ny) and runs at right angles to the
                // detector direction.
                const double chord = shape.chord(s * nx, s * ny, -ny, nx);
                p += shape.mu * chord;
                pMetal += shape.metalMu * chord;
            }
            clean[std::size_t(a * bins + i)] = p;
            metal[std::size_t(a * bins + i)] = pMetal;
            // The exact comparison works because chord returns exactly 0 for a miss and tissue has
            // a metalMu of 0.
            if (pMetal == 0) tissue = std::max(tissue, p);
        }
    }
    const double starvation = tissue + starvationMargin;
    // Rays that miss the metal stay unchanged, as their integral is below the limit. Through the
    // middle of one hip rod the metal integral is 12 × 0.1351 = 1.62 and the loss 0.15 × 1.62² =
    // 0.39; through both rods it is 1.58, four times as much, which darkens the band between them.
    std::vector<double> streaked(clean.size());
    for (std::size_t k = 0; k < clean.size(); ++k)
        streaked[k] = std::min(clean[k] - layout.hardening * metal[k] * metal[k], starvation);
    slice.streaked = reconstruct(streaked, bins, size, sp);
    slice.clean = reconstruct(clean, bins, size, sp);

    const auto position = [&](std::int64_t p, double& x, double& y) {
        x = (double(p % size) - centre) * sp;
        y = (double(p / size) - centre) * sp;
    };
    // Nearest pixel, without a bounds check, so the point must lie within the field.
    const auto pixelAt = [&](double x, double y) {
        const auto k = std::int64_t(std::lround(x / sp + centre)), r = std::int64_t(std::lround(y / sp + centre));
        return r * size + k;
    };
    slice.trueBody.assign(std::size_t(size * size), 0);
    slice.trueMetal.assign(slice.trueBody.size(), 0);
    for (std::int64_t p = 0; p < size * size; ++p) {
        double x, y;
        position(p, x, y);
        slice.trueBody[std::size_t(p)] = layout.shapes.front().contains(x, y) ? 1 : 0;
        for (const Shape& shape : layout.shapes)
            if (shape.metalMu > 0 && shape.contains(x, y)) slice.trueMetal[std::size_t(p)] = 1;
    }
    for (const auto& [x, y] : layout.metalCentres) slice.metalCentres.push_back(pixelAt(x, y));
    // Square water regions of 6 mm a side.
    const auto region = [&](std::pair<double, double> at) {
        std::vector<std::int64_t> pixels;
        for (std::int64_t p = 0; p < size * size; ++p) {
            double x, y;
            position(p, x, y);
            if (std::fabs(x - at.first) <= 3 && std::fabs(y - at.second) <= 3) pixels.push_back(p);
        }
        return pixels;
    };
    slice.waterBetweenMetal = region(layout.between);
    slice.waterFarFromMetal = region(layout.far);
    return slice;
}

}  // namespace

// Runs row(0) to row(count − 1) on several threads and returns when they are done, so the callback
// may capture the caller's locals by reference. Rows run at the same time and in no fixed order: a
// callback must write only its own row's data. An exception leaving it ends the program.
void parallelRows(std::int64_t count, const std::function<void(std::int64_t)>& row)
{
    // hardware_concurrency may return 0 when the number is unknown; one thread is then still
    // started.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::int64_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // The atomic increment hands out each index once, and a thread that finishes early
            // takes the next row. With a count of 0 no row runs.
            for (std::int64_t i; (i = next++) < count;) row(i);
        });
    for (std::thread& t : pool) t.join();
}

// The sinogram holds one row of `bins` values per view, spread evenly over 180°. `spacing` is both
// the bin width and the pixel size. The result is in the sinogram's unit per mm, so callers
// convert it to HU themselves.
std::vector<double> filteredBackProjection(const std::vector<double>& sinogram, int views, std::int64_t bins,
                                           std::int64_t size, double spacing)
{
    // Ram-Lak kernel in the spatial domain.
    std::vector<double> kernel(std::size_t(2 * bins - 1), 0);
    // Covers every difference i − j between two bins, shifted by bins − 1 to start at index 0. At
    // spacing 1 the values are 0.25 for n = 0, −0.1013 for ±1, 0 for ±2 and −0.0113 for ±3. The
    // factor `spacing` is the step of the convolution integral.
    for (std::int64_t n = -(bins - 1); n <= bins - 1; ++n) {
        double h = 0;
        if (n == 0)
            h = 1 / (4 * spacing * spacing);
        else if (n % 2 != 0)
            h = -1 / (double(n * n) * std::numbers::pi * std::numbers::pi * spacing * spacing);
        kernel[std::size_t(n + bins - 1)] = h * spacing;
    }
    std::vector<double> filtered(sinogram.size(), 0);
    parallelRows(views, [&](std::int64_t a) {
        const double* row = &sinogram[std::size_t(a * bins)];
        double* out = &filtered[std::size_t(a * bins)];
        for (std::int64_t i = 0; i < bins; ++i) {
            double sum = 0;
            // A direct convolution: bins beyond the detector count as zero, and nothing wraps
            // round from the other end.
            for (std::int64_t j = 0; j < bins; ++j) sum += row[j] * kernel[std::size_t(i - j + bins - 1)];
            out[i] = sum;
        }
    });
    std::vector<double> mu(std::size_t(size * size), 0);
    const double centre = double(size - 1) / 2, binCentre = double(bins - 1) / 2;
    parallelRows(size, [&](std::int64_t r) {
        const double y = (double(r) - centre) * spacing;
        for (int a = 0; a < views; ++a) {
            const double theta = std::numbers::pi * a / views;
            const double c = std::cos(theta) / spacing, s = std::sin(theta) / spacing;  // in bins per mm
            const double* q = &filtered[std::size_t(a * bins)];
            for (std::int64_t k = 0; k < size; ++k) {
                const double x = (double(k) - centre) * spacing;
                // Where the pixel's ray meets the detector, in bins; binCentre is the rotation
                // axis. A fractional position blends the two nearest bins.
                const double b = x * c + y * s + binCentre;
                const auto b0 = std::int64_t(std::floor(b));
                // Both neighbouring bins must exist; otherwise this view adds nothing to the
                // pixel.
                if (b0 < 0 || b0 + 1 >= bins) continue;
                const double f = b - double(b0);
                mu[std::size_t(r * size + k)] += q[b0] * (1 - f) + q[b0 + 1] * f;
            }
        }
    });
    // The angular step of the integral over 180°. Without it the values would grow with the number
    // of views.
    for (double& v : mu) v = v * std::numbers::pi / views;
    return mu;
}


MARPhantomSlice hipPhantom(std::int64_t size, float spacing)
{
    // The field in mm sets the size of the body, so other pixel counts over the same field show
    // the same anatomy.
    return simulate(hipLayout(double(size) * spacing), size, spacing);
}

MARPhantomSlice screwPhantom(std::int64_t size, float spacing)
{
    return simulate(screwLayout(double(size) * spacing), size, spacing);
}

// Mean and standard deviation, divided by the number of pixels rather than one less. The region
// must not be empty, or both become NaN.
RegionFigures regionFigures(const std::vector<float>& image, const std::vector<std::int64_t>& region)
{
    double sum = 0, squares = 0;
    for (const std::int64_t i : region) sum += image[std::size_t(i)];
    const double mean = sum / double(region.size());
    for (const std::int64_t i : region) squares += (image[std::size_t(i)] - mean) * (image[std::size_t(i)] - mean);
    return {mean, std::sqrt(squares / double(region.size()))};
}

// Measures just the slow part of the error, such as shading, by smoothing it before the
// comparison. sigmaMM must be above 0, as the taps divide by it.
double lowBandTwinDifference(const MARPhantomSlice& p, const std::vector<float>& image, double sigmaMM)
{
    std::vector<float> error(image.size(), 0), weight(image.size(), 0);
    for (std::size_t i = 0; i < image.size(); ++i)
        if (p.trueBody[i] && !p.trueMetal[i]) {
            // Pixels in metal or outside the body keep error 0 and weight 0, so they do not leak
            // into their neighbours.
            error[i] = image[i] - p.clean[i];
            weight[i] = 1;
        }
    // Separable normalised Gaussian over the body less metal.
    const auto radius = std::int64_t(std::ceil(3 * sigmaMM / p.spacing));
    // The taps need not sum to 1, since dividing by the smoothed weight cancels their scale. A
    // sigma of 4 mm at 1.6 mm spacing gives a radius of 8 and 17 taps.
    std::vector<double> taps(std::size_t(2 * radius + 1));
    for (std::int64_t k = -radius; k <= radius; ++k)
        taps[std::size_t(k + radius)] = std::exp(-0.5 * std::pow(double(k) * p.spacing / sigmaMM, 2));
    // One pass along x or, with `rows`, along y; the two in turn equal a two-dimensional Gaussian
    // at far less cost.
    const auto smooth = [&](std::vector<float> v, bool rows) {
        std::vector<float> out(v.size(), 0);
        for (std::int64_t y = 0; y < p.height; ++y)
            for (std::int64_t x = 0; x < p.width; ++x) {
                double sum = 0;
                for (std::int64_t k = -radius; k <= radius; ++k) {
                    const std::int64_t xx = rows ? x : x + k, yy = rows ? y + k : y;
                    if (xx < 0 || yy < 0 || xx >= p.width || yy >= p.height) continue;
                    sum += taps[std::size_t(k + radius)] * v[std::size_t(yy * p.width + xx)];
                }
                out[std::size_t(y * p.width + x)] = float(sum);
            }
        return out;
    };
    const std::vector<float> e = smooth(smooth(error, false), true), w = smooth(smooth(weight, false), true);
    std::vector<float> low(image.size());
    // Dividing by the weight keeps borders unbiased: a constant error of 10 stays 10 even where
    // half the kernel is outside the body. Adding the twin back lets twinDifference subtract it
    // again and see the smoothed error alone.
    for (std::size_t i = 0; i < image.size(); ++i) low[i] = p.clean[i] + (w[i] > 0 ? e[i] / w[i] : 0.0f);
    return twinDifference(p, low);
}

double twinDifference(const MARPhantomSlice& p, const std::vector<float>& image)
{
    // 3 mm in whole pixels, rounded up: 2 pixels at 1.6 mm and 4 at 0.8 mm, so 3.2 mm in both.
    const auto radius = std::int64_t(std::ceil(3 / p.spacing));
    double squares = 0;
    std::int64_t count = 0;
    for (std::int64_t y = 0; y < p.height; ++y)
        for (std::int64_t x = 0; x < p.width; ++x) {
            const std::int64_t i = y * p.width + x;
            if (!p.trueBody[std::size_t(i)]) continue;
            bool near = false;
            for (std::int64_t dy = -radius; dy <= radius && !near; ++dy)
                for (std::int64_t dx = -radius; dx <= radius && !near; ++dx) {
                    const std::int64_t xx = x + dx, yy = y + dy;
                    // The bounds are tested before the mask is read, and the disc test trims the
                    // square search window to a circle.
                    near = xx >= 0 && yy >= 0 && xx < p.width && yy < p.height && dx * dx + dy * dy <= radius * radius &&
                           p.trueMetal[std::size_t(yy * p.width + xx)];
                }
            if (near) continue;
            const double d = double(image[std::size_t(i)]) - double(p.clean[std::size_t(i)]);
            squares += d * d;
            ++count;
        }
    // Root mean square over the body pixels kept. At least one must remain, or the result is NaN.
    return std::sqrt(squares / double(count));
}

}  // namespace cardenor::phantom
