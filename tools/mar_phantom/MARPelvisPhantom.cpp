/*
 * Simulates a CT measurement of a pelvis made of nested ellipses, once with metal heads and once
 * with bone in their place, and scores images against the second. pelvisPhantom turns exact chord
 * lengths into photon counts over a spectrum, linearises them for water and hands both sinograms
 * to the shared back-projection; it then derives masks, regions and metal distances from the same
 * ellipses. streakFigures reads those masks, so its image must have the slice's pixel grid.
 * linearInterpolationReduction works from an image alone, with the same view count and detector
 * width.
 */
#include "MARPelvisPhantom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace cardenor::phantom {

namespace {

constexpr int viewCount = 720;  // over 180°
constexpr int subRays = 5;  // across each detector bin
constexpr double photonsPerMM = 4e6;  // per view and mm of detector, unattenuated
// Keeps the logarithm finite when no photon arrives. At 1.6 mm the largest possible reading is
// −ln(0.5 / 6.4e6), about 16.4.
constexpr double leastCount = 0.5;  // what a starved bin reads
constexpr double filterAluminiumMM = 7;

// The values index the per-material arrays, so air must stay first (transmission skips index 0)
// and materialCount last.
enum Material { air, fat, muscle, water, lesion, cancellous, cortical, steel, titanium, materialCount };

// Mass attenuation (cm²/g) at 20, 30, 40, 50, 60, 80, 100 and 150 keV,
// interpolated log-log between them.
constexpr std::array<double, 8> tableKeV = {20, 30, 40, 50, 60, 80, 100, 150};
constexpr std::array<double, 8> waterTable = {0.8096, 0.3756, 0.2683, 0.2269, 0.2059, 0.1837, 0.1707, 0.1505};
constexpr std::array<double, 8> fatTable = {0.5777, 0.3100, 0.2408, 0.2130, 0.1981, 0.1785, 0.1665, 0.1470};
constexpr std::array<double, 8> muscleTable = {0.8205, 0.3783, 0.2685, 0.2262, 0.2048, 0.1823, 0.1693, 0.1492};
constexpr std::array<double, 8> boneTable = {4.001, 1.331, 0.6655, 0.4242, 0.3148, 0.2229, 0.1855, 0.1480};
constexpr std::array<double, 8> ironTable = {25.68, 8.176, 3.629, 1.958, 1.205, 0.5952, 0.3717, 0.1964};
constexpr std::array<double, 8> titaniumTable = {15.87, 4.972, 2.214, 1.213, 0.7661, 0.4052, 0.2721, 0.1649};
constexpr std::array<double, 8> aluminiumTable = {3.441, 1.128, 0.5685, 0.3681, 0.2778, 0.2018, 0.1704, 0.1378};

// Finds the table segment around keV and interpolates on logarithms. The search stops at the last
// segment, so energies outside 20 to 150 keV extend the nearest segment. Water at 58 keV: k = 3
// (50 to 60 keV), f = 0.814, which gives about 0.2097 cm²/g.
double massAttenuation(const std::array<double, 8>& table, double keV)
{
    std::size_t k = 0;
    while (k + 2 < tableKeV.size() && keV > tableKeV[k + 1]) ++k;
    const double f = std::log(keV / tableKeV[k]) / std::log(tableKeV[k + 1] / tableKeV[k]);
    return std::exp(std::log(table[k]) + f * (std::log(table[k + 1]) - std::log(table[k])));
}

// Linear attenuation in 1/mm.
double attenuation(Material m, double keV)
{
    // cm²/g times g/cm³ gives 1/cm, and the division by 10 makes it 1/mm: water at 60 keV is
    // 0.02059 per mm.
    const auto at = [&](const std::array<double, 8>& table, double density) {
        return density * massAttenuation(table, keV) / 10;
    };
    switch (m) {
    case air: return 0;
    case fat: return at(fatTable, 0.95);
    case muscle: return at(muscleTable, 1.05);
    case water: return at(waterTable, 1.0);
    // Muscle's curve at a higher density: about 3% more attenuation than muscle at any energy, a
    // low contrast.
    case lesion: return at(muscleTable, 1.08);
    // A mixture by mass, 40% bone and 60% muscle, at 1.18 g/cm³.
    case cancellous: return 1.18 * (0.4 * massAttenuation(boneTable, keV) + 0.6 * massAttenuation(muscleTable, keV)) / 10;
    case cortical: return at(boneTable, 1.92);
    case steel: return at(ironTable, 7.9);
    case titanium: return at(titaniumTable, 4.5);
    case materialCount: break;
    }
    return 0;
}

// The detected spectrum: Kramers' bremsstrahlung of a 120 kVp tungsten
// anode with its K lines, through the filter; photon counting.
struct Spectrum {
    std::vector<double> keV, weight;  // weights sum to 1
    std::vector<std::array<double, materialCount>> mu;  // per energy
    double waterMu = 0;  // the mean water attenuation: the slope at zero length

    Spectrum()
    {
        // Fifty energies, 20 to 118 keV. At 120 keV the weight (120 − e) / e would be zero. The
        // steps are whole numbers, so the equality tests for the lines below are exact.
        for (double e = 20; e < 120; e += 2) {
            double w = (120 - e) / e;
            if (e == 58 || e == 60) w *= 1.6;  // Kα
            if (e == 68) w *= 1.3;  // Kβ
            // Aluminium of 2.7 g/cm³. The filter removes the soft end: about 0.15% of the photons
            // pass at 20 keV, 59% at 60 keV.
            w *= std::exp(-2.7 * massAttenuation(aluminiumTable, e) / 10 * filterAluminiumMM);
            keV.push_back(e);
            weight.push_back(w);
        }
        double total = 0;
        for (const double w : weight) total += w;
        for (double& w : weight) w /= total;
        for (const double e : keV) {
            std::array<double, materialCount> m{};
            for (int k = 0; k < materialCount; ++k) m[std::size_t(k)] = attenuation(Material(k), e);
            mu.push_back(m);
        }
        // Needs the weights already normalised. This one value scales both the line integrals and
        // the HU conversion, which is what puts water at 0 HU.
        for (std::size_t k = 0; k < keV.size(); ++k) waterMu += weight[k] * mu[k][water];
    }

    // Sums the surviving share of each energy. Low energies die out first, so −ln of the result
    // grows more slowly than the path length; that is the beam hardening. The loop starts after
    // air, whose length goes negative in pelvisPhantom because the outermost ellipse is subtracted
    // from it.
    double transmission(const std::array<double, materialCount>& lengths) const
    {
        double t = 0;
        for (std::size_t k = 0; k < keV.size(); ++k) {
            double p = 0;
            for (int m = 1; m < materialCount; ++m) p += mu[k][std::size_t(m)] * lengths[std::size_t(m)];
            t += weight[k] * std::exp(-p);
        }
        return t;
    }
};

// The water linearisation: the water length of a measured −ln(transmission),
// as the scanner's calibration has it.
class WaterLinearisation {
public:
    explicit WaterLinearisation(const Spectrum& s)
    {
        // Tabulates 4001 lengths, 0 to 1000 mm. The readings rise with length, which the binary
        // search in waterLength relies on.
        for (double l = 0; l <= 1000; l += step) {
            std::array<double, materialCount> lengths{};
            lengths[water] = l;
            p_.push_back(-std::log(s.transmission(lengths)));
        }
        slope_ = s.waterMu;
    }
    double waterLength(double p) const
    {
        // Noise can push a count above the unattenuated one and make p negative; the slope at zero
        // length carries the curve on through the origin.
        if (p <= 0) return p / slope_;
        const auto above = std::upper_bound(p_.begin(), p_.end(), p);
        // Beyond 1000 mm of water the last segment is extended in a straight line.
        if (above == p_.end()) {
            const std::size_t n = p_.size();
            return double(n - 1) * step + (p - p_[n - 1]) * step / (p_[n - 1] - p_[n - 2]);
        }
        // Interpolates between the entry above p and the one before it. With p halfway between the
        // entries for 10 mm (index 40) and 10.25 mm (index 41), the result is 40.5 × 0.25 = 10.125
        // mm.
        const auto k = std::size_t(above - p_.begin());
        return (double(k - 1) + (p - p_[k - 1]) / (p_[k] - p_[k - 1])) * step;
    }

private:
    static constexpr double step = 0.25;
    std::vector<double> p_;
    double slope_ = 0;
};

// A Poisson count of mean `mean` from two uniform numbers in (0, 1]: exact
// by the inverse distribution below 40, else the normal approximation with
// its skew term. The same numbers give the twin's count its same noise.
double poisson(double mean, double u1, double u2)
{
    if (mean < 40) {
        // Adds up probabilities until they reach u1. For mean 2 and u1 = 0.5 the sums are 0.135,
        // 0.406 and 0.677, so the count is 2. The limit of 400 ends the walk if rounding keeps the
        // sum just below a u1 near 1.
        double pmf = std::exp(-mean), cdf = pmf;
        int k = 0;
        while (u1 > cdf && k < 400) {
            ++k;
            pmf *= mean / k;
            cdf += pmf;
        }
        return k;
    }
    // Box–Muller: two uniform numbers make one normal deviate. u1 must not be 0, or the logarithm
    // is infinite.
    const double z = std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
    // For mean 100 and z = 2: 100 + 20 + 0.5, rounded to 121.
    return std::max(0.0, std::round(mean + std::sqrt(mean) * z + (z * z - 1) / 6));
}

struct Ellipse {
    double cx, cy, a, b, angle;
    Material material, under;  // what it is and what it lies in

    bool contains(double x, double y) const
    {
        const double c = std::cos(angle), s = std::sin(angle);
        const double u = (x - cx) * c + (y - cy) * s, v = -(x - cx) * s + (y - cy) * c;
        return (u * u) / (a * a) + (v * v) / (b * b) <= 1;
    }
    // Length of the line {point + t·direction} inside (direction of unit length).
    double chord(double px, double py, double dx, double dy) const
    {
        // Moves the line into the ellipse's own frame and scales it so that the ellipse becomes
        // the unit circle. The length is then the gap between the two roots of A·t² + B·t + C = 0,
        // in mm because the direction has unit length. Through the centre of a circle of radius 7:
        // A = 1/49, C = −1, disc = 4/49, so (2/7) / (1/49) = 14. A miss or a tangent gives 0.
        const double c = std::cos(angle), s = std::sin(angle);
        const double u = (px - cx) * c + (py - cy) * s, v = -(px - cx) * s + (py - cy) * c;
        const double du = dx * c + dy * s, dv = -dx * s + dy * c;
        const double pu = u / a, pv = v / b, qu = du / a, qv = dv / b;
        const double A = qu * qu + qv * qv, B = 2 * (pu * qu + pv * qv), C = pu * pu + pv * pv - 1;
        const double disc = B * B - 4 * A * C;
        return disc <= 0 ? 0 : std::sqrt(disc) / A;
    }
};

struct Insert {
    double x, y, radius;
};

struct Pelvis {
    std::vector<Ellipse> shapes;  // each inside the one it lies in
    std::vector<Insert> inserts;
};

// Millimetres, x to the image's right, y down (anterior up).
Pelvis pelvisLayout()
{
    // A shape's `under` must be the material directly around it, because pelvisPhantom moves the
    // chord from one to the other. Along y = 0 the first two ellipses alone have chords of 350 and
    // 330 mm, which leaves 20 mm of fat. The body outline must come first: trueBody is taken from
    // shapes.front().
    Pelvis p;
    auto& s = p.shapes;
    s.push_back({0, 0, 175, 125, 0, fat, air});
    s.push_back({0, 0, 165, 115, 0, muscle, fat});
    s.push_back({0, -55, 40, 28, 0, water, muscle});  // bladder
    s.push_back({0, 60, 9, 7, 0, air, muscle});  // rectal gas
    s.push_back({0, 92, 30, 15, 0, cortical, muscle});  // sacrum
    s.push_back({0, 92, 26, 11, 0, cancellous, cortical});
    for (const double side : {-1.0, 1.0}) {
        // The sign of `side` also turns the angle, so the two sides mirror each other.
        s.push_back({side * 70, 58, 16, 10, side * 0.5, cortical, muscle});  // ischium
        s.push_back({side * 70, 58, 12, 6, side * 0.5, cancellous, cortical});
        s.push_back({side * 95, 5, 34, 32, 0, cortical, muscle});  // acetabulum
        s.push_back({side * 95, 5, 30, 28, 0, cancellous, cortical});
        s.push_back({side * 95, 5, 12, 12, 0, side < 0 ? steel : titanium, cancellous});  // femoral head
    }
    // Records the outline for scoring and the ellipse for measuring together, so the two cannot
    // drift apart. The place must lie wholly in muscle.
    const auto insert = [&](double x, double y, Material m) {
        p.inserts.push_back({x, y, 7});
        s.push_back({x, y, 7, 7, 0, m, muscle});
    };
    insert(-50, 5, lesion);
    insert(50, 5, fat);
    insert(-95, -45, fat);
    insert(95, -45, lesion);
    insert(-60, -30, lesion);
    return p;
}

// The image diagonal in bins, rounded up, plus four spare, so that a pixel stays on the detector
// at any angle: 256 pixels give 363 + 4 = 367 bins.
std::int64_t detectorBins(std::int64_t size) { return std::int64_t(std::ceil(double(size) * std::sqrt(2.0))) + 4; }

}  // namespace

// Measures each ray with and without metal, reconstructs both sinograms, then samples the ellipses
// at pixel centres for the masks and regions. The random seed is fixed, so the same size and
// spacing repeat the same noise.
MARPelvisSlice pelvisPhantom(std::int64_t size, float spacing)
{
    const Pelvis layout = pelvisLayout();
    const Spectrum spectrum;
    const WaterLinearisation linearisation(spectrum);
    const double sp = spacing;
    const std::int64_t bins = detectorBins(size);
    const double binCentre = double(bins - 1) / 2;
    const double photons = photonsPerMM * sp;

    // Two numbers per bin, drawn before the threads start; drawing inside the parallel loop would
    // make the noise depend on scheduling.
    std::vector<double> uniforms(std::size_t(viewCount * bins * 2));
    std::mt19937_64 random(20261218);
    // Turns the range [0, 1) into (0, 1], as poisson takes the logarithm of the first number.
    for (double& u : uniforms) u = 1 - std::generate_canonical<double, 53>(random);

    std::vector<double> measured(std::size_t(viewCount * bins)), twin(measured.size());
    // A worker writes only the bins of its own view; the layout, spectrum and random numbers are
    // just read, so no lock is needed.
    parallelRows(viewCount, [&](std::int64_t a) {
        const double theta = std::numbers::pi * double(a) / viewCount;
        const double nx = std::cos(theta), ny = std::sin(theta);
        for (std::int64_t i = 0; i < bins; ++i) {
            double withMetal = 0, without = 0;
            for (int j = 0; j < subRays; ++j) {
                // Signed distance of the ray from the rotation centre. The five sub-rays sit at
                // −0.4, −0.2, 0, 0.2 and 0.4 of a bin around its middle.
                const double s = (double(i) - binCentre + (j + 0.5) / subRays - 0.5) * sp;
                std::array<double, materialCount> lengths{}, twinLengths{};
                for (const Ellipse& e : layout.shapes) {
                    const double chord = e.chord(s * nx, s * ny, -ny, nx);
                    if (chord == 0) continue;
                    // The chord replaces the same length of the surrounding material, so nested
                    // shapes leave the net path through each.
                    lengths[e.material] += chord;
                    lengths[e.under] -= chord;
                    // Leaving the metal out also leaves its subtraction out, so the twin keeps
                    // cancellous bone where the heads would be.
                    if (e.material != steel && e.material != titanium) {
                        twinLengths[e.material] += chord;
                        twinLengths[e.under] -= chord;
                    }
                }
                // Transmissions are added, not lengths: a bin half covered by metal is dominated
                // by its uncovered part, which averaging the lengths would hide.
                withMetal += spectrum.transmission(lengths);
                without += spectrum.transmission(twinLengths);
            }
            const std::size_t k = std::size_t(a * bins + i);
            const double u1 = uniforms[2 * k], u2 = uniforms[2 * k + 1];
            const auto integral = [&](double transmission) {
                // The mean over the sub-rays becomes an expected count. Both calls use the bin's
                // same u1 and u2, so where no metal is crossed the two readings are identical.
                const double count = std::max(leastCount, poisson(photons * transmission / subRays, u1, u2));
                // The water length times waterMu is a line integral without water's own hardening.
                // Bone and metal harden differently, so their error remains.
                return spectrum.waterMu * linearisation.waterLength(-std::log(count / photons));
            };
            measured[k] = integral(withMetal);
            twin[k] = integral(without);
        }
    });

    MARPelvisSlice slice;
    slice.width = slice.height = size;
    slice.spacing = spacing;
    const auto toHU = [&](const std::vector<double>& mu) {
        std::vector<float> hu(mu.size());
        for (std::size_t i = 0; i < mu.size(); ++i) hu[i] = float((mu[i] / spectrum.waterMu - 1) * 1000);
        return hu;
    };
    slice.streaked = toHU(filteredBackProjection(measured, viewCount, bins, size, sp));
    slice.clean = toHU(filteredBackProjection(twin, viewCount, bins, size, sp));

    const double centre = double(size - 1) / 2;
    const std::int64_t count = size * size;
    // Pixel centre in mm from the image centre. With 256 pixels of 1.6 mm the centre falls between
    // pixels, at 127.5, and the first pixel lies at −204 mm.
    const auto position = [&](std::int64_t p) {
        return std::pair{(double(p % size) - centre) * sp, (double(p / size) - centre) * sp};
    };
    // The inverse, to the nearest pixel, without a bounds check. The steel head at (−95, 5) falls
    // in column 68, row 131 at that size, index 33604.
    const auto pixelAt = [&](double x, double y) {
        return std::int64_t(std::lround(y / sp + centre)) * size + std::int64_t(std::lround(x / sp + centre));
    };
    slice.trueBody.assign(std::size_t(count), 0);
    slice.trueMetal.assign(std::size_t(count), 0);
    for (std::int64_t p = 0; p < count; ++p) {
        const auto [x, y] = position(p);
        slice.trueBody[std::size_t(p)] = layout.shapes.front().contains(x, y) ? 1 : 0;
        for (const Ellipse& e : layout.shapes)
            if ((e.material == steel || e.material == titanium) && e.contains(x, y)) slice.trueMetal[std::size_t(p)] = 1;
    }
    for (const Ellipse& e : layout.shapes)
        if (e.material == steel || e.material == titanium) slice.metalCentres.push_back(pixelAt(e.cx, e.cy));
    const auto square = [&](double cx, double cy) {
        std::vector<std::int64_t> pixels;
        for (std::int64_t p = 0; p < count; ++p) {
            const auto [x, y] = position(p);
            if (std::fabs(x - cx) <= 3 && std::fabs(y - cy) <= 3) pixels.push_back(p);
        }
        return pixels;
    };
    // Midway between the two heads, which are both centred at y = 5. The spot is muscle; the far
    // square below lies in the bladder.
    slice.waterBetweenMetal = square(0, 5);
    slice.waterFarFromMetal = square(0, -55);
    for (const Insert& insert : layout.inserts) {
        std::vector<std::int64_t> pixels;
        for (std::int64_t p = 0; p < count; ++p) {
            const auto [x, y] = position(p);
            // Shrunk by one pixel, to 5.4 mm at 1.6 mm spacing, to keep the blurred rim out of the
            // insert's mean.
            if (std::hypot(x - insert.x, y - insert.y) <= insert.radius - sp) pixels.push_back(p);
        }
        slice.inserts.push_back(std::move(pixels));
    }

    // Distances to the metal's edge pixels.
    std::vector<std::pair<double, double>> edge;
    // The metal pixel nearest to an outside point always has a neighbour that is not metal, so the
    // search below can leave out the interior ones.
    for (std::int64_t p = 0; p < count; ++p) {
        if (!slice.trueMetal[std::size_t(p)]) continue;
        const std::int64_t x = p % size, y = p / size;
        bool inner = true;
        for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
            const std::int64_t xx = x + dx, yy = y + dy;
            inner = inner && xx >= 0 && yy >= 0 && xx < size && yy < size && slice.trueMetal[std::size_t(yy * size + xx)];
        }
        if (!inner) edge.push_back(position(p));
    }
    slice.metalDistance.assign(std::size_t(count), 0);
    parallelRows(size, [&](std::int64_t r) {
        for (std::int64_t k = 0; k < size; ++k) {
            const std::int64_t p = r * size + k;
            if (slice.trueMetal[std::size_t(p)]) continue;
            const auto [x, y] = position(p);
            // Compares squared distances and takes one root at the end. Without any metal pixel
            // the distance would come out as 1e15 mm.
            double best = 1e30;
            for (const auto& [ex, ey] : edge) best = std::min(best, (x - ex) * (x - ex) + (y - ey) * (y - ey));
            slice.metalDistance[std::size_t(p)] = float(std::sqrt(best));
        }
    });
    return slice;
}

// Gathers two overlapping groups of body pixels: those 2 mm and more from metal for rmse, and the
// ring of 5 to 40 mm for the other two error figures. A pixel at 3 mm or at 60 mm counts for rmse
// alone.
StreakFigures streakFigures(const MARPelvisSlice& slice, const std::vector<float>& image)
{
    double squares = 0, absolute = 0, sum = 0, sumSquares = 0;
    std::int64_t body = 0, ring = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (!slice.trueBody[i] || slice.trueMetal[i]) continue;
        const double e = double(image[i]) - double(slice.clean[i]), d = slice.metalDistance[i];
        if (d >= 2) {
            squares += e * e;
            ++body;
        }
        if (d >= 5 && d <= 40) {
            absolute += std::fabs(e);
            sum += e;
            sumSquares += e * e;
            ++ring;
        }
    }
    StreakFigures f;
    // The floor of 1 on the counts makes an empty group read 0 instead of dividing by zero.
    f.rmse = std::sqrt(squares / double(std::max<std::int64_t>(1, body)));
    f.meanError = absolute / double(std::max<std::int64_t>(1, ring));
    const double mean = sum / double(std::max<std::int64_t>(1, ring));
    // The spread around the ring's mean, so a uniform shift does not count: errors of +10 and −10
    // give 10, two of +10 give 0, while meanError is 10 in both. Rounding may take the variance
    // just below zero, hence the max.
    f.streakIndex = std::sqrt(std::max(0.0, sumSquares / double(std::max<std::int64_t>(1, ring)) - mean * mean));
    for (const std::vector<std::int64_t>& insert : slice.inserts) {
        double bias = 0;
        // Signed errors are averaged before the absolute value, so noise and streaks of both signs
        // cancel and a shift of the whole insert remains.
        for (const std::int64_t p : insert) bias += double(image[std::size_t(p)]) - double(slice.clean[std::size_t(p)]);
        f.insertBias = std::max(f.insertBias, std::fabs(bias / double(std::max<std::size_t>(1, insert.size()))));
    }
    return f;
}

std::vector<float> linearInterpolationReduction(const std::vector<float>& image, std::int64_t size, float spacing,
                                                float metalHU)
{
    const std::int64_t count = size * size, bins = detectorBins(size);
    const double sp = spacing, centre = double(size - 1) / 2, binCentre = double(bins - 1) / 2;
    std::vector<float> metal(std::size_t(count), 0);
    // Marks a pixel if it or one of its eight neighbours exceeds the threshold, which widens the
    // trace by a pixel to cover blurred metal edges.
    for (std::int64_t y = 0; y < size; ++y)
        for (std::int64_t x = 0; x < size; ++x)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    const std::int64_t xx = x + dx, yy = y + dy;
                    if (xx >= 0 && yy >= 0 && xx < size && yy < size && image[std::size_t(yy * size + xx)] > metalHU)
                        metal[std::size_t(y * size + x)] = 1;
                }
    // Attenuation relative to water: 0 HU becomes 1, −1000 HU becomes 0. The last loop reverses
    // it.
    std::vector<float> relative(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) relative[std::size_t(i)] = image[std::size_t(i)] / 1000 + 1;

    // Ray-driven re-projection, half-pixel steps, bilinear samples.
    std::vector<double> sinogram(std::size_t(viewCount * bins));
    parallelRows(viewCount, [&](std::int64_t a) {
        const double theta = std::numbers::pi * double(a) / viewCount;
        const double nx = std::cos(theta), ny = std::sin(theta);
        // Half the image diagonal plus one pixel, so the samples span the image at any angle.
        const double reach = double(size) * sp * std::sqrt(0.5) + sp, step = sp / 2;
        std::vector<char> trace(std::size_t(bins), 0);
        double* row = &sinogram[std::size_t(a * bins)];
        for (std::int64_t i = 0; i < bins; ++i) {
            const double s = (double(i) - binCentre) * sp;
            double p = 0, m = 0;
            for (double t = -reach; t <= reach; t += step) {
                const double px = (s * nx - t * ny) / sp + centre, py = (s * ny + t * nx) / sp + centre;
                const double fx = std::floor(px), fy = std::floor(py);
                const auto ix = std::int64_t(fx), iy = std::int64_t(fy);
                const double ax = px - fx, ay = py - fy;
                // Bit 0 of q picks the column and bit 1 the row of the four surrounding pixels.
                // Those outside the image add nothing, as if they were air.
                for (int q = 0; q < 4; ++q) {
                    const std::int64_t x = ix + (q & 1), y = iy + (q >> 1);
                    if (x < 0 || y < 0 || x >= size || y >= size) continue;
                    const double wgt = ((q & 1) ? ax : 1 - ax) * ((q >> 1) ? ay : 1 - ay);
                    p += wgt * relative[std::size_t(y * size + x)];
                    m += wgt * metal[std::size_t(y * size + x)];
                }
            }
            row[i] = p * step;
            trace[std::size_t(i)] = m > 0;
        }
        // Bridges each run of traced bins from i up to r. With bins 10 to 12 traced, row[9] = 4
        // and row[13] = 8, they become 5, 6 and 7.
        for (std::int64_t i = 0; i < bins; ++i) {
            if (!trace[std::size_t(i)]) continue;
            std::int64_t r = i;
            while (r < bins && trace[std::size_t(r)]) ++r;
            // A run touching one end of the detector takes the value from its other side; a fully
            // traced view becomes 0.
            const double left = i > 0 ? row[i - 1] : (r < bins ? row[r] : 0);
            const double right = r < bins ? row[r] : left;
            for (std::int64_t k = i; k < r; ++k) row[k] = left + (right - left) * double(k - i + 1) / double(r - i + 1);
            // Bin r is untraced or past the end, so the loop's own increment may step over it.
            i = r;
        }
    });
    const std::vector<double> r = filteredBackProjection(sinogram, viewCount, bins, size, sp);
    std::vector<float> result(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        result[std::size_t(i)] = image[std::size_t(i)] > metalHU ? image[std::size_t(i)] : float((r[std::size_t(i)] - 1) * 1000);
    return result;
}

}  // namespace cardenor::phantom
