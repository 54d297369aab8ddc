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
// ground just until it reads `least` (4.5:1).
QColor accentText(const QColor& accent, const QColor& ground, double least = 4.5);

// Secondary text (a count, a glyph beside a field): `text` over `ground`
// at 60 % or, where that reads less than `least` (4.5:1), as much more as
// it needs.
QColor secondaryColour(const QColor& text, const QColor& ground, double least = 4.5);

// The edge of a control that shows its state by its outline or its place
// (an unchecked box, a scroll bar's handle): `ink` over `ground` at 40 %
// or, where that stands less than 3:1 from `ground` or from `fill` (what
// the edge encloses), as much more as it needs, with a margin (3.6:1) for
// the panels a step lighter or darker than the palette's ground.
QColor controlEdge(const QColor& ink, const QColor& ground, const QColor& fill);

// A translucent colour as it shows over an opaque `ground` (a tint, a
// faded outline), to measure it.
QColor composedOver(const QColor& colour, const QColor& ground);

// The keyboard focus ring of a control whose chosen state an outline in
// `outline` carries (a series-browser row, the active album tab), drawn
// just inside that outline over `ground` (what the outline encloses): the
// ring stands 3:1 from the ground and, where the outline lies against it,
// from the outline too. The accent moved toward white or black, whichever
// first stands 3.2:1 from both (a margin for the outline's antialiasing);
// where none does (a light accent's outline in the dark appearance), the
// ring of `ground` with a `separator` line between it and the outline,
// black or white, 3:1 from both.
struct FocusRingColours {
    QColor ring;
    QColor separator;  // invalid: the ring lies against the outline
};
FocusRingColours focusRingBeside(const QColor& accent, const QColor& ground, const QColor& outline);

// The least contrast of small text (a badge, a status line): its strokes
// are thinner than a pixel and never reach their colour on screen, so its
// colour aims at 7:1 for the pixels to read 4.5:1.
inline constexpr double smallTextContrast = 7.0;

}  // namespace cardenor
