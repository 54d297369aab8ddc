#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/Cancellation.h"
#include "core/Float4x4.h"
#include "core/Int3.h"
#include "core/Vector.h"
#include "scene/HUColorCurve.h"
#include "volume/VoxelArray.h"

namespace cardenor {

class Volume;
struct VRTMask;

// The token of one CPU rendering (or of renderings that end together),
// shared by the requester and the workers; cancelling cannot be undone.
using RayCancellation = CancellationToken;

// Thrown by the CPU ray caster when an image side lies outside 1 … 4096.
class RayRenderError : public std::runtime_error {
public:
    enum class Code { invalidSize };
    explicit RayRenderError(Code code)
        : std::runtime_error("The CPU renderer supports images of 1 to 4096 pixels per side."), code_(code)
    {
    }
    Code code() const { return code_; }

private:
    Code code_;
};

// The world-to-texture map of a volume: texture coordinates run 0 … 1
// across the volume box, voxel centres at (index + 0.5) / size.
struct RayTransform {
    Float3 x;       // change of texture coordinate per world millimetre along world x
    Float3 y;       // … along world y
    Float3 z;       // … along world z
    Float3 origin;  // texture coordinate of the world origin

    // The first three rows of the matrix's four columns.
    static RayTransform from(const Float4x4& worldToTexture);

    Float3 point(Float3 p) const { return x * p.x + y * p.y + z * p.z + origin; }
    Float3 direction(Float3 d) const { return x * d.x + y * d.y + z * d.z; }
};

// A scalar grid, x fastest, then y, then z. The values are shared between
// copies and never written once the grid exists; a grid made from a volume
// shares (and keeps alive) the volume's own voxels.
struct RayGrid {
    Int3 size;
    std::shared_ptr<const VoxelArray> values;

    static RayGrid make(Int3 size, VoxelArray values);
    // The voxels of a volume, shared (not copied); the grid keeps the volume alive.
    static RayGrid of(const std::shared_ptr<const Volume>& volume);

    // At least one cell per axis and a value for every cell: what sampling needs.
    bool isComplete() const
    {
        return size.x >= 1 && size.y >= 1 && size.z >= 1 && values &&
               values->size() == std::size_t(size.x) * std::size_t(size.y) * std::size_t(size.z);
    }
    const float* data() const { return values->data(); }
    float at(std::int64_t x, std::int64_t y, std::int64_t z) const
    {
        return (*values)[std::size_t(x + size.x * (y + size.y * z))];
    }
};

// One volume as the caster sees it.
struct RayVolume {
    RayGrid grid;               // voxels: CT in HU, emission in the stored unit
    RayTransform transform;     // world to this volume's texture coordinates
    std::vector<float> depths;  // per-slice depth table of an uneven stack; empty when even
    Float3 spacing;             // millimetres; carried along

    // The volume's voxels (shared, not copied), world-to-texture map and
    // spacing; its depth table only when `withDepths` (the emission volume
    // of a rendering is sampled on its even grid).
    static RayVolume of(const std::shared_ptr<const Volume>& volume, bool withDepths = true);
};

// The part of a ray still to be considered; empty unless near < far.
struct RayRange {
    float near = 0;
    float far = 0;
    bool isEmpty() const { return !(near < far); }
};

// One lasso cut of a volume-rendered pane with the projection it was drawn in.
struct RayMask {
    Float4 u;               // mask column of p: (u.xyz · p + u.w) / q
    Float4 v;               // mask row of p: (v.xyz · p + v.w) / q
    Float4 depthAxis;       // depth of p: depthAxis.xyz · p + depthAxis.w
    Float4 projectionAxis;  // q = projectionAxis.xyz · p + projectionAxis.w; (0, 0, 0, 1) for parallel
    float low = 0;          // depth interval over which the cut acts
    float high = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> pixels;  // row-major; non-zero is cut

    // The caster's form of a workspace's cut mask.
    static RayMask of(const VRTMask& mask);

    // Whether the cut removes the world point. Points outside the picture,
    // behind the projection or beyond the stored pixels are kept.
    bool cuts(Float3 p) const;
};

// The voxels of a segmented lesion, as linear indices x + X · (y + Y · z)
// of the anatomy grid, sorted and without repeats.
class RayContour {
public:
    RayContour() = default;
    explicit RayContour(std::vector<std::int64_t> cells);

    bool isEmpty() const { return cells_.empty(); }
    const std::vector<std::int64_t>& cells() const { return cells_; }
    bool contains(std::int64_t index) const;

private:
    std::vector<std::int64_t> cells_;
};

// A world-space crop box.
struct RayClip {
    Float3 low;
    Float3 high;
};

// Everything one CPU rendering needs. Immutable while it renders; every
// worker reads the same scene.
struct RayScene {
    std::optional<RayVolume> anatomy;
    std::optional<RayVolume> emission;
    Float3 center;          // world point at the centre of the image
    Float3 right;           // world vector spanning the full image width
    Float3 down;            // world vector spanning the full image height
    Float3 direction;       // viewing direction, into the scene; never zero
    Float4 window;          // anatomical width, level; emission lower, upper display bound
    Float4 reference;       // native width, level of the look (x > 0 re-expresses values); z > 0: MR anatomy
    std::int64_t mode = 0;  // 0, 1 intensity projection; 2 … 34 the tissue looks
    std::array<std::array<std::uint8_t, 3>, 256> palette{};  // emission colour table (r, g, b)
    bool inverted = false;                                   // modes 0 and 1: inverted grey scale
    bool inverseBackground = false;                          // empty background takes palette entry 0
    bool adcColor = false;                                   // modes 0 and 1: rainbow instead of grey
    std::int64_t slabMode = 0;                               // modes 0 and 1: 0 maximum, 1 minimum, 2 average
    bool highPrecision = false;                              // finer look steps, higher step limit
    float fusion = 0;                                        // emission blend weight; above 1 acts as 1
    float step = 1;                                          // anatomy sampling step, world units
    float stepScale = 1;  // ≥ 1: the looks' steps widened for a quick preview of fewer pixels
    // A drag's preview: lit by the gradient of each sample's own trilinear
    // blend (8 values, not the stencil's 64), the colour curve's densities
    // interpolated from a table (no logarithm per sample).
    bool quickPreview = false;
    float emissionStep = 1;                                  // emission projection step, world units
    float eyeDistance = 0;                                   // > 0: perspective with the eye this far behind `center`
    std::optional<RayClip> clipping;
    float opacity = 1;                        // tissue opacity multiplier
    float depth = 0;                          // depth-shading strength
    std::optional<std::vector<float>> curve;  // opacity at the eight vrtCurveAnchorsHU
    Float3 hardware;                          // colour of implants and hardware
    float boneOpacity = 1;                    // colour factor of the transparent look
    float hotspotRadius = 0;                  // mm; uptake-window look, 0 = off
    Float4 lumen;                             // point inside a lumen, field-of-view factor w; w ≤ 0: none
    std::vector<RayMask> masks;               // in order; with previewCut the last is the previewed cut
    bool previewCut = false;
    bool skipEmptySpace = true;  // false samples everything: checks that skipping changes no pixel
    RayContour contour;            // the lesion of the lesion look
    bool example = false;          // gallery example: a synthetic lesion without contour
    std::optional<RayGrid> field;  // feature field of the uptake-window and marrow-map looks
    std::optional<HUColorCurve> colorCurve;
    bool strictCutoff = false;  // looks: emission below the lower bound hidden even where positive

    // Palette colour of a normalised emission value, 0 … 1 per channel.
    Float3 paletteColor(float e) const;
    // Opacity of the eight-value curve at a value; `curve` must hold 8 values.
    float curveOpacity(float h) const;
};

}  // namespace cardenor
