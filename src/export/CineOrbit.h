#pragma once

#include <array>

#include "platform/ValueCoding.h"

namespace cardenor {

// What a VRT cine export writes; the raw value is the title.
enum class CineFormat { mp4, mov, dicom, png, jpeg };

template <>
struct RawValues<CineFormat> {
    static constexpr const char* typeName = "CineFormat";
    static constexpr std::array<const char*, 5> values = {"Cine Movie (MP4)", "Cine Movie (MOV)",
                                                          "DICOM Rotational Series", "PNG Sequence", "JPEG Sequence"};
};

// How the view turns during a VRT cine export: a full loop or an arc from
// `start` to `end` (degrees from the pane's current view), about the head–foot
// axis or, `vertical`, about the view's horizontal axis. The panel previews and
// the writer renders frame i at `angle(i)`, so both agree.
struct CineOrbit {
    bool full = true;
    bool vertical = false;
    double start = 0;
    double end = 180;
    int frames = 360;
    int fps = 30;

    friend bool operator==(const CineOrbit&, const CineOrbit&) = default;

    // Finite angles within ten turns either way, a full loop or a real arc,
    // 2 … 3600 frames and 1 … 120 frames per second (for every format).
    bool isValid() const;
    // Frame 0 at `start`; a full loop does not repeat it at the end, an arc
    // ends exactly at `end` (backwards when `end` < `start`).
    double angle(int frame) const;
    // Degrees between neighbouring frames, always a magnitude.
    double step() const;
    // Sets `frames` for a step; a step that is not finite and above 0, or an
    // arc that is not finite, changes nothing.
    void setStep(double degrees);
};

}  // namespace cardenor
