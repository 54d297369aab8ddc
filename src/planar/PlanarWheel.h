#pragma once

class QWheelEvent;

namespace cardenor {

// Turns vertical scrolling into whole frame steps for the planar viewer,
// keeping the fraction for the next scroll: a wheel notch is one frame, a
// trackpad's precise (pixel) scrolling one frame per 8 pixels. The
// remainder lives as long as the viewer and is never reset.
class PlanarWheel {
public:
    static constexpr double notch = 120;          // angle delta of one wheel notch
    static constexpr double preciseDivisor = 8;  // pixels of precise scrolling per frame

    // The whole steps of one scroll. `delta` is in notches, or in pixels
    // when `precise`. The direction is kept when `natural` is on or the
    // device does not report it inverted; otherwise it is turned round.
    int scroll(double delta, bool precise, bool inverted, bool natural);
    // The same for a wheel event: its pixel delta when it has one (precise),
    // else its angle delta in notches.
    int scroll(const QWheelEvent& event, bool natural);

    double remainder() const { return remainder_; }

private:
    double remainder_ = 0;
};

}  // namespace cardenor
