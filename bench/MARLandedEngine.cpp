// The reduction's kernels as they were before the streak-removing
// arithmetic: kept here, frozen, so that mar_bench can set the two side by
// side in one run. Not part of the product; the passes and buffers are the
// product's own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/Parallel.h"
#include "mar/MARError.h"
#include "mar/MARSliceEngine.h"
#include "MARLandedEngine.h"

namespace cardenor::bench {
namespace {

// Constants of the landed design.
constexpr float muWater = 1.0f;  // relative attenuation of water: HU / 1000 + 1
constexpr float gaussianMM = 2.0f;  // σ of the band split
// A blurred implant share of 0.125 or more counts as fully near; a share of 0.05 gives a nearness
// of 0.4.
constexpr float nearGain = 8.0f;  // blurred implant → nearness to metal
constexpr float tvFidelity = 1.0f;  // μ
constexpr float tvCoupling = 1.0f;  // λ
constexpr float tvThreshold = 150.0f;  // shrinkage at the mask centre, HU
constexpr float tvRadiusMM = 12.0f;  // σ of its fall with the distance from the centre

// Air at -1000 HU becomes exactly 0, water 1, and 1000 HU becomes 2. Projections need this scale,
// since air must add nothing to a ray; hounsfield is the inverse.
float relative(float hu) { return (hu / 1000.0f + 1.0f) * muWater; }
float hounsfield(float r) { return (r / muWater - 1.0f) * 1000.0f; }

// Mirrors the lowest `bits` bits, the order in which the FFT stages take their input: with three
// bits, 1 becomes 4 and 3 becomes 6. Applying it twice gives the number back, so it serves for
// both directions.
std::uint32_t bitReverse(std::uint32_t v, std::uint32_t bits)
{
    std::uint32_t r = 0;
    for (std::uint32_t i = 0; i < bits; ++i) {
        r = (r << 1) | (v & 1);
        v >>= 1;
    }
    return r;
}

// Holds the buffers and the pass list for slices of one geometry and can be used for one slice
// after another. The passes communicate through these buffers, so two calls of reconstruct on the
// same workspace must not overlap.
class CpuWorkspace final : public MARSliceWorkspace {
public:
    explicit CpuWorkspace(const MARSliceGeometry& g) : g_(g), passes_(marSlicePasses(g))
    {
        try {
            for (int b = 0; b < marBufferCount; ++b) {
                const auto buffer = MARBuffer(b);
                // The implant mask is kept as bytes in mask_; its slot among the float buffers
                // stays empty and must not be read through buffer().
                if (buffer == MARBuffer::mask) continue;
                floats_[b].assign(std::size_t(g.bytes(buffer) / 4), 0.0f);
            }
            mask_.assign(std::size_t(g.width * g.height), 0);
        } catch (const std::bad_alloc&) {
            throw MARError(QStringLiteral("Insufficient memory for the CT slice."));
        }
        // Must follow the loop, which would otherwise overwrite the table with zeros. Entry 2k is
        // the cosine and 2k + 1 the sine of angle k.
        floats_[int(MARBuffer::angles)] = marAngleTable();
    }

    // Loads the masked slice, the in-painted slice and the implant mask, runs the passes in list
    // order and returns a copy of the solution buffer. The copies into the buffers check no
    // lengths, so samples and mask must match the width and height the workspace was made for.
    // Cancellation leaves by exception, with the buffers half updated; the next call loads its
    // inputs afresh.
    std::vector<float> reconstruct(std::span<const float> samples, const MARBodyMask& mask,
                                   const CancellationToken& token) override
    {
        const std::vector<float> hu = mask.maskedSamples(samples);
        const std::vector<float> prior = mask.inpaintedPrior(samples, g_.width, g_.height);
        std::copy(hu.begin(), hu.end(), buffer(MARBuffer::hu));
        std::copy(prior.begin(), prior.end(), buffer(MARBuffer::projectionHU));
        std::copy(mask.implant.begin(), mask.implant.end(), mask_.begin());
        token.throwIfCancelled();
        for (const MARPass& pass : passes_) {
            token.throwIfCancelled();  // a closed study stops costing the cores within a pass
            run(pass);
        }
        const float* solution = buffer(MARBuffer::solution);
        return {solution, solution + g_.width * g_.height};
    }

private:
    float* buffer(MARBuffer b) { return floats_[int(b)].data(); }

    // Runs kernel(x, y) over the grid, rows in parallel (columns for a grid
    // one row high).
    template <typename Kernel>
    static void dispatch(std::int64_t gx, std::int64_t gy, const Kernel& kernel)
    {
        // A grid one row high would give a single task if split by rows. Kernels run concurrently
        // in either case, so a kernel may write only what no other grid position reads or writes
        // during the pass.
        if (gy == 1) {
            parallelFor(std::size_t(gx), [&](std::size_t begin, std::size_t end) {
                for (std::size_t x = begin; x < end; ++x) kernel(std::int64_t(x), 0);
            });
            return;
        }
        parallelFor(std::size_t(gy), [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y)
                for (std::int64_t x = 0; x < gx; ++x) kernel(x, std::int64_t(y));
        });
    }

    void run(const MARPass& pass);

    MARSliceGeometry g_;
    std::vector<MARPass> passes_;
    std::array<std::vector<float>, marBufferCount> floats_;
    std::vector<std::uint8_t> mask_;
};

// Selects the kernel by its entry name. Data flows from attenuation through sino, forward and
// inverse to delta, then through gaussian to target and solution, which the tv kernels smooth;
// each kernel relies on earlier passes having filled what it reads, so the order of the pass list
// matters.
void CpuWorkspace::run(const MARPass& pass)
{
    const std::int64_t w = g_.width, h = g_.height, bins = g_.bins;
    const float sx = g_.geometry.sampling[0], sy = g_.geometry.sampling[1], m = g_.geometry.sampling[2];
    // Centres in index units, between the two middle pixels when the count is even: a width of 512
    // gives 255.5.
    const float cx0 = float(w - 1) * 0.5f, cy0 = float(h - 1) * 0.5f, cb = float(bins - 1) * 0.5f;
    const std::string_view e = marKernelEntry(pass.kernel);
    // A parameter the pass does not carry reads as 0, so an absent flag means false.
    const auto p = [&](std::size_t i) { return i < pass.parameters.size() ? pass.parameters[i] : 0u; };
    const std::uint8_t* mask = mask_.data();
    float* att = buffer(MARBuffer::attenuation);

    // Both kernels fill the four attenuation channels: image, implant, prior, and image again.
    // They differ in the prior: seedProjection takes the in-painted image itself, tissuePrior the
    // classes of the reconstruction in delta, so the latter needs a completed backprojection.
    if (e == "seedProjection" || e == "tissuePrior") {
        const float* projection = buffer(MARBuffer::projectionHU);
        const float* delta = buffer(MARBuffer::delta);
        const bool seeded = e == "seedProjection";
        dispatch(w, h, [&](std::int64_t x, std::int64_t y) {
            const std::int64_t i = y * w + x;
            const float v = relative(projection[i]);
            float priorHU = projection[i];
            if (!seeded) {
                // Classes of the first reconstruction: air, water-like tissue, bone as it is.
                const float d = delta[i];
                // A delta of -700 becomes -1000, 60 becomes 0 and 900 stays 900. Exactly -500
                // counts as tissue, exactly 250 as bone.
                priorHU = d < -500.0f ? -1000.0f : (d < 250.0f ? 0.0f : d);
            }
            float* a = att + 4 * i;
            a[0] = v;
            // As 0 or 1, the implant channel projects to the length of metal along the ray, in mm;
            // repairTrace takes a value above zero as metal.
            a[1] = mask[i] ? 1.0f : 0.0f;
            a[2] = relative(priorHU);
            a[3] = v;  // the in-painted acquired image, for the high band
        });
    } else if (e == "radon") {
        const float* angles = buffer(MARBuffer::angles);
        float* sino = buffer(MARBuffer::sino);
        // The box of the pixels that are not all zero: samples beyond it add
        // exact zeros, so they are passed over without changing a sum.
        std::int64_t x0 = w, x1 = -1, y0 = h, y1 = -1;
        // The box starts inverted, so an image of nothing but zeros leaves x1 at -1, which the ray
        // loop tests. The fourth channel is left out because it is not projected.
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                const float* a = att + 4 * (y * w + x);
                if (a[0] == 0 && a[1] == 0 && a[2] == 0) continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        dispatch(bins, marAngles, [&](std::int64_t b, std::int64_t k) {
            const float c = angles[2 * k], s = angles[2 * k + 1];
            // Signed distance of the ray from the image centre, in mm.
            const float t = (float(b) - cb) * m;
            // Pixel position along the ray: (ox + u·dx, oy + u·dy), clipped to the image's border.
            const float ox = t * c / sx + cx0, oy = t * s / sy + cy0;
            // The parameter u is in mm, so dx and dy are pixels per mm. At angle 0 (c = 1, s = 0)
            // dx vanishes and the ray runs along a column.
            const float dx = -s / sx, dy = c / sy;
            float lo = -1e30f, hi = 1e30f;
            const auto clip = [&](float o, float d, float extent) {
                // A ray parallel to the border has no crossing to divide out: it is either
                // outside, which empties the interval, or not limited here. While lo is still
                // -1e30 the subtraction of 1 is lost to rounding, but hi then equals lo, and the
                // test hi > lo still rejects the ray.
                if (std::fabs(d) < 1e-12f) {
                    if (o < -1.0f || o > extent) hi = lo - 1.0f;
                    return;
                }
                // The limits lie one pixel beyond the image, because interpolation still gives a
                // border pixel some weight up to there.
                float u0 = (-1.0f - o) / d, u1 = (extent - o) / d;
                if (u0 > u1) std::swap(u0, u1);
                lo = std::max(lo, u0);
                hi = std::min(hi, u1);
            };
            clip(ox, dx, float(w));
            clip(oy, dy, float(h));
            float sum0 = 0, sum1 = 0, sum2 = 0;
            if (hi > lo && x1 >= 0) {
                const float step = m;
                const auto n = std::int64_t(std::ceil((hi - lo) / step));
                // Sample positions are counted from the entry into the whole image. Clipping to
                // the box afterwards only narrows the range of j; starting at the box instead
                // would move the samples and change the sums.
                const float start = lo;
                lo = -1e30f, hi = 1e30f;
                clip(ox - float(x0), dx, float(x1 - x0 + 1));
                clip(oy - float(y0), dy, float(y1 - y0 + 1));
                // One extra sample on either side absorbs rounding. With start -100, step 0.5 and
                // the box entered at -80.2, the quotient 39.6 gives first = 38. A ray that misses
                // the box gets first = last = n, hence no samples.
                const std::int64_t first = hi > lo ? std::max<std::int64_t>(0, std::int64_t(std::floor((lo - start) / step)) - 1) : n;
                const std::int64_t last = hi > lo ? std::min<std::int64_t>(n, std::int64_t(std::ceil((hi - start) / step)) + 1) : n;
                for (std::int64_t j = first; j < last; ++j) {
                    const float u = start + (float(j) + 0.5f) * step;
                    const float px = ox + u * dx, py = oy + u * dy;
                    const float fx = std::floor(px), fy = std::floor(py);
                    const auto ix = std::int64_t(fx), iy = std::int64_t(fy);
                    const float ax = px - fx, ay = py - fy;
                    // Bilinear weights, adding up to 1: ax = 0.25 and ay = 0.5 give 0.375, 0.125,
                    // 0.375, 0.125.
                    const float wts[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
                    const std::int64_t xs[4] = {ix, ix + 1, ix, ix + 1}, ys[4] = {iy, iy, iy + 1, iy + 1};
                    for (int q = 0; q < 4; ++q) {
                        // Neighbours outside the image are passed over, which equals treating them
                        // as air.
                        if (xs[q] < 0 || xs[q] >= w || ys[q] < 0 || ys[q] >= h) continue;
                        const float* a = att + 4 * (ys[q] * w + xs[q]);
                        sum0 += wts[q] * a[0];
                        sum1 += wts[q] * a[1];
                        sum2 += wts[q] * a[2];
                    }
                }
                // Scaling by the step turns the sums of samples into line integrals over mm.
                sum0 *= step;
                sum1 *= step;
                sum2 *= step;
            }
            float* out = sino + 4 * (k * bins + b);
            out[0] = sum0;
            out[1] = sum1;
            out[2] = sum2;
            out[3] = 0;
        });
    } else if (e == "repairTrace") {
        // Bridges the metal trace of each projection and, in the same pass, pads the row to n and
        // stores it in bit-reversed order as complex numbers for the FFT. n must be 2 to the power
        // of bits.
        const float* sino = buffer(MARBuffer::sino);
        float* forward = buffer(MARBuffer::forward);
        const std::uint32_t n = p(0), bits = p(1);
        const bool seeded = p(2) != 0;
        dispatch(std::int64_t(n), marAngles, [&](std::int64_t f, std::int64_t k) {
            const auto b = std::int64_t(bitReverse(std::uint32_t(f), bits));
            float value = 0;
            // Positions at or beyond bins are padding and keep the value 0.
            if (b < bins) {
                const float* row = sino + 4 * k * bins;
                const auto metal = [&](std::int64_t i) { return row[4 * i + 1] > 0.0f; };
                // Seeded: the projection itself; else its difference from the prior's.
                const auto level = [&](std::int64_t i) { return seeded ? row[4 * i] : row[4 * i] - row[4 * i + 2]; };
                if (!metal(b)) {
                    value = row[4 * b];
                } else {
                    std::int64_t l = b - 1, r = b + 1;
                    while (l >= 0 && metal(l)) --l;
                    while (r < bins && metal(r)) ++r;
                    // Stays 0 when the whole row is metal: the seeded value is then 0, the other
                    // one the prior's projection.
                    float across = 0;
                    if (l >= 0 && r < bins) {
                        // With l = 10, r = 14 and b = 11, a is 0.25; levels of 2 and 4 then give
                        // 2.5. A trace touching the edge of the detector takes the level of its
                        // one clean neighbour.
                        const float a = float(b - l) / float(r - l);
                        across = level(l) + a * (level(r) - level(l));
                    } else if (l >= 0) {
                        across = level(l);
                    } else if (r < bins) {
                        across = level(r);
                    }
                    // Interpolating the difference and adding the prior back keeps the prior's
                    // structure inside the trace, while the ends still meet the measured values
                    // beside it.
                    value = seeded ? across : row[4 * b + 2] + across;
                }
            }
            float* out = forward + 2 * (k * std::int64_t(n) + f);
            out[0] = value;
            out[1] = 0;
        });
    } else if (e == "fftStage") {
        // One radix-2 stage, in place on the buffer the pass names. Blocks of `span` values are
        // combined from halves, so the stages must run with span 2, 4 and so on up to n;
        // bit-reversed input then comes out in natural order. A nonzero third parameter selects
        // the inverse, which is left unscaled.
        float* data = buffer(pass.buffers[0]);
        const std::uint32_t n = p(0), span = p(1);
        const float sign = p(2) != 0 ? 1.0f : -1.0f;
        const std::uint32_t half = span / 2;
        // The twiddles of the stage, each the value the shader computes for its butterfly.
        std::vector<float> twiddles(2 * std::size_t(half));
        for (std::uint32_t pos = 0; pos < half; ++pos) {
            const float angle = sign * 2.0f * std::numbers::pi_v<float> * float(pos) / float(span);
            twiddles[2 * pos] = std::cos(angle);
            twiddles[2 * pos + 1] = std::sin(angle);
        }
        dispatch(std::int64_t(n / 2), marAngles, [&](std::int64_t j, std::int64_t k) {
            const auto pos = std::uint32_t(j) % half;
            // For j = 5 and span 4, half is 2, pos 1, and the pair is 9 and 11. Different j give
            // disjoint pairs, so updating in place disturbs no other butterfly.
            const std::int64_t i0 = std::int64_t(std::uint32_t(j) / half) * span + pos, i1 = i0 + half;
            const float wr = twiddles[2 * pos], wi = twiddles[2 * pos + 1];
            float* row = data + 2 * k * std::int64_t(n);
            const float br = row[2 * i1], bi = row[2 * i1 + 1];
            const float tr = wr * br - wi * bi, ti = wr * bi + wi * br;
            const float ar = row[2 * i0], ai = row[2 * i0 + 1];
            row[2 * i0] = ar + tr;
            row[2 * i0 + 1] = ai + ti;
            row[2 * i1] = ar - tr;
            row[2 * i1 + 1] = ai - ti;
        });
    } else if (e == "sheppLogan") {
        // Filters the spectrum and moves it into bit-reversed order for the inverse stages, which
        // is why the result goes to a second buffer.
        const float* forward = buffer(MARBuffer::forward);
        float* inverse = buffer(MARBuffer::inverse);
        const std::uint32_t n = p(0), bits = p(1);
        dispatch(std::int64_t(n), marAngles, [&](std::int64_t f, std::int64_t k) {
            // The upper half of the spectrum holds the negative frequencies: with n = 8, bin 6
            // gets the response of bin 2. This symmetry keeps the filtered rows real.
            const std::int64_t folded = f <= std::int64_t(n / 2) ? f : std::int64_t(n) - f;
            // |ω|·sinc(ω / 2ω_max) per sample; the zero bin is the sum of the spatial
            // Shepp-Logan kernel over the padded row, as the transform of that kernel has it.
            const float response = f == 0 ? 2.0f / (std::numbers::pi_v<float> * std::numbers::pi_v<float> * m * float(n + 1))
                                          : std::fabs(std::sin(std::numbers::pi_v<float> * float(folded) / float(n))) /
                                                (std::numbers::pi_v<float> * m);
            const std::int64_t to = k * std::int64_t(n) + std::int64_t(bitReverse(std::uint32_t(f), bits));
            const std::int64_t from = k * std::int64_t(n) + f;
            inverse[2 * to] = forward[2 * from] * response;
            inverse[2 * to + 1] = forward[2 * from + 1] * response;
        });
    } else if (e == "backproject") {
        const float* inverse = buffer(MARBuffer::inverse);
        const float* angles = buffer(MARBuffer::angles);
        float* delta = buffer(MARBuffer::delta);
        const std::int64_t n = std::int64_t(p(0));
        dispatch(w, h, [&](std::int64_t x, std::int64_t y) {
            const float px = (float(x) - cx0) * sx, py = (float(y) - cy0) * sy;
            float sum = 0;
            for (std::int64_t k = 0; k < marAngles; ++k) {
                // The inverse of the bin-to-distance step in radon: the pixel's offset projected
                // on the detector axis, in bins.
                const float u = (px * angles[2 * k] + py * angles[2 * k + 1]) / m + cb;
                const float fu = std::floor(u);
                const auto i = std::int64_t(fu);
                // Angles at which the pixel falls outside the row add nothing.
                if (i < 0 || i + 1 >= n) continue;
                const float a = u - fu;
                const float* row = inverse + 2 * k * n;
                // Interpolates between the real parts of two bins; the imaginary parts in between
                // are skipped.
                sum += row[2 * i] + a * (row[2 * i + 2] - row[2 * i]);
            }
            // The angular step π / marAngles completes the integral over the half turn, and the
            // division by n supplies the scaling the inverse FFT left out.
            const float r = sum * (std::numbers::pi_v<float> / float(marAngles)) / float(n);
            delta[y * w + x] = hounsfield(r);
        });
    } else if (e == "gaussianX") {
        const float* delta = buffer(MARBuffer::delta);
        float* gaussian = buffer(MARBuffer::gaussian);
        // The window reaches 2.5 σ, or 5 mm, in both directions within this one pass: 0.78 mm
        // pixels give a radius of 7.
        const auto rx = std::int64_t(std::ceil(2.5f * gaussianMM / sx)), ry = std::int64_t(std::ceil(2.5f * gaussianMM / sy));
        const float scale = -1.0f / (2.0f * gaussianMM * gaussianMM);
        // The weights of the window, each the value the shader computes for its tap.
        const std::int64_t span = 2 * rx + 1;
        std::vector<float> weights(std::size_t(span * (2 * ry + 1)));
        for (std::int64_t j = -ry; j <= ry; ++j)
            for (std::int64_t i = -rx; i <= rx; ++i) {
                const float dy = float(j) * sy, dx = float(i) * sx;
                weights[std::size_t((j + ry) * span + i + rx)] = std::exp((dx * dx + dy * dy) * scale);
            }
        dispatch(w, h, [&](std::int64_t x, std::int64_t y) {
            float total = 0, d = 0, a = 0, k = 0;
            for (std::int64_t j = std::max<std::int64_t>(0, y - ry); j <= std::min(h - 1, y + ry); ++j) {
                // Shifted so that row[i], with i an image column, is the weight for the offset i -
                // x.
                const float* row = weights.data() + (j - y + ry) * span + rx - x;
                for (std::int64_t i = std::max<std::int64_t>(0, x - rx); i <= std::min(w - 1, x + rx); ++i) {
                    const float g = row[i];
                    const std::int64_t q = j * w + i;
                    // Dividing by the weights that fell inside the image keeps the averages at its
                    // border from sinking towards zero.
                    total += g;
                    d += g * delta[q];
                    a += g * hounsfield(att[4 * q + 3]);
                    k += mask[q] ? g : 0.0f;
                }
            }
            float* out = gaussian + 4 * (y * w + x);
            out[0] = d / total;
            out[1] = a / total;
            out[2] = k / total;
            out[3] = 0;
        });
    } else if (e == "frequencySplit") {
        const float* hu = buffer(MARBuffer::hu);
        const float* gaussian = buffer(MARBuffer::gaussian);
        float* target = buffer(MARBuffer::target);
        float* solution = buffer(MARBuffer::solution);
        dispatch(w, h, [&](std::int64_t x, std::int64_t y) {
            const std::int64_t i = y * w + x;
            const float* gs = gaussian + 4 * i;
            // Weight of the fine detail: 1 far from metal, 0 where the blurred implant reaches
            // 0.125.
            const float high = 1.0f - std::min(1.0f, gs[2] * nearGain);
            // Coarse content comes from the reconstruction, detail from the in-painted image less
            // its blur. With 50 and 40 as the blurred values, 80 in the image and high = 0.6, the
            // result is 50 + 0.6 · 40 = 74.
            float value = gs[0] + high * (hounsfield(att[4 * i + 3]) - gs[1]);
            if (hu[i] <= -1000.0f) value = hu[i];  // outside the body
            target[i] = value;
            // The smoothing iterations start from the target itself.
            solution[i] = value;
        });
    } else if (e == "maskMoments") {
        float* moments = buffer(MARBuffer::moments);
        // The grid is h wide and one row high, so the first kernel argument is the image row and
        // the rows are counted in parallel; maskCenter then adds them up.
        dispatch(h, 1, [&](std::int64_t y, std::int64_t) {
            float count = 0, columns = 0;
            for (std::int64_t x = 0; x < w; ++x)
                if (mask[y * w + x]) {
                    count += 1.0f;
                    columns += float(x);
                }
            moments[2 * y] = count;
            moments[2 * y + 1] = columns;
        });
    } else if (e == "maskCenter") {
        const float* moments = buffer(MARBuffer::moments);
        float* center = buffer(MARBuffer::center);
        float count = 0, columns = 0, rows = 0;
        for (std::int64_t y = 0; y < h; ++y) {
            count += moments[2 * y];
            columns += moments[2 * y + 1];
            rows += moments[2 * y] * float(y);
        }
        // The centroid of the implant pixels, or the image centre when there are none, which also
        // avoids dividing by zero.
        center[0] = count > 0 ? columns / count : cx0;
        center[1] = count > 0 ? rows / count : cy0;
    } else if (e == "tvMetric") {
        const float* center = buffer(MARBuffer::center);
        float* metric = buffer(MARBuffer::metric);
        float* multiplier = buffer(MARBuffer::multiplier);
        float* flux = buffer(MARBuffer::flux);
        const float scale = -1.0f / (2.0f * tvRadiusMM * tvRadiusMM);
        dispatch(w, h, [&](std::int64_t x, std::int64_t y) {
            const std::int64_t i = y * w + x;
            const float dx = (float(x) - center[0]) * sx, dy = (float(y) - center[1]) * sy;
            float* out = metric + 4 * i;
            // The threshold falls from 150 HU at the centre to about 91 HU at 12 mm, so smoothing
            // fades away from the implant.
            out[0] = tvThreshold * std::exp((dx * dx + dy * dy) * scale);
            out[1] = out[2] = out[3] = 0;
            // Clears what the previous slice left in the workspace; the first tvSolve already
            // reads flux.
            multiplier[2 * i] = multiplier[2 * i + 1] = 0;
            flux[2 * i] = flux[2 * i + 1] = 0;
        });
    } else if (e == "tvSolve") {
        const float* target = buffer(MARBuffer::target);
        float* u = buffer(MARBuffer::solution);
        const float* flux = buffer(MARBuffer::flux);
        const std::uint32_t parity = p(0);
        dispatch(w, h, [&](std::int64_t x, std::int64_t y) {
            // Checkerboard update: the four neighbours have the other parity and are not written
            // in this pass, so solving in place is independent of thread order. Both parities are
            // needed to update the whole image.
            if (std::uint32_t((x + y) & 1) != parity) return;
            const std::int64_t i = y * w + x;
            float neighbours = 0, count = 0, divergence = 0;
            // The flux of a pixel belongs to the edges towards its right and lower neighbours, so
            // the left and upper edges are read from those neighbours and enter with the opposite
            // sign.
            if (x > 0) neighbours += u[i - 1], count += 1, divergence += flux[2 * (i - 1)];
            if (x < w - 1) neighbours += u[i + 1], count += 1, divergence -= flux[2 * i];
            if (y > 0) neighbours += u[i - w], count += 1, divergence += flux[2 * (i - w) + 1];
            if (y < h - 1) neighbours += u[i + w], count += 1, divergence -= flux[2 * i + 1];
            // Away from the border count is 4 and the divisor 5: a target of 100 among neighbours
            // of 90, without flux, gives (100 + 360) / 5 = 92. At a corner the divisor is 3.
            u[i] = (tvFidelity * target[i] + tvCoupling * (neighbours + divergence)) / (tvFidelity + tvCoupling * count);
        });
    } else if (e == "tvShrink") {
        const float* u = buffer(MARBuffer::solution);
        const float* metric = buffer(MARBuffer::metric);
        float* multiplier = buffer(MARBuffer::multiplier);
        float* flux = buffer(MARBuffer::flux);
        dispatch(w, h, [&](std::int64_t x, std::int64_t y) {
            const std::int64_t i = y * w + x;
            // Forward differences, zero across the right and lower border, matching the edges
            // tvSolve uses.
            const float gx = x < w - 1 ? u[i + 1] - u[i] : 0.0f, gy = y < h - 1 ? u[i + w] - u[i] : 0.0f;
            const float vx = gx + multiplier[2 * i], vy = gy + multiplier[2 * i + 1];
            const float magnitude = std::sqrt(vx * vx + vy * vy);
            const float t = metric[4 * i];
            // Shortens the gradient vector by t: a magnitude of 200 with t = 150 keeps a quarter,
            // and one up to t becomes 0. The comparison also keeps a zero magnitude out of the
            // division.
            const float keep = magnitude > t ? (magnitude - t) / magnitude : 0.0f;
            const float dx = vx * keep, dy = vy * keep;
            // The part cut off is carried into the next iteration; flux holds the kept gradient
            // less this remainder, as tvSolve expects it.
            multiplier[2 * i] = vx - dx;
            multiplier[2 * i + 1] = vy - dy;
            flux[2 * i] = dx - (vx - dx);
            flux[2 * i + 1] = dy - (vy - dy);
        });
    } else {
        // A pass list with a kernel unknown here stops with an error instead of silently skipping
        // a step.
        throw MARError(QStringLiteral("Cannot encode the MAR pass ") + QString::fromUtf8(e.data(), qsizetype(e.size())));
    }
}

class CpuEngine final : public MARSliceEngine {
public:
    // Allocates a separate workspace per call, owned by the caller; the engine itself keeps no
    // state.
    std::unique_ptr<MARSliceWorkspace> workspace(std::int64_t width, std::int64_t height, Float2 spacing) override
    {
        return std::make_unique<CpuWorkspace>(MARSliceGeometry::make(width, height, spacing));
    }
};

}  // namespace

std::shared_ptr<MARSliceEngine> landedMarCpuEngine()
{
    // Created on the first call and shared by later ones; initialisation of a local static is
    // thread-safe in C++.
    static const auto engine = std::make_shared<CpuEngine>();
    return engine;
}

}  // namespace cardenor::bench
