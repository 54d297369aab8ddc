#include "export/CineOrbit.h"

#include <algorithm>
#include <cmath>

namespace cardenor {

namespace {

constexpr double maxAngle = 3600;
constexpr int maxFrames = 3600;

}  // namespace

bool CineOrbit::isValid() const
{
    const auto inRange = [](double a) { return std::isfinite(a) && std::fabs(a) <= maxAngle; };
    return inRange(start) && inRange(end) && (full || start != end) && frames >= 2 && frames <= maxFrames &&
           fps >= 1 && fps <= 120;
}

namespace {

// The number of intervals between frames, 1 when there are fewer than two.
double divisor(const CineOrbit& orbit)
{
    const int n = orbit.full ? orbit.frames : orbit.frames - 1;
    return n >= 2 ? n : 1;
}

}  // namespace

double CineOrbit::angle(int frame) const
{
    const double arc = full ? 360 : end - start;
    return start + double(frame) * arc / divisor(*this);
}

double CineOrbit::step() const { return (full ? 360 : std::fabs(end - start)) / divisor(*this); }

void CineOrbit::setStep(double degrees)
{
    if (!(std::isfinite(degrees) && degrees > 0)) return;
    const double arc = full ? 360 : std::fabs(end - start);
    if (!std::isfinite(arc)) return;
    double count = std::round(arc / degrees);  // halves away from zero
    if (!full) count += 1;                      // an arc holds both of its ends
    frames = count < 2 ? 2 : int(std::min(count, double(maxFrames)));
}

}  // namespace cardenor
