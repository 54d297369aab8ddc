/*
 * Measures how far two colours stand apart in luminance and searches for colours that reach a
 * required contrast. The searches share one pattern: mix from a preferred colour toward an extreme
 * in small steps, measure each mix with `contrastRatio`, and return the first that passes, so the
 * result stays as near the preference as the steps allow. When no step passes, they fall back to
 * an extreme colour or, for the focus ring, to a second separating colour. All functions are pure
 * and keep no state.
 */
#include "theme/Contrast.h"

#include <algorithm>
#include <cmath>

namespace cardenor {

namespace {

// Undoes the sRGB curve for each channel, then weights the channels by their share of perceived
// brightness. Black gives 0, white 1, and mid grey (128, 128, 128) about 0.22. Alpha plays no
// part, so a translucent colour must go through `composedOver` first.
double luminance(const QColor& colour)
{
    const auto linear = [](float c) { return c <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// Linear mix of the encoded RGB values: `t` 0 gives `from`, 1 gives `to`. The result is opaque
// whatever the alpha of either input.
QColor mixed(const QColor& from, const QColor& to, float t)
{
    const QColor a = from.toRgb(), b = to.toRgb();
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

}  // namespace

// The order of the arguments does not matter. White and black give 1.05 / 0.05 = 21; equal colours
// give 1.
double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ChosenColours chosenColours(const QColor& accent, const QColor& unchecked)
{
    const QColor black(0, 0, 0), white(255, 255, 255);
    // Away from the unchecked ground: toward white over a dark one.
    const QColor away = contrastRatio(unchecked, white) < contrastRatio(unchecked, black) ? black : white;
    // The chosen face inverts the unchecked one: black text beside a dark
    // unchecked face, white beside a light one, so the fill stands well
    // clear of the unchecked face rather than just at the least.
    const QColor text = away == white ? black : white;
    // Steps of 2 % from the accent to the extreme. An invalid accent starts at the extreme itself,
    // so every step is the same colour.
    for (int step = 0; step <= 50; ++step) {
        const QColor ground = mixed(accent.isValid() ? accent : away, away, float(step) / 50);
        if (contrastRatio(ground, unchecked) >= 3 && contrastRatio(ground, text) >= 4.5) return {ground, text};
    }
    return {away, text};
}

QColor accentText(const QColor& accent, const QColor& ground, double least)
{
    const QColor black(0, 0, 0), white(255, 255, 255);
    const QColor away = contrastRatio(ground, white) < contrastRatio(ground, black) ? black : white;
    for (int step = 0; step <= 50; ++step) {
        const QColor shown = mixed(accent.isValid() ? accent : away, away, float(step) / 50);
        if (contrastRatio(shown, ground) >= least) return shown;
    }
    return away;
}

QColor secondaryColour(const QColor& text, const QColor& ground, double least)
{
    // The share of `text` rises from 60 % to 100 % by single points; if even that falls short, the
    // plain text colour is returned.
    for (int step = 0; step <= 40; ++step) {
        const QColor shown = mixed(ground, text, 0.6f + 0.01f * float(step));
        if (contrastRatio(shown, ground) >= least) return shown;
    }
    return text;
}

QColor controlEdge(const QColor& ink, const QColor& ground, const QColor& fill)
{
    for (int step = 0; step <= 60; ++step) {
        const QColor shown = mixed(ground, ink, 0.4f + 0.01f * float(step));
        // A little above 3:1, for the grounds a step from the palette's.
        if (contrastRatio(shown, ground) >= 3.6 && contrastRatio(shown, fill) >= 3.6) return shown;
    }
    return ink;
}

QColor composedOver(const QColor& colour, const QColor& ground)
{
    // The alpha is the mixing share: black at alpha 0.5 over white gives a mid grey.
    return mixed(ground, colour, colour.alphaF());
}

FocusRingColours focusRingBeside(const QColor& accent, const QColor& ground, const QColor& outline)
{
    const QColor black(0, 0, 0), white(255, 255, 255);
    const QColor from = accent.isValid() ? accent : white;
    // Both directions are tried at each step, so the smaller shift from the accent wins, and white
    // wins a tie.
    for (int step = 0; step <= 50; ++step)
        for (const QColor& away : {white, black}) {
            const QColor ring = mixed(from, away, float(step) / 50);
            // A little above 3:1, for the outline's antialiased pixels.
            if (contrastRatio(ring, ground) >= 3.2 && contrastRatio(ring, outline) >= 3.2) return {ring, QColor()};
        }
    const QColor ring = chosenColours(accent, ground).ground;
    // A separator is only as good as its weaker side, so black and white are compared by their
    // lower contrast against ring and outline.
    const auto least = [&](const QColor& c) { return std::min(contrastRatio(c, ring), contrastRatio(c, outline)); };
    return {ring, least(white) >= least(black) ? white : black};
}

}  // namespace cardenor
