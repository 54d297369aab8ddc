#pragma once

#include <cstddef>
#include <memory>

#include "core/Float4x4.h"
#include "core/Vector.h"
#include "scene/Pane.h"

namespace cardenor {

class Volume;
class Workspace;
struct Camera;
struct PaneIntensity;

// How one pane is drawn: the volumes and their texture maps, the view, the
// windows and colour table, slab, fusion, the VRT look, crop and lumen.
// The GPU shaders bind it as one uniform block (std140: every field is a
// vec4 or a mat4, so the C++ layout is the GLSL layout), and the CPU
// projection request derives its ray scene from the very same record.
//
// Flags are floats holding exactly 0 or 1; modes are whole numbers stored
// as floats. Render mode (`flags.z`): 0 slice, 1 projection, 2 … 34 the
// tissue looks by `renderCode(Tissue)`.
struct alignas(16) GPUParameters {
    Float4x4 anatomy;        // world to texture of the anatomy volume; identity without one
    Float4x4 activity;       // world to texture of the emission volume; identity without one
    Float4 center;           // view centre, w = 1
    Float4 right;            // world vector spanning the view width, w = 0
    Float4 down;             // world vector spanning the view height, w = 0
    Float4 ray;              // camera normal, w = 0
    Float4 display;          // anatomical width, level; emission lower, upper (stored units)
    Float4 flags;            // anatomy shown, emission shown, render mode, colour-table row
    Float4 slab;             // thickness, anatomy step, inverse background, slab mode code
    Float4 blend;            // emission weight, anatomy inverted, emission step, depth count
    Float4 hardwareColor;    // RGBA
    Float4 vrt;              // bone opacity, cut masks bound, pending-cut highlight, hotspot mm
    Float4 rendering;        // ADC colour, veil, high precision, 0
    Float4 materials;        // tissue window width, level, MR anatomy, 0
    Float4 lumen;            // endoluminal viewpoint, reach factor; 0 without one
    Float4 featureOffset;    // feature-field coordinates; filled by the GPU engine
    Float4 featureScale;
    Float4 clipLower;        // lower crop corner, w = crop active
    Float4 clipUpper;        // upper crop corner, w = 0
    Float4 optics;           // perspective, tissue opacity, depth shading, curve mode
    Float4 curveLow;         // values 0 … 3 of the eight-value curve
    Float4 curveHigh;        // values 4 … 7

    GPUParameters() = default;

    // The record of one pane of the workspace for the pane's camera. Reads
    // the workspace's settings once. Main thread (it reads the workspace).
    GPUParameters(const Workspace& model, const Camera& camera, Pane pane);

    // The `display` lane (also patched by live canvases): the anatomical window, then the emission range
    // divided by the emission volume's display factor (1 without one).
    static Float4 displayOf(const Volume* emission, const PaneIntensity& intensity, const QString& normalization);

    // Lane by lane as floats: a NaN lane never compares equal.
    friend bool operator==(const GPUParameters& a, const GPUParameters& b);
};

// The byte layout is an interface of the shaders.
static_assert(sizeof(GPUParameters) == 448);
static_assert(alignof(GPUParameters) == 16);
static_assert(offsetof(GPUParameters, anatomy) == 0);
static_assert(offsetof(GPUParameters, activity) == 64);
static_assert(offsetof(GPUParameters, center) == 128);
static_assert(offsetof(GPUParameters, right) == 144);
static_assert(offsetof(GPUParameters, down) == 160);
static_assert(offsetof(GPUParameters, ray) == 176);
static_assert(offsetof(GPUParameters, display) == 192);
static_assert(offsetof(GPUParameters, flags) == 208);
static_assert(offsetof(GPUParameters, slab) == 224);
static_assert(offsetof(GPUParameters, blend) == 240);
static_assert(offsetof(GPUParameters, hardwareColor) == 256);
static_assert(offsetof(GPUParameters, vrt) == 272);
static_assert(offsetof(GPUParameters, rendering) == 288);
static_assert(offsetof(GPUParameters, materials) == 304);
static_assert(offsetof(GPUParameters, lumen) == 320);
static_assert(offsetof(GPUParameters, featureOffset) == 336);
static_assert(offsetof(GPUParameters, featureScale) == 352);
static_assert(offsetof(GPUParameters, clipLower) == 368);
static_assert(offsetof(GPUParameters, clipUpper) == 384);
static_assert(offsetof(GPUParameters, optics) == 400);
static_assert(offsetof(GPUParameters, curveLow) == 416);
static_assert(offsetof(GPUParameters, curveHigh) == 432);

}  // namespace cardenor
