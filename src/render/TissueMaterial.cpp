/*
 * Turns one sample of the anatomy volume into the density, colour, specular, glow and occlusion of
 * the look that the scene's mode selects. The value is first placed in the display window and
 * re-expressed in the look's native window; a switch on the mode then computes the material,
 * handing the longer looks to helper methods. Looks that depend on their surroundings take further
 * anatomy samples or read the scene's feature field, and preview replaces most of those reads with
 * fixed values. The classifier changes none of its members after construction.
 */
#include "render/TissueMaterial.h"

#include <algorithm>
#include <cmath>

namespace cardenor {

namespace {

using RayMath::band;
using RayMath::lerp;
using RayMath::smooth;

constexpr Float3 warmWhite{1.0f, 0.94f, 0.81f};
constexpr Float3 boneBase{0.74f, 0.59f, 0.42f};

// The edge factor of the endoluminal and sinus looks.
float edge(float gradientLength) { return smooth((gradientLength - 48) / 222); }

}  // namespace

// Keeps a reference to the scene, so later calls read window, contour and emission from it
// directly.
TissueClassifier::TissueClassifier(const RayScene& scene, const RayVolume& anatomy)
    : scene_(scene), anatomy_(anatomy), mode_(int(scene.mode))
{
    // An incomplete field leaves field_ empty, so testing field_ is enough later on: the marrow
    // map then gets no density and the uptake window a glow of 1.
    if (scene.field && scene.field->isComplete()) field_.emplace(*scene.field);
}

// Each transform column is the texture step per millimetre, so scaling it by d moves d millimetres
// whatever the voxel size. In an axis-aligned box 200 mm long the step is 0.005, and d = 10 shifts
// the coordinate by 0.05.
float TissueClassifier::probe(Float3 texture, int axis, float d) const
{
    const RayTransform& t = anatomy_.transform();
    const Float3 column = axis == 0 ? t.x : axis == 1 ? t.y : t.z;
    return anatomy_(texture + column * d);
}

// Looks express opacity in two ways: density accumulates along the ray, while glow is a floor
// independent of it. A look that sets neither leaves the sample transparent.
TissueMaterial TissueClassifier::operator()(Float3 texture, Float3 world, float h, bool lumen, bool preview) const
{
    const Float4 window = scene_.window;
    const Float4 reference = scene_.reference;
    // The place of h in the display window (not clamped), and h re-expressed
    // in the look's native window.
    const float v = (h - window.y) / std::max(window.x, 1e-5f) + 0.5f;
    // With a native window, hn depends on h only through v, so fixed thresholds on hn follow the
    // user's window. For window 400/40 and reference 800/100, h = 240 gives v = 1 and hn = 500;
    // without a reference hn is the raw value.
    const float hn = reference.x > 0 ? (v - 0.5f) * reference.x + reference.y : h;

    TissueMaterial m;
    switch (mode_) {
    case 2:    // bone
    case 5: {  // transparent
        const bool bone = mode_ == 2;
        m.density = (bone ? 0.58f : 0.07f) * smooth(v / 0.56f);
        // The added colour reaches exactly the warm white at v = 1.
        m.color = boneBase + Float3{0.26f, 0.35f, 0.39f} * smooth((v - 0.05f) / 0.95f);
        m.specular = bone ? 0.32f : 0.16f;
        break;
    }
    case 3: {  // muscle
        const float dense = 0.5f * smooth((v - 0.75f) / 1.35f);
        const float d = dense + 0.055f * smooth(v / 0.4f) * (1 - smooth((v - 0.56f) / 0.34f));
        // The dense share of the total density drives colour and shine; the lower limit on d
        // avoids 0 / 0 where both parts vanish.
        const float b = dense / std::max(d, 1e-5f);
        m.density = d;
        m.color = lerp(lerp({0.44f, 0.18f, 0.15f}, {0.86f, 0.53f, 0.42f}, smooth((v - 0.18f) / 0.42f)), warmWhite, b);
        m.specular = 0.08f + 0.17f * b;
        break;
    }
    case 4: {  // metal
        const float s = smooth(v / 0.45f);
        // The faint second term reads the raw h from 200 to 1000, so this ghost of bone does not
        // move with the window; (1 - s) removes it where metal takes over.
        const float d = 1.8f * s + 0.012f * smooth((h - 200) / 800) * (1 - s);
        const float b = 1.8f * s / std::max(d, 1e-5f);
        m.density = d;
        m.color = lerp(boneBase, scene_.hardware, b);
        m.specular = 0.05f + 0.6f * b;
        break;
    }
    case 6: {  // myocardium
        // The window is stretched onto 0 … 700, so the band limits below are positions within the
        // window, not HU.
        const float x = 700 * v;
        const float muscle = band(x, 145, 180, 550, 700);
        m.density = 0.035f * band(x, 30, 40, 110, 150) + 0.38f * muscle;
        m.color = lerp({0.53f, 0.095f, 0.064f}, {1.0f, 0.58f, 0.33f}, muscle);
        m.specular = 0.18f + 0.49f * muscle;
        break;
    }
    case 7: return cinematic(h);
    case 8: {  // prosthesis
        // Metal needs v above about 0.69 and ghost bone lies in v = 0 … 0.41. The gap between them
        // stays transparent, which makes the preset curve split into two layers, told apart by
        // their opacity.
        const float a = 2900 * v + 200;
        if (a > 2200) {
            m.glow = 1;
            m.color = scene_.hardware;
            m.specular = 0.85f;
        } else if (a >= 200 && a <= 1400) {
            m.glow = 0.18f;
        }
        break;
    }
    case 9:  // uptake window
        if (v > 0) m.glow = uptakeGlow(world);
        break;
    case 10:  // cortical relief
        if (v > 0) {
            // Curvature both tints the surface and darkens it through occlusion; preview has no
            // neighbourhood and treats the surface as flat.
            const float r = preview ? 0 : RayMath::curvature(anatomy_, texture);
            m.density = 0.9f * smooth(v / 0.14f);
            m.color = lerp(warmWhite, {0.84f, 0.39f, 0.16f}, r);
            m.occlusion = r;
        }
        break;
    case 11: {  // marrow map
        const float a = 1240 * v - 40;
        if (a >= -40 && a <= 280) {
            if (preview || field_) {
                // The field is a plain grid without a depth table, so the position must go through
                // the anatomy's depth remap before it is read.
                const float f = preview ? 1 : (*field_)(anatomy_.remap(texture));
                m.density = 0.24f * f;
            }
            m.color = lerp({0.1f, 0.64f, 0.94f}, {1.0f, 0.73f, 0.18f}, smooth((a + 40) / 320));
        } else if (a > 350) {
            m.glow = 0.18f;
        }
        break;
    }
    case 12: {  // tendon fibres
        const float a = 1160 * v + 40;
        if (a >= 40 && a <= 135) {
            // Tubularity scales the density, so tissue in the same value range that is not
            // fibre-like fades out. The range is narrow, v = 0 … 0.08.
            const float q = preview ? 1 : RayMath::tubularity(anatomy_, texture);
            m.density = 0.33f * q;
            m.color = lerp({0.74f, 0.16f, 0.09f}, {1.0f, 0.62f, 0.13f}, q);
            m.specular = 0.42f;
        } else if (a > 250) {
            m.glow = 1;
        }
        break;
    }
    case 13: {  // spine: soft tissue between two dense neighbours is a disc
        // Taking the smaller of the two values 10 mm away along world z demands density on both
        // sides: 300 and 100 give 100, below the 125 where the factor starts. The preview value
        // 300 makes its argument exactly 1, so discs show in full.
        const float neighbours = preview ? 300 : std::min(probe(texture, 2, 10), probe(texture, 2, -10));
        const float disc = (1 - smooth((hn - 115) / 30)) * smooth((hn - 15) / 25) * smooth((neighbours - 125) / 175);
        m.density = 0.1f * disc + 0.74f * smooth((hn - 155) / 260);
        m.color = lerp({0.76f, 0.48f, 0.32f}, warmWhite, smooth((hn - 145) / 275));
        break;
    }
    case 14:  // dental
        m.glow = smooth((hn - 185) / 155) * (0.44f + 0.56f * smooth((hn - 750) / 850));
        m.color = lerp({0.88f, 0.73f, 0.54f}, {1.0f, 0.99f, 0.93f}, smooth((hn - 550) / 750));
        m.specular = 0.52f;
        break;
    case 15: {  // temporal bone
        m.density = 1.15f * smooth((hn - 195) / 325);
        // The gradient costs extra samples, so it is skipped where the sample is practically
        // transparent and the default colour goes unnoticed.
        if (m.density > 0.004f) {
            const Float3 g = RayMath::gradient(anatomy_, texture, 0.65f);
            // Steeper edges turn whiter, with the length capped at 380: a length of 190 gives a
            // weight of 0.625.
            m.color = lerp({0.78f, 0.53f, 0.3f}, warmWhite, 0.25f + 0.75f * std::min(length(g) / 380, 1.0f));
        }
        m.specular = 0.42f;
        break;
    }
    case 16:
    case 17:
    case 18:
    case 19: return vascular(mode_, texture, hn, preview);
    case 20: {  // lungs: soft tissue with air on both sides along an axis is a vessel
        float vessel = 0;
        if (hn > -300 && hn < 635) {
            const float z = band(hn, -300, -85, 365, 635);
            if (preview) {
                vessel = z;
            } else {
                float air = 0;
                for (int axis = 0; axis < 3; ++axis) {
                    const float plus = probe(texture, axis, 9);
                    const float minus = probe(texture, axis, -9);
                    // The product needs air on both sides of the axis, so a boundary with air on
                    // one side only adds nothing.
                    air += band(plus, -990, -915, -600, -450) * band(minus, -990, -915, -600, -450);
                }
                // One axis fully surrounded by air is enough: air = 1 makes the argument 1. A sum
                // of 0.25 or less counts as no vessel.
                vessel = z * smooth((air - 0.25f) / 0.75f);
            }
        }
        // The larger of the two is taken, not the sum, so faint lung tissue cannot raise the
        // opacity of a vessel. The abdominal, urography and fat looks combine their layers alike.
        m.glow = std::max(0.1f * band(hn, -975, -800, -590, -380), vessel);
        m.color = lerp({0.19f, 0.41f, 0.63f}, {0.93f, 0.61f, 0.42f}, vessel);
        m.specular = 0.3f;
        break;
    }
    case 21:
    case 22:
    case 23: return lumenWall(mode_, texture, hn, lumen, preview);
    case 24: {  // abdominal viscera
        const float t = band(hn, 95, 235, 460, 680);
        m.glow = std::max(0.2f * band(hn, 5, 44, 130, 175), 0.97f * t);
        m.color = lerp({0.58f, 0.27f, 0.24f}, {1.0f, 0.57f, 0.27f}, t);
        m.specular = 0.4f;
        break;
    }
    case 25: {  // urography
        const float t = band(hn, 170, 335, 1000, 1660);
        m.glow = std::max(0.15f * band(hn, 45, 85, 175, 260), 0.99f * t);
        m.color = lerp({0.62f, 0.37f, 0.23f}, {1.0f, 0.72f, 0.21f}, t);
        m.specular = 0.47f;
        break;
    }
    case 26:  // skin
        m.glow = 0.99f * smooth((hn + 380) / 190);
        m.color = {0.92f, 0.52f, 0.37f};
        break;
    case 27: {  // fat
        const float t = smooth((hn - 168) / 202);
        m.glow = std::max(0.16f * band(hn, -200, -145, -55, -20), t);
        m.color = lerp({0.89f, 0.64f, 0.2f}, warmWhite, t);
        break;
    }
    case 28:  // MR angiography
        m.density = 0.82f * smooth((v - 0.58f) / 0.33f);
        m.color = lerp({0.62f, 0.17f, 0.36f}, {1.0f, 0.84f, 0.81f}, smooth((v - 0.61f) / 0.44f));
        m.specular = 0.57f;
        break;
    case 29:  // MRCP
        m.density = 0.77f * smooth((v - 0.52f) / 0.38f);
        m.color = lerp({0.23f, 0.81f, 0.98f}, {0.95f, 1.0f, 1.0f}, smooth((v - 0.66f) / 0.39f));
        m.specular = 0.41f;
        break;
    case 30:  // brain cortex
        m.density = 0.77f * smooth((v - 0.21f) / 0.27f);
        m.color = lerp({0.65f, 0.38f, 0.3f}, {0.95f, 0.74f, 0.59f}, smooth((v - 0.36f) / 0.46f));
        break;
    case 31: return lesion(texture, v, preview);
    case 33:  // depth-encoded colour (the colour comes from the depth)
        // Only opacity and shine are set; the default colour stays in place.
        m.density = 0.57f * smooth(v / 0.22f);
        m.specular = 0.27f;
        break;
    default:  // 32, the radiograph, and the modes that never classify
        break;
    }
    return m;
}

// Works from the raw h with its own scale f: h = -100 stays at -100 and the upper window edge goes
// to 1800. For window 400/40 that edge is 240, and h = 70 gives f = 850. The lower limit of 1 on
// the divisor covers windows whose upper edge is near or below -100.
TissueMaterial TissueClassifier::cinematic(float h) const
{
    const Float4 window = scene_.window;
    const float w0 = window.y - window.x / 2;
    // The upper window edge maps to 1800.
    const float f = (h + 100) * 1900 / std::max(window.x / 2 + window.y + 100, 1.0f) - 100;
    const float a = smooth((f + 250) / 260);
    const float b = smooth((f - 25) / 115);
    const float t = smooth((f - 8) / 27);
    const float k = smooth((f - 350) / 300);
    const float n = smooth((f - 115) / 65) * (1 - smooth((f - 350) / 200));
    // Fades everything out below the lower window edge, over 18 units of h rather than f, so the
    // cut-off stays equally sharp at any window width.
    const float e = smooth((h - w0) / 18);
    const float g1 = 0.08f + 0.1f * a;
    const float g0 = 0.15f + 0.2f * b;
    const float softAlpha = g1 + (g0 - g1) * t;
    // The logarithm converts an opacity into the extinction that produces it over unit length;
    // soft tissue takes half of it.
    const float soft = -0.5f * std::log(1 - softAlpha);
    // The opacity tops out at 0.985, which keeps 1 - denseAlpha above zero and the logarithm
    // finite, at about 4.2.
    const float denseAlpha = 0.86f + 0.125f * smooth((f - 200) / 800);
    const float dense = -std::log(1 - denseAlpha);

    TissueMaterial m;
    m.density = (soft + (dense - soft) * k) * e;
    const Float3 light = lerp({0.93f, 0.64f, 0.46f}, {1.0f, 0.79f, 0.64f}, a);
    const Float3 deep = lerp({0.77f, 0.32f, 0.23f}, {0.88f, 0.49f, 0.34f}, b);
    m.color = lerp(lerp(lerp(light, deep, t), {0.84f, 0.2f, 0.16f}, n), warmWhite, k);
    m.specular = lerp(0.15f + 0.05f * t, 0.32f, k);
    return m;
}

// Splits a value into a contrast share o and a bone share b, which overlap in HU; the modes differ
// in how strongly they show each one.
TissueMaterial TissueClassifier::vascular(int mode, Float3 texture, float hn, bool preview) const
{
    const float bone = smooth((hn - 420) / 300);
    const float contrast = band(hn, 95, 235, 460, 680);
    float o = contrast;
    float b = bone;
    // Contrast next to bone is taken for bone.
    if (hn > 95 && hn < 680 && !preview && mode != 18) {
        // Starting from the sample's own value lets a dense sample count as bone without a dense
        // neighbour. With hn = 300 and a neighbour of 940, k reaches 1, so o drops to 0 and the
        // sample is drawn as bone.
        float largest = hn;
        for (int axis = 0; axis < 3; ++axis) {
            largest = std::max(largest, probe(texture, axis, 1.75f));
            largest = std::max(largest, probe(texture, axis, -1.75f));
        }
        const float k = smooth((largest - 560) / 380);
        o = contrast * (1 - k);
        b = std::max(bone, k * smooth((hn - 145) / 145));
    }

    TissueMaterial m;
    m.specular = 0.37f + 0.35f * std::max(o, b);
    // Runs from red at b = 0 to the warm white at b = 1.
    const Float3 vesselColor{0.77f + 0.23f * b, 0.09f + 0.85f * b, 0.13f + 0.68f * b};
    switch (mode) {
    case 16:  // CTA vascular and bone
        m.glow = std::max(b, 0.94f * o);
        m.color = vesselColor;
        break;
    case 17:  // vessels only
        m.glow = std::max(0.06f * b, 0.97f * o);
        m.color = vesselColor;
        break;
    case 18:  // cardiac
        m.glow = std::max(0.14f * band(hn, 25, 55, 125, 170), 0.98f * o);
        m.color = lerp({0.52f, 0.14f, 0.15f}, {1.0f, 0.47f, 0.3f}, o);
        break;
    default: {  // 19, calcified plaque
        // Plaque fades in over 470 … 880 and its colour moves from orange to white over 1150 …
        // 2300, while plain contrast stays a faint red at 0.18.
        const float z = smooth((hn - 470) / 410);
        m.glow = std::max(z, 0.18f * o);
        m.color =
            lerp({0.77f, 0.09f, 0.13f}, lerp({1.0f, 0.67f, 0.17f}, {1.0f, 1.0f, 1.0f}, smooth((hn - 1150) / 1150)), z);
        break;
    }
    }
    return m;
}

// Draws the boundary between air and tissue: as a thin translucent shell seen from outside, or as
// a nearly opaque wall when the pixel looks from inside the lumen.
TissueMaterial TissueClassifier::lumenWall(int mode, Float3 texture, float hn, bool lumen, bool preview) const
{
    if (preview) lumen = false;
    const bool sinus = mode == 23;
    // Called only inside the range checks, so samples outside them cost no gradient. Lengths from
    // 48 to 270 raise the factor from 0 to 1, which hides uniform regions that merely share the
    // wall's values.
    const auto edgeFactor = [&] { return preview ? 1.0f : edge(length(RayMath::gradient(anatomy_, texture, 1.0f))); };

    TissueMaterial m;
    // The sinus look returns before the lumen test, so a fly-through pixel gets the same material
    // as any other.
    if (sinus) {
        if (hn > -850 && hn < 405) m.density = 0.085f * edgeFactor() * band(hn, -870, -700, -380, -230);
        m.glow = 0.24f * smooth((hn - 190) / 285);
        const float s = smooth((hn + 350) / 535);
        m.color = {0.23f + 0.77f * s, 0.81f + 0.13f * s, 0.98f - 0.17f * s};
        return m;
    }
    if (lumen) {
        // Opacity rises between -585 and -435, so the view stops at the first tissue behind the
        // air.
        m.glow = 0.98f * smooth((hn + 585) / 150);
    } else if (hn > -850 && hn < 405) {
        m.density = 0.21f * edgeFactor() * band(hn, -870, -700, -380, -230);
    }
    if (mode == 21) {  // airway
        m.color = lerp({0.47f, 0.66f, 0.72f}, {0.81f, 0.88f, 0.85f}, smooth((hn + 530) / 610));
        m.specular = 0.3f;
    } else {  // colon
        m.color = lerp({0.69f, 0.29f, 0.32f}, {1.0f, 0.68f, 0.58f}, smooth((hn + 500) / 550));
        m.specular = 0.43f;
    }
    return m;
}

// The sources are tried in order: preview, the segmented contour, then the gallery example. With
// none of them the density stays 0 and nothing is drawn.
TissueMaterial TissueClassifier::lesion(Float3 texture, float v, bool preview) const
{
    TissueMaterial m;
    m.specular = 0.48f;
    m.color = lerp({0.9f, 0.26f, 0.12f}, {1.0f, 0.87f, 0.28f}, smooth(v));
    if (preview) {
        m.density = 1.12f;
    } else if (!scene_.contour.isEmpty()) {
        // The contour stores linear indices into the anatomy grid, so it needs that grid's size
        // and the depth-remapped position to match its cells.
        m.density = 1.12f * RayMath::occupancy(scene_.contour, anatomy_.grid().size(), anatomy_.remap(texture));
    } else if (scene_.example) {
        // The gallery's synthetic lesion.
        const Float3 d = texture - Float3{0.62f, 0.43f, 0.56f};
        // Distances are fractions of the volume box, so the shape stretches with it. Density is
        // full up to r = 0.075 and gone at 0.1, which the factor 1.2 turns into about 0.083 along
        // z.
        const float r = std::sqrt(d.x * d.x + d.y * d.y + (1.2f * d.z) * (1.2f * d.z));
        m.density = 1.2f * (1 - smooth((r - 0.075f) / 0.025f));
        m.color = {1.0f, 0.55f, 0.16f};
        m.specular = 0.24f;
    }
    return m;
}

// Thins the anatomy around uptake: glow is 0.15 at the uptake itself and returns to 1 at
// hotspotRadius.
float TissueClassifier::uptakeGlow(Float3 world) const
{
    // The negated comparison also rejects NaN, and it keeps a zero radius out of the division
    // below.
    if (!field_ || !scene_.emission || !(scene_.hotspotRadius > 0)) return 1;
    const Float3 p = scene_.emission->transform.point(world);
    // The field is read in the emission volume's coordinates; points outside that box, or NaN,
    // keep the full glow.
    if (!(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1 && p.z >= 0 && p.z <= 1)) return 1;
    // The field holds squared distances to the nearest uptake, in mm².
    const float d = std::sqrt(std::max((*field_)(p), 0.0f)) / scene_.hotspotRadius;
    return 1 - 0.85f * (1 - smooth(d));
}

}  // namespace cardenor
