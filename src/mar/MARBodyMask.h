#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Vector.h"

namespace cardenor {

// The masks of one axial CT slice with metal: which pixels are the patient,
// which are implant, how far each pixel lies from the metal and where screw
// shafts run. Built once per metal slice before its reconstruction; after
// it, the post-corrections keep the correction from inventing tissue beside
// the metal. Row-major, one entry per pixel (index = row × width + column).
struct MARBodyMask {
    // One screw shaft lying in the slice plane.
    struct ShaftSection {
        // Direction in pixel steps, its larger component of magnitude 1
        // (x = columns, y = rows).
        Float2 axis;
        std::unordered_set<std::int64_t> points;
        // (spacing.x² × axis.x, spacing.y² × axis.y): column × x + row × y is
        // a pixel's position along the shaft.
        Float2 longitudinal;
        float start = 0;
        float length = 0;

        // From a non-empty pixel list.
        ShaftSection(std::span<const std::int64_t> points, std::int64_t width, Float2 axis, Float2 spacing);

        // The points in the first or last quarter of the shaft.
        std::vector<std::int64_t> terminalPixels(std::int64_t width) const;
        float position(std::int64_t pixel, std::int64_t width) const;
    };

    // The least sample of metal, in HU: a slice is a metal slice when its
    // largest sample exceeds it, and the builder's lower metal threshold.
    static constexpr float minimumMetalHU = 2100;

    float metalHU = minimumMetalHU;
    std::vector<std::uint8_t> body;
    std::vector<std::uint8_t> implant;
    // Squared pixel distance to the implant, 0 … 25; 26 beyond 5 pixels.
    std::vector<std::uint8_t> distanceSquared;
    // Squared pixel distance to any pixel above metalHU, 0 … 100; 101 beyond.
    std::vector<std::uint8_t> taperDistanceSquared;
    // Empty when the slice has no shaft.
    std::vector<float> screwDisplayProtection;
    std::vector<std::uint8_t> rodNeighborhood;
    std::vector<ShaftSection> nativeShafts;
    std::unordered_set<std::int64_t> terminalPixels;
    std::vector<std::vector<std::int64_t>> compactCores;
    std::unordered_map<std::int64_t, Float2> threadFragmentAxes;
    std::unordered_map<std::int64_t, Float2> shaftAxes;

    // The mask of a slice of HU samples with its pixel spacing in mm; none
    // for invalid input, a slice without a body part or without a metal
    // core inside the body.
    static std::optional<MARBodyMask> make(std::span<const float> samples, std::int64_t width,
                                           std::int64_t height, Float2 spacing);

    // Erosion (every pixel of the window set, the window wholly inside the
    // image) or dilation (any pixel of the clipped window set) of a 0/1
    // mask with a box of (2 × radiusX + 1) × (2 × radiusY + 1); one pass
    // whatever the radii.
    static std::vector<std::uint8_t> boxMorphology(std::span<const std::uint8_t> mask, std::int64_t radiusX,
                                                   std::int64_t radiusY, bool erode, std::int64_t width,
                                                   std::int64_t height);
    // The pixel radius of `millimetres` along an axis of `spacing` and
    // `extent` pixels.
    static std::int64_t pixelRadius(float millimetres, float spacing, std::int64_t extent);

    // The axis of an elongated component, none for a compact one.
    static std::optional<Float2> principalAxis(std::span<const std::int64_t> points, std::int64_t width,
                                               Float2 spacing);
    // (screwDisplayProtection, rodNeighborhood) for the given shaft and
    // fragment pixels; both empty without shaft pixels.
    static std::pair<std::vector<float>, std::vector<std::uint8_t>> screwProtection(
        std::span<const std::uint8_t> implant, const std::unordered_map<std::int64_t, Float2>& shaftAxes,
        const std::unordered_map<std::int64_t, Float2>& threadFragmentAxes, std::int64_t width,
        std::int64_t height, Float2 spacing);
    // Squared pixel distance to the nearest set pixel, radius² + 1 beyond
    // `radius` pixels.
    static std::vector<std::uint8_t> cappedDistanceSquared(std::span<const std::uint8_t> mask, std::int64_t width,
                                                           std::int64_t height, std::int64_t radius);

    // The samples with every pixel outside the body at −1000 HU.
    std::vector<float> maskedSamples(std::span<const float> samples) const;
    // The masked samples with the implant filled from the tissue around it.
    std::vector<float> inpaintedPrior(std::span<const float> samples, std::int64_t width,
                                      std::int64_t height) const;
    // Takes a compact core at one end of a neighbouring slice's shaft as
    // that shaft's end. Neighbours: the previous metal slice's sections,
    // then the next one's.
    void adoptShaftEnds(std::span<const ShaftSection> neighbours, std::int64_t width, std::int64_t height,
                        Float2 spacing);

    // The post-corrections of a reconstructed slice, in this order, each in
    // place on `corrected` and reading its windows from `acquired` only.
    void limitRimDarkening(std::span<const float> acquired, std::span<float> corrected, std::int64_t width,
                           std::int64_t height) const;
    void taperNearMetal(std::span<const float> acquired, std::span<float> corrected, std::int64_t width,
                        std::int64_t height) const;
    void limitShaftEndBrightening(std::span<const float> acquired, std::span<float> corrected,
                                  std::int64_t width, std::int64_t height) const;
};

}  // namespace cardenor
