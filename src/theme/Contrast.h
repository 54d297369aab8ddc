#pragma once

#include <QColor>

// Colours that read: the contrast of two colours, and the colours of a
// chosen state and of secondary text worked out to reach it.
namespace cardenor {

// The contrast ratio of two opaque colours, 1 … 21, from their relative
// luminances (sRGB): 3 is the least for a control's states, 4.5 for text.
double contrastRatio(const QColor& a, const QColor& b);

// How a chosen segment, a checked toggle or a selected row is drawn beside
// its unchecked form of ground `unchecked`: the accent, lightened over a
// dark ground or darkened over a light one just until it stands at least
// 3:1 from it and its text at least 4.5:1 on it. The text inverts the
// unchecked face's: black beside a dark ground, white beside a light one.
struct ChosenColours {
    QColor ground;
    QColor text;
};
ChosenColours chosenColours(const QColor& accent, const QColor& unchecked);

// Text in the accent's hue (a badge, an accent caption), or in another hue
// of its own (an error's red), over `ground`: the hue, moved away from the
// ground just until it reads 4.5:1.
QColor accentText(const QColor& accent, const QColor& ground);

// Secondary text (a count, a glyph beside a field): `text` over `ground`
// at 60 % or, where that reads less than 4.5:1, as much more as it needs.
QColor secondaryColour(const QColor& text, const QColor& ground);

}  // namespace cardenor
